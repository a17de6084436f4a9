//! The runner across processes: a property that crashes, aborts or hangs
//! its process leaves its input for the next run, which replays it first;
//! the environment's settings are reported at the test and repeated in the
//! reproduce line, with the test target and `--ignored`.
//!
//! Each test runs this binary again as a child, on one of the ignored
//! `child_*` tests below, which do nothing unless `CHILD` names them.

use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::time::{Duration, Instant};

use vantrel::check::Check;

/// Names the child test to run, in the child's environment.
const CHILD: &str = "RUNNER_TEST_CHILD";
/// The saved failures' file of the child.
const FILE: &str = "RUNNER_TEST_FILE";

fn scratch(name: &str) -> PathBuf {
    let dir = std::env::temp_dir().join(format!("vantrel-process-{}-{}", name, std::process::id()));
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(&dir).unwrap();
    dir
}

/// This binary, running the ignored test `child` with `env`.
fn child(child: &str, file: &Path, env: &[(&str, &str)]) -> Command {
    let mut command = Command::new(std::env::current_exe().unwrap());
    command.args(["--ignored", "--exact", child, "--nocapture"]);
    command.env(CHILD, child).env(FILE, file).stdout(Stdio::piped()).stderr(Stdio::piped());
    for var in ["VANTREL_SEED", "VANTREL_CASES", "VANTREL_BUDGET_MS", "VANTREL_REGRESSIONS"] {
        command.env_remove(var);
    }
    for (name, value) in env {
        command.env(name, value);
    }
    command
}

/// The note of the running input that a child left in `dir`.
fn running_note(dir: &Path) -> PathBuf {
    let notes: Vec<PathBuf> = std::fs::read_dir(dir)
        .unwrap()
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.to_string_lossy().contains("saved.txt.running"))
        .collect();
    assert_eq!(notes.len(), 1, "{:?}", notes);
    notes[0].clone()
}

fn text(output: &Output) -> String {
    format!("{}{}", String::from_utf8_lossy(&output.stdout), String::from_utf8_lossy(&output.stderr))
}

/// Whether this process is the child that runs `name`, and its file.
fn is_child(name: &str) -> Option<PathBuf> {
    match std::env::var(CHILD) {
        Ok(child) if child == name => Some(PathBuf::from(std::env::var_os(FILE).unwrap())),
        _ => None,
    }
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_aborts() {
    if let Some(file) = is_child("child_aborts") {
        Check::new().regression_file(file).seed(1).run(|x: u8| {
            if x >= 128 {
                std::process::abort();
            }
        });
    }
}

#[allow(unconditional_recursion)] // it ends with the stack
fn overflow(depth: u64) -> u64 {
    let frame = [depth; 64];
    // SAFETY: a read of a live local: it keeps the frame on the stack.
    let kept = unsafe { std::ptr::read_volatile(&frame[63]) };
    kept + overflow(depth + 1)
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_overflows_its_stack() {
    if let Some(file) = is_child("child_overflows_its_stack") {
        Check::new().regression_file(file).seed(1).run(|x: u8| {
            if x >= 128 {
                assert_ne!(overflow(0), 0);
            }
        });
    }
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_hangs_while_shrinking() {
    if let Some(file) = is_child("child_hangs_while_shrinking") {
        // Fails on large values; hangs on 0, the first shrink candidate.
        Check::new().regression_file(file).seed(1).run(|x: u64| {
            if x == 0 {
                loop {
                    std::thread::sleep(Duration::from_secs(1));
                }
            }
            assert!(x < 1000);
        });
    }
}

#[test]
fn a_crash_leaves_its_input_for_the_next_run_to_replay_first() {
    for crash in ["child_aborts", "child_overflows_its_stack"] {
        let dir = scratch(crash);
        let file = dir.join("saved.txt");
        let output = child(crash, &file, &[]).output().unwrap();
        assert!(!output.status.success(), "{}: {}", crash, text(&output));
        let note = running_note(&dir);
        let written = std::fs::read_to_string(&note).unwrap();
        assert!(written.starts_with("running "), "{}: {}", crash, written);

        // The next run (here with the property fixed so that it fails
        // instead) replays that input first, and shrinks it.
        let failure = Check::new().regression_file(&file).try_run(|x: u8| assert!(x < 128)).unwrap_err();
        assert!(failure.to_string().contains("the input of an earlier run that stopped"), "{}", failure);
        assert_eq!(failure.value(), "128");
        assert!(!note.exists(), "the note is taken");
        std::fs::remove_dir_all(&dir).unwrap();
    }
}

#[test]
fn a_shrink_candidate_that_hangs_leaves_the_failure_found_so_far() {
    let dir = scratch("hangs");
    let file = dir.join("saved.txt");
    let mut running = child("child_hangs_while_shrinking", &file, &[]).spawn().unwrap();
    let start = Instant::now();
    let failing = |dir: &Path| {
        std::fs::read_dir(dir).unwrap().any(|entry| {
            let path = entry.unwrap().path();
            path.to_string_lossy().contains(".running")
                && std::fs::read_to_string(&path).map_or(false, |text| text.starts_with("failing "))
        })
    };
    while !failing(&dir) {
        assert!(start.elapsed() < Duration::from_secs(60), "the child never shrank");
        std::thread::sleep(Duration::from_millis(20));
    }
    std::thread::sleep(Duration::from_millis(200));
    running.kill().unwrap();
    running.wait().unwrap();

    // The next run reports that failure as it is, without shrinking into
    // the candidate that hung.
    let failure = Check::new().regression_file(&file).try_run(|x: u64| assert!(x < 1000)).unwrap_err();
    let report = failure.to_string();
    assert!(report.contains("not shrunk again"), "{}", report);
    assert!(report.contains("stopped while it tried the shrink candidate 00 00 00 00 00 00 00 00"), "{}", report);
    assert!(failure.value().parse::<u64>().unwrap() >= 1000, "{}", report);
    std::fs::remove_dir_all(&dir).unwrap();
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_fails() {
    if let Some(file) = is_child("child_fails") {
        Check::new().regression_file(file).run(|x: u64| assert!(x < 1000));
    }
}

#[test]
fn the_environment_is_reported_at_the_test_and_repeated_to_reproduce() {
    let dir = scratch("env");
    let file = dir.join("saved.txt");
    let output = child("child_fails", &file, &[("VANTREL_CASES", "abc")]).output().unwrap();
    let all = text(&output);
    assert!(all.contains("tests/runner_process.rs:"), "the panic is placed at the test: {}", all);
    assert!(all.contains("vantrel::check: VANTREL_CASES=\"abc\" is not a number"), "{}", all);

    let output =
        child("child_fails", &file, &[("VANTREL_CASES", "300"), ("VANTREL_SHRINK_ATTEMPTS", "5000")]).output().unwrap();
    let all = text(&output);
    let line = all.lines().find(|line| line.starts_with("reproduce: ")).unwrap_or_else(|| panic!("{}", all));
    let expected_start = "reproduce: VANTREL_CASES=300 VANTREL_SHRINK_ATTEMPTS=5000 VANTREL_SEED=0x";
    assert!(line.starts_with(expected_start), "{}", line);
    assert!(
        line.ends_with(" cargo test -p vantrel --test runner_process -- --exact child_fails --ignored"),
        "{}",
        line
    );
    std::fs::remove_dir_all(&dir).unwrap();
}

/// Several processes saving into one file at once keep every input.
#[test]
#[ignore = "a child of the tests of this file"]
fn child_saves() {
    if let Some(file) = is_child("child_saves") {
        let base: u64 = std::env::var("RUNNER_TEST_BASE").unwrap().parse().unwrap();
        for round in 0..10 {
            // The smallest failing value, and so the saved input, is the
            // threshold: one of its own for each process and round. The
            // others' inputs, replayed first, lie outside its band.
            let (threshold, band_end) = (10_000 * base + round, 10_000 * (base + 1));
            let property = move |x: u16| assert!(!(threshold..band_end).contains(&u64::from(x)));
            let failure = Check::new().regression_file(&file).try_run(property).unwrap_err();
            assert_eq!(failure.value(), threshold.to_string());
        }
    }
}

#[test]
fn saves_from_several_processes_at_once_are_all_kept() {
    let dir = scratch("processes");
    let file = dir.join("saved.txt");
    let children: Vec<_> = (1..=4u64)
        .map(|base| child("child_saves", &file, &[("RUNNER_TEST_BASE", &base.to_string())]).spawn().unwrap())
        .collect();
    for child in children {
        let output = child.wait_with_output().unwrap();
        assert!(output.status.success(), "{}", text(&output));
    }
    let text = std::fs::read_to_string(&file).unwrap();
    let mut values: Vec<u64> = text
        .lines()
        .filter(|line| !line.starts_with('#'))
        .map(|line| line.split('#').nth(1).unwrap().trim().parse().unwrap())
        .collect();
    values.sort_unstable();
    let expected: Vec<u64> = (1..=4u64).flat_map(|base| (0..10).map(move |round| 10_000 * base + round)).collect();
    assert_eq!(values, expected, "{}", text);
    std::fs::remove_dir_all(&dir).unwrap();
}

/// A process that holds the lock of the folder of saved files, for as long
/// as it does (paused, say), keeps it: another process's save waits, and
/// saves once it is let go.
#[cfg(unix)]
#[test]
fn a_save_waits_while_another_process_holds_the_lock() {
    use std::os::unix::io::AsRawFd;
    extern "C" {
        fn flock(fd: i32, operation: i32) -> i32;
    }
    const LOCK_EX: i32 = 2;
    let root = scratch("lock");
    let dir = root.join("vantrel-regressions");
    std::fs::create_dir_all(&dir).unwrap();
    let file = dir.join("saved.txt");
    let folder = std::fs::File::open(&dir).unwrap();
    // SAFETY: a call on a descriptor that `folder` keeps open.
    assert_eq!(unsafe { flock(folder.as_raw_fd(), LOCK_EX) }, 0);
    let mut running = child("child_fails", &file, &[]).spawn().unwrap();
    std::thread::sleep(Duration::from_millis(1500));
    assert!(running.try_wait().unwrap().is_none(), "the child did not wait");
    assert!(!file.exists(), "saved while the lock was held");
    drop(folder);
    let output = running.wait_with_output().unwrap();
    assert!(!output.status.success());
    assert!(text(&output).contains(&format!("saved in {}", file.display())), "{}", text(&output));
    assert!(std::fs::read_to_string(&file).unwrap().lines().any(|line| line == "e803 # 1000"));
    std::fs::remove_dir_all(&root).unwrap();
}

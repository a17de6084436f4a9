//! The runner across processes: a property that crashes, aborts or hangs
//! its process leaves its input for the next run, which replays it first;
//! the environment's settings are reported at the test and repeated in the
//! reproduce line, with the test target and `--ignored`; in fork mode, such
//! a property is a failure like a panic.
//!
//! Each test runs this binary again as a child, on one of the ignored
//! `child_*` tests below, which do nothing unless `CHILD` names them. Fork
//! mode runs the test itself again: the code of a fork-mode test before its
//! `check` call runs in each child too, so it makes no files or folders.

use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::atomic::{AtomicU32, Ordering};
use std::time::{Duration, Instant};

use vantrel::check::{Check, Failure};
use vantrel::{Error, Unstructured};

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
    child_of(&std::env::current_exe().unwrap(), child, file, env)
}

/// The test binary `exe`, running its ignored test `child` with `env`.
fn child_of(exe: &Path, child: &str, file: &Path, env: &[(&str, &str)]) -> Command {
    let mut command = captured_child_of(exe, child, file, env);
    command.arg("--nocapture");
    command
}

/// [`child`], its output captured by the test harness as a test's is.
fn captured_child(child: &str, file: &Path, env: &[(&str, &str)]) -> Command {
    captured_child_of(&std::env::current_exe().unwrap(), child, file, env)
}

/// [`child_of`], its output captured by the test harness as a test's is.
fn captured_child_of(exe: &Path, child: &str, file: &Path, env: &[(&str, &str)]) -> Command {
    let mut command = Command::new(exe);
    command.args(["--ignored", "--exact", child]);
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
    // A value that is not UTF-8 text is refused as well, not taken for an
    // unset variable.
    #[cfg(unix)]
    {
        use std::os::unix::ffi::OsStrExt;
        let mut command = child("child_fails", &file, &[]);
        let output = command.env("VANTREL_CASES", std::ffi::OsStr::from_bytes(b"\xff")).output().unwrap();
        let all = text(&output);
        assert!(!output.status.success(), "{}", all);
        assert!(all.contains("vantrel::check: VANTREL_CASES is not UTF-8 text"), "{}", all);
        assert!(all.contains("tests/runner_process.rs:"), "the panic is placed at the test: {}", all);
    }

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

/// A test binary whose parent is a cargo test command (here a shell that
/// calls itself `cargo`, running a script named `test`) repeats that
/// command's options that change what is built, and only those.
#[cfg(target_os = "linux")]
#[test]
fn the_reproduce_line_repeats_the_cargo_options_of_the_run() {
    use std::os::unix::process::CommandExt;
    let dir = scratch("cargo-options");
    let script = "\"$RUNNER_TEST_EXE\" --ignored --exact child_fails --nocapture\nstatus=$?\nexit $status\n";
    std::fs::write(dir.join("test"), script).unwrap();
    let output = Command::new("sh")
        .arg0("cargo")
        .args(["test", "--features", "a b", "--release", "-p", "other", "a_filter", "--", "--features", "c"])
        .current_dir(&dir)
        .env("RUNNER_TEST_EXE", std::env::current_exe().unwrap())
        .env(CHILD, "child_fails")
        .env(FILE, dir.join("saved.txt"))
        .env_remove("VANTREL_SEED")
        .env_remove("VANTREL_CASES")
        .env_remove("VANTREL_BUDGET_MS")
        .env_remove("VANTREL_REGRESSIONS")
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .output()
        .unwrap();
    let all = text(&output);
    let line = all.lines().find(|line| line.starts_with("reproduce: ")).unwrap_or_else(|| panic!("{}", all));
    assert!(
        line.ends_with(
            " cargo test --features 'a b' --release -p vantrel --test runner_process -- --exact child_fails --ignored"
        ),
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

#[test]
#[ignore = "a child of the tests of this file"]
fn child_fails_beside_its_source() {
    if is_child("child_fails_beside_its_source").is_some() {
        Check::new().seed(1).run(|x: u64| assert!(x < 1000));
    }
}

/// A test binary run by hand from another folder, not by cargo, finds its
/// source from its own place, and saves beside it; where it cannot, the
/// report says why and what to do. The binary here is a copy of this one,
/// in the target folder of a workspace of its own, so that nothing is
/// written beside the real source.
#[test]
fn a_test_binary_run_from_elsewhere_finds_its_source_from_its_own_folder() {
    let source = Path::new(file!());
    assert!(source.is_relative(), "{}", source.display());
    let dir = scratch("elsewhere").canonicalize().unwrap();
    let deps = dir.join("target").join("debug").join("deps");
    std::fs::create_dir_all(&deps).unwrap();
    let exe = std::env::current_exe().unwrap();
    let copy = deps.join(exe.file_name().unwrap());
    if std::fs::hard_link(&exe, &copy).is_err() {
        std::fs::copy(&exe, &copy).unwrap();
    }
    let run = || {
        let mut command = child_of(&copy, "child_fails_beside_its_source", &dir.join("unused.txt"), &[]);
        let output = command.current_dir("/").env_remove("CARGO_MANIFEST_DIR").output().unwrap();
        assert!(!output.status.success(), "{}", text(&output));
        text(&output)
    };

    let all = run();
    let line = all.lines().find(|line| line.starts_with("not saved: ")).unwrap_or_else(|| panic!("{}", all));
    for words in ["is not found under the working folder /,", "CARGO_MANIFEST_DIR, unset", "Check::regression_file"] {
        assert!(line.contains(words), "{:?} in {}", words, line);
    }

    std::fs::create_dir_all(dir.join(source).parent().unwrap()).unwrap();
    std::fs::write(dir.join(source), "// the copy's source: only its place matters\n").unwrap();
    let all = run();
    let saved_in = dir.join(source).parent().unwrap().join("vantrel-regressions");
    assert!(all.contains(&format!("saved in {}", saved_in.display())), "{}", all);
    let files: Vec<PathBuf> = std::fs::read_dir(&saved_in).unwrap().map(|entry| entry.unwrap().path()).collect();
    assert_eq!(files.len(), 1, "{:?}", files);
    let saved = std::fs::read_to_string(&files[0]).unwrap();
    assert!(saved.lines().any(|line| line == "e803 # 1000"), "{}", saved);
    std::fs::remove_dir_all(&dir).unwrap();
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_passes() {
    if let Some(file) = is_child("child_passes") {
        Check::new().regression_file(file).seed(1).run(|_: u8| ());
    }
}

/// The saved lines of `file` that hold a crash.
fn crash_lines(file: &Path) -> Vec<String> {
    let text = std::fs::read_to_string(file).unwrap_or_default();
    text.lines().filter(|line| line.contains("# [crash] ")).map(str::to_string).collect()
}

/// A crash that repeats stays noted and saved: the run after a crash saves
/// its input, marked, and replays it with a note of its own, so that the
/// crash it repeats leaves both; the line before the replay outlives the
/// harness's capture. Fixed, the input passes and stays saved.
#[test]
fn a_crash_that_repeats_keeps_its_input_until_it_passes() {
    let dir = scratch("repeats");
    let file = dir.join("saved.txt");
    let first = captured_child("child_aborts", &file, &[]).output().unwrap();
    assert!(!first.status.success(), "{}", text(&first));
    let first_note = running_note(&dir);
    assert!(crash_lines(&file).is_empty());

    let second = captured_child("child_aborts", &file, &[]).output().unwrap();
    assert!(!second.status.success(), "{}", text(&second));
    let crashes = crash_lines(&file);
    assert_eq!(crashes.len(), 1, "{:?}", crashes);
    let (hex, value) = crashes[0].split_once(" # [crash] ").unwrap();
    assert!(value.parse::<u8>().unwrap() >= 128, "{}", crashes[0]);
    let note = running_note(&dir);
    assert_ne!(note, first_note, "the first note is taken");
    let noted = std::fs::read_to_string(&note).unwrap();
    assert!(noted.starts_with(&format!("running {} # the input saved at {}:4", hex, file.display())), "{}", noted);
    let stderr = String::from_utf8_lossy(&second.stderr);
    let announced = format!(
        "vantrel::check: replaying the input saved at {}:4, which stopped the process of an earlier run: bytes {}, value {}; \
         run it alone with: cargo test -p vantrel --test runner_process -- --exact child_aborts --ignored --nocapture\n",
        file.display(),
        hex,
        value
    );
    assert!(stderr.contains(&announced), "{}", stderr);

    let fixed = Check::new().regression_file(&file).try_run(|_: u8| ()).unwrap();
    assert_eq!(fixed.replayed, 1);
    assert_eq!(crash_lines(&file), crashes);
    assert!(!note.exists());
    std::fs::remove_dir_all(&dir).unwrap();
}

/// The report of a saved crash that now fails shows its value, and the
/// command that runs it alone, uncaptured.
#[test]
fn a_saved_crash_that_fails_is_reported_with_the_command_that_runs_it_alone() {
    let dir = scratch("crash-fails");
    let file = dir.join("saved.txt");
    std::fs::write(&file, "c8 # [crash] 200\n").unwrap();
    let failure = Check::new().regression_file(&file).try_run(|x: u8| assert!(x < 128)).unwrap_err();
    let report = failure.to_string();
    let start =
        format!("property failed on the input of an earlier run that stopped, saved at {}:1; shrunk", file.display());
    assert!(report.starts_with(&start), "{}", report);
    assert!(
        report.contains("\nnote: it stopped the process of an earlier run; its value: 200, bytes: c8\n"),
        "{}",
        report
    );
    // The cargo options of the run that change what is built come between
    // (`--offline`, say).
    let line = report.lines().find(|line| line.starts_with("reproduce: ")).unwrap();
    assert!(line.starts_with("reproduce: cargo test "), "{}", line);
    assert!(
        line.ends_with(
            " -p vantrel --test runner_process -- --exact \
             a_saved_crash_that_fails_is_reported_with_the_command_that_runs_it_alone --nocapture"
        ),
        "{}",
        report
    );
    assert_eq!(failure.value(), "128");
    std::fs::remove_dir_all(&dir).unwrap();
}

#[cfg(unix)]
fn user_id_of(path: &Path) -> u32 {
    std::os::unix::fs::MetadataExt::uid(&std::fs::metadata(path).unwrap())
}

/// A test without saved failures notes its input in the system's temporary
/// folder: never in the working folder, where an empty or relative `TMPDIR`
/// names it.
#[cfg(unix)]
#[test]
fn notes_never_go_to_the_working_folder() {
    for tmpdir in ["", "relative"] {
        let dir = scratch("tmpdir");
        let file = dir.join("missing").join("saved.txt");
        let crashed = child("child_aborts", &file, &[("TMPDIR", tmpdir)]).current_dir(&dir).output().unwrap();
        assert!(!crashed.status.success(), "{}", text(&crashed));
        let here: Vec<_> = std::fs::read_dir(&dir).unwrap().map(|entry| entry.unwrap().path()).collect();
        assert!(here.is_empty(), "TMPDIR={:?}: {:?}", tmpdir, here);
        // The next run finds the note where the first one left it.
        let next = child("child_passes", &file, &[("TMPDIR", tmpdir)]).current_dir(&dir).output().unwrap();
        assert!(next.status.success(), "{}", text(&next));
        assert_eq!(crash_lines(&file).len(), 1, "TMPDIR={:?}: {}", tmpdir, text(&next));
        std::fs::remove_dir_all(&dir).unwrap();
    }
}

/// No note is written in a temporary folder of notes that is a link or
/// that others can write, nor where it points.
#[cfg(unix)]
#[test]
fn a_folder_of_notes_that_is_a_link_or_shared_is_refused() {
    use std::os::unix::fs::{symlink, PermissionsExt};

    let dir = scratch("planted");
    let uid = user_id_of(&dir);
    let elsewhere = dir.join("elsewhere");
    std::fs::create_dir(&elsewhere).unwrap();
    let notes = dir.join(format!("vantrel-running-{}", uid));
    let shared = |notes: &Path| {
        std::fs::create_dir(notes).unwrap();
        std::fs::set_permissions(notes, std::fs::Permissions::from_mode(0o777)).unwrap();
    };
    let link = |notes: &Path| symlink(&elsewhere, notes).unwrap();
    let plantings: [(&dyn Fn(&Path), &str); 2] =
        [(&shared, "others can write in it (mode 777)"), (&link, "it is a symbolic link")];
    for (plant, why) in plantings {
        plant(&notes);
        let file = dir.join("missing").join("saved.txt");
        let crashed = child("child_aborts", &file, &[("TMPDIR", dir.to_str().unwrap())]).output().unwrap();
        assert!(!crashed.status.success(), "{}", text(&crashed));
        let warning =
            format!("vantrel::check: no note of the running input is written in {}: {}", notes.display(), why);
        assert!(text(&crashed).contains(&warning), "{}", text(&crashed));
        for folder in [&notes, &elsewhere] {
            let written: Vec<_> = std::fs::read_dir(folder).unwrap().map(|entry| entry.unwrap().path()).collect();
            assert!(written.is_empty(), "{:?}", written);
        }
        if std::fs::symlink_metadata(&notes).unwrap().file_type().is_symlink() {
            std::fs::remove_file(&notes).unwrap();
        } else {
            std::fs::remove_dir(&notes).unwrap();
        }
    }
    std::fs::remove_dir_all(&dir).unwrap();
}

/// A saved file's folder in which no note can be made (read-only) leaves
/// the note to the temporary folder, where the next run finds it.
#[cfg(unix)]
#[test]
fn a_folder_that_takes_no_note_leaves_it_to_the_temporary_folder() {
    use std::os::unix::fs::PermissionsExt;

    let dir = scratch("read-only");
    let file = dir.join("saved.txt");
    std::fs::set_permissions(&dir, std::fs::Permissions::from_mode(0o555)).unwrap();
    if std::fs::write(dir.join("probe"), "").is_ok() {
        eprintln!("skipped: this user writes in a read-only folder");
        std::fs::remove_dir_all(&dir).unwrap();
        return;
    }
    let crashed = child("child_aborts", &file, &[]).output().unwrap();
    assert!(!crashed.status.success(), "{}", text(&crashed));
    // The input cannot be saved either: the next run replays it from its
    // note, which it keeps.
    let next = child("child_passes", &file, &[]).output().unwrap();
    assert!(next.status.success(), "{}", text(&next));
    assert!(
        text(&next).contains("vantrel::check: replaying the input of an earlier run that stopped (case "),
        "{}",
        text(&next)
    );
    assert_eq!(std::fs::read_dir(&dir).unwrap().count(), 0);

    std::fs::set_permissions(&dir, std::fs::Permissions::from_mode(0o755)).unwrap();
    let saving = child("child_passes", &file, &[]).output().unwrap();
    assert!(saving.status.success(), "{}", text(&saving));
    assert_eq!(crash_lines(&file).len(), 1, "{}", text(&saving));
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

/// The saved file of a fork-mode test: a path only, which the test's first
/// save makes (in a child, which runs the code before the `check` call
/// again, it is another path, never made).
fn fork_file(name: &str) -> PathBuf {
    std::env::temp_dir().join(format!("vantrel-fork-{}-{}", name, std::process::id())).join("saved.txt")
}

/// A property on `x: u8` that ends or stops its process when `x >= 128`,
/// run in fork mode with `timeout`, fails as a panic does: shrunk to 128,
/// its message saying what happened (`says`), saved, and replayed first by
/// the next run (here in this process, with a property that panics
/// instead).
fn fails_in_fork_mode(name: &str, timeout: Duration, property: fn(u8), says: &[&str]) {
    let file = fork_file(name);
    let check = Check::new().fork(true).timeout(timeout).seed(1).regression_file(&file);
    let failure = check.try_run(property).unwrap_err();
    let report = failure.to_string();
    assert_eq!(failure.value(), "128", "{}", report);
    for words in says {
        assert!(failure.message().contains(words), "{:?} in {}", words, report);
    }
    assert!(report.contains(&format!("the property {}", failure.message())), "{}", report);
    assert_eq!(failure.saved_to(), Some(file.as_path()), "{}", report);
    let saved = std::fs::read_to_string(&file).unwrap();
    assert!(saved.lines().any(|line| line.starts_with("80 # 128")), "{}", saved);

    let again = Check::new().regression_file(&file).try_run(|x: u8| assert!(x < 128)).unwrap_err();
    assert!(again.to_string().contains("property failed on the input saved at"), "{}", again);
    assert_eq!(again.value(), "128");
    std::fs::remove_dir_all(file.parent().unwrap()).unwrap();
}

#[test]
fn in_fork_mode_an_abort_is_a_failure() {
    fails_in_fork_mode(
        "abort",
        Duration::from_secs(10),
        |x| {
            if x >= 128 {
                std::process::abort();
            }
        },
        &["crashed: the process was killed by signal 6 (SIGABRT)"],
    );
}

#[test]
fn in_fork_mode_a_stack_overflow_is_a_failure() {
    fails_in_fork_mode(
        "overflow",
        Duration::from_secs(10),
        |x| {
            if x >= 128 {
                assert_ne!(overflow(0), 0);
            }
        },
        &["crashed: the process was killed by signal", "its standard error ended with:", "has overflowed its stack"],
    );
}

#[test]
fn in_fork_mode_an_exit_is_a_failure() {
    fails_in_fork_mode(
        "exit",
        Duration::from_secs(10),
        |x| {
            if x >= 128 {
                std::process::exit(0);
            }
        },
        &["crashed: the process exited with status 0 while the property ran"],
    );
}

#[test]
fn in_fork_mode_a_hang_is_a_failure() {
    fails_in_fork_mode(
        "hang",
        Duration::from_millis(200),
        |x| {
            if x >= 128 {
                loop {
                    std::thread::sleep(Duration::from_secs(1));
                }
            }
        },
        &["did not return within 200 ms"],
    );
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_replays_a_crash_in_fork_mode() {
    if let Some(file) = is_child("child_replays_a_crash_in_fork_mode") {
        Check::new().fork(true).regression_file(file).run(|x: u8| {
            if x >= 128 {
                std::process::abort();
            }
        });
    }
}

#[test]
fn in_fork_mode_a_saved_input_that_crashes_is_replayed_first() {
    let dir = scratch("fork-replay");
    let file = dir.join("saved.txt");
    let saved = Check::new().regression_file(&file).try_run(|x: u8| assert!(x < 200)).unwrap_err();
    assert_eq!(saved.value(), "200");
    let output = child("child_replays_a_crash_in_fork_mode", &file, &[]).output().unwrap();
    let all = text(&output);
    assert!(!output.status.success(), "{}", all);
    assert!(all.contains("property failed on the input saved at"), "{}", all);
    assert!(all.contains("the property crashed: the process was killed by signal 6 (SIGABRT)"), "{}", all);
    assert!(all.contains("minimal failing input: 200"), "{}", all);
    std::fs::remove_dir_all(&dir).unwrap();
}

/// Runs of the properties of the two tests below in this process.
static TYPED_RUNS_HERE: AtomicU32 = AtomicU32::new(0);
static SOURCE_RUNS_HERE: AtomicU32 = AtomicU32::new(0);

// Each test has one check call: a child runs the code before its call
// again, and an earlier call in it would run in the child.
#[test]
fn in_fork_mode_a_property_that_holds_passes() {
    let stats = Check::new()
        .fork(true)
        .regressions(false)
        .cases(100)
        .try_run(|x: u16| {
            TYPED_RUNS_HERE.fetch_add(1, Ordering::Relaxed);
            assert!(u32::from(x) < 1 << 16);
        })
        .unwrap();
    assert_eq!((stats.passed, stats.rejected), (100, 0));
    assert_eq!(TYPED_RUNS_HERE.load(Ordering::Relaxed), 0, "the property ran in the child processes");
}

#[test]
fn in_fork_mode_the_rejections_of_a_property_of_the_source_come_back() {
    let stats = Check::new()
        .fork(true)
        .regressions(false)
        .cases(200)
        .try_run_source(|u| {
            SOURCE_RUNS_HERE.fetch_add(1, Ordering::Relaxed);
            let x: u8 = u.vantrel()?;
            if x % 2 == 0 {
                return Err(Error::IncorrectFormat);
            }
            Ok(())
        })
        .unwrap();
    // A rejected input is no case: the run makes up for it.
    assert_eq!(stats.passed, 200);
    assert!(stats.rejected > 0, "{:?}", stats);
    assert_eq!(stats.last_rejection, Some(Error::IncorrectFormat));
    assert_eq!(SOURCE_RUNS_HERE.load(Ordering::Relaxed), 0, "the property ran in the child processes");
}

#[test]
fn in_fork_mode_an_input_that_the_property_rejects_is_no_case_and_no_failure() {
    let failure = Check::new()
        .fork(true)
        .regressions(false)
        .seed(3)
        .try_run(|x: u16| {
            vantrel::assume(!(1000..1010).contains(&x));
            assert!(x < 1000, "too big");
        })
        .unwrap_err();
    // The smallest failing input that the property takes: 1000 to 1009 are
    // rejected.
    assert_eq!(failure.value(), "1010");
}

#[test]
fn in_fork_mode_a_property_of_the_source_that_aborts_is_shrunk() {
    let property = |u: &mut Unstructured<'_>| {
        let x: u8 = u.vantrel()?;
        let y: u8 = u.vantrel()?;
        if x >= 128 && y >= 3 {
            std::process::abort();
        }
        Ok(())
    };
    let failure: Failure = Check::new().fork(true).regressions(false).seed(3).try_run_source(property).unwrap_err();
    assert_eq!(failure.value(), "[128, 3]", "{}", failure);
    assert!(failure.message().contains("killed by signal 6 (SIGABRT)"), "{}", failure);
}

#[test]
fn a_check_in_a_property_in_fork_mode_runs_in_the_child() {
    // The inner check runs in the child, fork mode or not: its abort ends
    // the child, which the outer check reports (a fork of its own would
    // have made it a failure of the inner check, a panic of the outer
    // property).
    let failure = Check::new()
        .fork(true)
        .regressions(false)
        .seed(5)
        .try_run(|x: u8| {
            let inner = Check::new().fork(true).regressions(false).seed(7).cases(3).try_run(|_: bool| {
                if x >= 128 {
                    std::process::abort();
                }
            });
            assert!(inner.is_ok());
        })
        .unwrap_err();
    assert_eq!(failure.value(), "128", "{}", failure);
    assert!(failure.message().contains("killed by signal 6 (SIGABRT)"), "{}", failure);
}

/// Runs of the inner property of the test below in this process.
static INNER_RUNS_HERE: AtomicU32 = AtomicU32::new(0);

#[test]
fn a_check_in_a_property_run_here_runs_here_too() {
    Check::new().regressions(false).seed(5).cases(4).run(|_: u8| {
        Check::new().fork(true).regressions(false).seed(7).cases(3).run(|_: bool| {
            INNER_RUNS_HERE.fetch_add(1, Ordering::Relaxed);
        });
    });
    assert_eq!(INNER_RUNS_HERE.load(Ordering::Relaxed), 4 * 3);
}

#[test]
fn in_fork_mode_a_crash_is_shrunk_by_the_reads_of_its_value() {
    // The record of the reads goes with the child that crashed: the
    // shrinker has it from another child, and lowers the integer by its
    // magnitude, which its bytes alone do not show.
    let failure = Check::new()
        .fork(true)
        .regressions(false)
        .seed(11)
        .try_run(|(s, x): (String, i32)| {
            if s.len() >= 2 && x <= -5 {
                std::process::abort();
            }
        })
        .unwrap_err();
    assert_eq!(failure.value(), "(\"\\0\\0\", -5)", "{}", failure);
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_forks_outside_a_test() {
    static RUNS: AtomicU32 = AtomicU32::new(0);
    if is_child("child_forks_outside_a_test").is_some() {
        // A thread of its own has no test's name, nor do the arguments
        // (no `--exact`): fork mode cannot run the test again.
        let thread = std::thread::spawn(|| {
            for _ in 0..2 {
                Check::new().fork(true).regressions(false).cases(5).run(|_: u8| {
                    RUNS.fetch_add(1, Ordering::Relaxed);
                });
            }
        });
        thread.join().unwrap();
        println!("runs here: {}", RUNS.load(Ordering::Relaxed));
    }
}

#[test]
fn outside_a_test_fork_mode_runs_the_property_here_and_says_so_once() {
    let mut command = Command::new(std::env::current_exe().unwrap());
    command.args(["--ignored", "child_forks_outside_a_test", "--nocapture"]);
    command.env(CHILD, "child_forks_outside_a_test").env(FILE, "unused");
    command.stdout(Stdio::piped()).stderr(Stdio::piped());
    let output = command.output().unwrap();
    let all = text(&output);
    assert!(output.status.success(), "{}", all);
    assert!(all.contains("runs here: 10"), "{}", all);
    assert_eq!(all.matches("so the property runs in this process").count(), 1, "{}", all);
}

#[test]
#[ignore = "a child of the tests of this file"]
fn child_crashes_before_its_second_call() {
    if is_child("child_crashes_before_its_second_call").is_some() {
        let aborts = |x: u8| {
            if x >= 128 {
                std::process::abort();
            }
        };
        let first = Check::new().fork(true).regressions(false).seed(1).try_run(aborts);
        assert!(first.is_err());
        let _ = Check::new().fork(true).regressions(false).seed(2).try_run(aborts);
    }
}

#[test]
fn a_child_that_does_not_reach_its_call_is_a_panic_not_a_crash_here() {
    // The second call's child runs the first one again, in the child,
    // where its crash ends the child: the parent says why, and lives.
    let output = child("child_crashes_before_its_second_call", Path::new("unused"), &[]).output().unwrap();
    let all = text(&output);
    assert_eq!(output.status.code(), Some(101), "{}", all);
    assert!(
        all.contains(
            "vantrel::check: fork mode cannot run this check call in a child process: the child process was killed \
             by signal 6 (SIGABRT) before it reached this check call"
        ),
        "{}",
        all
    );
    assert!(all.contains("tests/runner_process.rs:"), "the panic is placed at the test: {}", all);
}

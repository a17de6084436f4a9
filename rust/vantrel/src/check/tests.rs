//! The runner on planted bugs whose smallest counterexample is unique.

use std::cell::RefCell;
use std::path::PathBuf;

use std::time::Duration;

use super::config::Regressions;
use super::record::Record;
use super::shrink::{shrink, smaller, Limits};
use super::*;
use crate::{Error, Vantrel};

#[allow(dead_code)] // the literal is read through Debug only
#[derive(Debug, Vantrel)]
enum Expr {
    Lit(u8),
    Neg(Box<Expr>),
    Add(Box<Expr>, Box<Expr>),
}

fn depth(e: &Expr) -> usize {
    match e {
        Expr::Lit(_) => 1,
        Expr::Neg(inner) => 1 + depth(inner),
        Expr::Add(a, b) => 1 + depth(a).max(depth(b)),
    }
}

type Planted = fn(&Check) -> std::result::Result<Stats, Failure>;

/// (bug, run, the smallest failing value, its bytes)
fn planted_bugs() -> Vec<(&'static str, Planted, &'static str, &'static [u8])> {
    vec![
        ("threshold on an integer", |c| c.try_run(|x: u64| assert!(x < 1000, "too big")), "1000", &[0xe8, 0x03]),
        ("a vector that must stay short", |c| c.try_run(|v: Vec<u8>| assert!(v.len() < 3)), "[0, 0, 0]", &[0, 0, 0]),
        (
            "a repeated element",
            |c| {
                c.try_run(|v: Vec<u16>| {
                    let mut seen = std::collections::BTreeSet::new();
                    assert!(v.iter().all(|x| seen.insert(*x)), "repeated element");
                })
            },
            "[0, 0]",
            &[0, 0, 0],
        ),
        ("a pair order", |c| c.try_run(|(a, b): (u16, u16)| assert!(a <= b)), "(1, 0)", &[1]),
        (
            "a recursive enum",
            |c| c.try_run(|e: Expr| assert!(depth(&e) < 3)),
            "Neg(Neg(Lit(0)))",
            &[0x56, 0x55, 0x55, 0x55, 0x56, 0x55, 0x55, 0x55],
        ),
        (
            "a drawn integer",
            |c| {
                c.try_run_source(|u| {
                    assert!(u.int_in_range(0..=100_000u32)? < 777);
                    Ok(())
                })
            },
            "[9, 3]",
            &[0x09, 0x03],
        ),
    ]
}

#[test]
fn planted_bugs_are_found_and_shrunk_to_their_smallest_case() {
    for (bug, run, value, bytes) in planted_bugs() {
        let seeds = [None, Some(1), Some(2), Some(3), Some(0xDEAD_BEEF)];
        for seed in seeds.iter().copied() {
            let mut check = Check::new().regressions(false);
            if let Some(seed) = seed {
                check = check.seed(seed);
            }
            let failure = match run(&check) {
                Err(failure) => failure,
                Ok(stats) => panic!("{}: not found with seed {:#x} in {:?}", bug, stats.seed, stats),
            };
            assert_eq!((failure.value(), failure.bytes()), (value, bytes), "{} from seed {:?}", bug, failure.seed());
        }
    }
}

#[test]
fn the_report_holds_the_value_bytes_seed_and_reproduction() {
    let failure = Check::new().seed(7).regressions(false).try_run(|x: u64| assert!(x < 1000, "too big")).unwrap_err();
    let report = failure.to_string();
    let lines: Vec<&str> = report.lines().collect();
    assert!(lines[0].starts_with("property failed on case "), "{}", report);
    assert!(lines[1].starts_with("the property panicked at ") && lines[1].ends_with(": too big"), "{}", report);
    assert!(lines[1].contains("src/check/tests.rs:"), "{}", report);
    // `cargo test`, with the options of the cargo command that runs this
    // test (`--offline`, say) that change what is built.
    let reproduce = format!(
        "reproduce: VANTREL_SEED=0x0000000000000007 {} -p vantrel --lib -- --exact \
         check::tests::the_report_holds_the_value_bytes_seed_and_reproduction",
        report::cargo_command()
    );
    assert_eq!(
        lines[2..],
        [
            "minimal failing input: 1000",
            "bytes: e8 03",
            "seed: 0x0000000000000007",
            &reproduce,
            "       or: vantrel::check::replay(&[0xe8, 0x03], property)",
        ]
    );
    assert_eq!(failure.message(), lines[1].trim_start_matches("the property "));

    let empty = Check::new().regressions(false).try_run(|_: u8| panic!("always")).unwrap_err();
    assert!(empty.to_string().contains("\nminimal failing input: 0\nbytes: (none)\n"), "{}", empty);
    let source = Check::new().regressions(false).try_run_source(|_| panic!("always")).unwrap_err();
    assert!(source.to_string().contains("\nminimal failing input: []\n"), "{}", source);
    assert!(source.to_string().contains("or: property(&mut vantrel::Unstructured::new(&[]))"), "{}", source);
}

/// Of the cargo command that runs a test, the reproduce line keeps the
/// options that change what is built, as written, and leaves out the tests
/// and packages chosen and the test binary's options.
/// A test binary named as its package is its library's tests or the
/// integration test of that name; the source file of the call tells which.
#[test]
fn an_integration_test_named_as_its_package_is_told_from_its_library() {
    let cases = [
        ("tests/spans.rs", "spans", true),
        ("crates/spans/tests/spans.rs", "spans", true),
        ("tests/my-spans.rs", "my_spans", true),
        ("tests/spans/main.rs", "spans", true),
        ("tests/spans/helpers.rs", "spans", true),
        ("src/lib.rs", "spans", false),
        ("src/tests.rs", "spans", false),
        ("tests/other.rs", "spans", false),
        ("src/tests/spans.rs", "spans", false),
    ];
    for (file, name, expected) in cases {
        assert_eq!(report::in_tests(file, name), expected, "{} {}", file, name);
    }
}

#[test]
fn the_reproduce_line_keeps_the_cargo_options_that_change_what_is_built() {
    let cases: &[(&str, Option<&str>)] = &[
        ("cargo test", Some("cargo test")),
        ("/home/me/.cargo/bin/cargo t -p vantrel", Some("cargo test")),
        (
            "cargo test --features fast -p app --workspace a_filter -- --nocapture --features slow",
            Some("cargo test --features fast"),
        ),
        (
            "cargo +nightly test --features=a,b -Fc -F d --no-default-features --release",
            Some("cargo +nightly test --features=a,b -Fc -F d --no-default-features --release"),
        ),
        (
            "cargo --locked -Z build-std test -r --profile bench --target x86_64-unknown-linux-gnu \
             --manifest-path sub/Cargo.toml",
            Some(
                "cargo test --locked -Z build-std -r --profile bench --target x86_64-unknown-linux-gnu \
                 --manifest-path sub/Cargo.toml",
            ),
        ),
        (
            "cargo-1.63 test --all-features --offline --frozen --config profile.dev.debug=0 -Zflag --profile=ci",
            Some("cargo test --all-features --offline --frozen --config profile.dev.debug=0 -Zflag --profile=ci"),
        ),
        // Options whose values are no test name, nor kept.
        (
            "cargo --color always test -j 4 --target-dir /tmp/t --target-dir=/tmp/u --test api --exclude other \
             --package=x -px --message-format json --lib --doc -v",
            Some("cargo test"),
        ),
        ("cargo build --features x", None),
        ("cargo run -- test", None),
        ("cargo --features x", None),
        ("cargo -- test", None),
        ("rustc test --features x", None),
        ("sh -c cargo test", None),
        ("", None),
    ];
    for &(line, expected) in cases {
        let args: Vec<String> = line.split_whitespace().map(str::to_string).collect();
        let words = report::cargo_test_words(&args).map(|words| words.join(" "));
        assert_eq!(words.as_deref(), expected, "{}", line);
    }
}

/// The inputs of a run that passes, in order.
fn inputs_of(check: &Check) -> Vec<Vec<u8>> {
    let seen = RefCell::new(Vec::new());
    check
        .try_run_source(|u| {
            seen.borrow_mut().push(u.bytes(u.len())?.to_vec());
            Ok(())
        })
        .unwrap();
    seen.into_inner()
}

/// The input lengths of a run of a typed property over `T`.
fn inputs_of_type<T: for<'a> Vantrel<'a> + std::fmt::Debug>(check: &Check) -> Vec<usize> {
    struct Probe<T>(T);
    impl<T: std::fmt::Debug> std::fmt::Debug for Probe<T> {
        fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
            self.0.fmt(f)
        }
    }
    thread_local!(static LENGTHS: RefCell<Vec<usize>> = RefCell::new(Vec::new()));
    impl<'a, T: Vantrel<'a>> Vantrel<'a> for Probe<T> {
        fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
            LENGTHS.with(|lengths| lengths.borrow_mut().push(u.len()));
            T::vantrel(u).map(Probe)
        }
        fn size_hint(depth: usize) -> (usize, Option<usize>) {
            T::size_hint(depth)
        }
    }
    LENGTHS.with(|lengths| lengths.borrow_mut().clear());
    check.try_run(|_: Probe<T>| ()).unwrap();
    LENGTHS.with(|lengths| lengths.borrow().clone())
}

#[test]
fn a_seed_fixes_the_inputs_and_reproduces_a_failure() {
    let check = Check::new().regressions(false).cases(200).sizes(3..=40);
    let first = inputs_of(&check.clone().seed(42));
    assert_eq!(first.len(), 200);
    assert_eq!(first, inputs_of(&check.clone().seed(42)));
    assert_ne!(first, inputs_of(&check.clone().seed(43)));
    assert!(first.iter().all(|input| (3..=40).contains(&input.len())));
    let longest = |inputs: &[Vec<u8>]| inputs.iter().map(Vec::len).max().unwrap();
    assert!(longest(&first[..20]) > 30, "the first cases reach the greatest sizes: no ramp");
    assert!(longest(&first[150..]) > 30, "the last cases too");

    // A type that reads at most two bytes gets inputs of at most two.
    let lengths = inputs_of_type::<(u8, bool)>(&check.clone().seed(42));
    assert!(lengths.iter().all(|&len| len <= 2) && lengths.contains(&2), "{:?}", lengths);

    let property = |v: Vec<u8>| assert!(!v.contains(&0x42));
    let found = Check::new().regressions(false).try_run(property).unwrap_err();
    let again = Check::new().regressions(false).seed(found.seed().unwrap()).try_run(property).unwrap_err();
    assert_eq!(again.to_string(), found.to_string());
    assert_eq!(found.bytes(), [0x42]);
    assert!(std::panic::catch_unwind(|| replay(found.bytes(), property)).is_err());
    replay(&[0x41], property);
}

fn scratch(name: &str) -> PathBuf {
    let dir = std::env::temp_dir().join(format!("vantrel-check-{}-{}", std::process::id(), name));
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(&dir).unwrap();
    dir
}

#[test]
fn saved_failures_are_replayed_first_and_kept() {
    let dir = scratch("saved");
    let file = dir.join("vantrel-regressions").join("threshold.txt");
    let check = Check::new().regression_file(&file);
    let buggy = |x: u64| assert!(x < 1000);

    let first = check.try_run(buggy).unwrap_err();
    assert_eq!(first.saved_to(), Some(file.as_path()));
    assert!(first.to_string().ends_with(&format!("saved in {}, replayed first on every run", file.display())));
    let text = std::fs::read_to_string(&file).unwrap();
    assert!(text.lines().any(|line| line == "e803 # 1000"), "{}", text);

    // The saved input fails the run before any generated case, as it is:
    // it is minimal already, and not shrunk again.
    let replayed = check.clone().try_run(buggy).unwrap_err();
    assert_eq!((replayed.value(), replayed.bytes()), ("1000", &[0xe8, 0x03][..]));
    let first_line = format!("property failed on the input saved at {}:4; not shrunk again", file.display());
    assert!(replayed.to_string().starts_with(&first_line), "{}", replayed);
    assert!(replayed.to_string().contains("\nseed: none, the input was saved by an earlier run\n"), "{}", replayed);

    // Saving again keeps one line per input; the fixed property passes them.
    let _ = check.try_run(buggy).unwrap_err();
    assert_eq!(std::fs::read_to_string(&file).unwrap(), text);
    let fixed = check.try_run(|x: u64| assert!(x < 1000 || x > 0)).unwrap();
    assert_eq!(fixed.replayed, 1);

    // Comment lines and the empty input; a line that is not hexadecimal is
    // reported with its place, and the other lines still replay.
    std::fs::write(&file, "# note\n\n- # the empty input\n0a0b\n").unwrap();
    let bytes = |loaded: &regressions::Loaded| loaded.inputs.iter().map(|s| s.bytes.clone()).collect::<Vec<_>>();
    assert_eq!(bytes(&regressions::load(&file)), [vec![], vec![0x0a, 0x0b]]);
    std::fs::write(&file, "e8x3\ne803 # 1000\n").unwrap();
    let loaded = regressions::load(&file);
    assert_eq!(bytes(&loaded), [vec![0xe8, 0x03]]);
    assert_eq!(loaded.problems.len(), 1);
    assert!(loaded.problems[0].ends_with("threshold.txt:1: not an input in hexadecimal: \"e8x3\""), "{:?}", loaded);
    let replayed = check.clone().try_run(buggy).unwrap_err();
    assert!(replayed.to_string().contains("threshold.txt:2; not shrunk again"), "{}", replayed);
    std::fs::remove_dir_all(&dir).unwrap();
}

#[test]
fn the_saved_file_is_beside_the_test_and_named_after_it() {
    let file = regressions::file_beside(file!(), line!(), column!()).expect("this source file is found");
    let expected = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join(
        "src/check/vantrel-regressions/tests-check-tests-the_saved_file_is_beside_the_test_and_named_after_it.txt",
    );
    assert_eq!(file.canonicalize().ok(), None, "nothing is written before a failure");
    assert_eq!(
        file.parent().unwrap().parent().unwrap().canonicalize().unwrap(),
        expected.parent().unwrap().parent().unwrap().canonicalize().unwrap()
    );
    assert_eq!(file.file_name(), expected.file_name());
    // A second call in the same test has a file of its own.
    let second = regressions::file_beside(file!(), line!(), column!()).unwrap();
    assert_eq!(
        second.file_name().unwrap(),
        "tests-check-tests-the_saved_file_is_beside_the_test_and_named_after_it-2.txt"
    );
    assert_eq!(regressions::file_beside("no/such/file.rs", 1, 1), None);
}

#[test]
fn environment_variables_override_the_builder() {
    let env = |pairs: &'static [(&'static str, &'static str)]| {
        move |name: &str| pairs.iter().find(|(key, _)| *key == name).map(|(_, value)| value.to_string())
    };
    let base = Check::new().seed(1).cases(10).regression_file("saved.txt");
    let set = base
        .clone()
        .with_env(&env(&[
            ("VANTREL_SEED", "0x1F"),
            ("VANTREL_BUDGET_MS", "250"),
            ("VANTREL_CASES", "5000"),
            ("VANTREL_MIN_SIZE", "4"),
            ("VANTREL_MAX_SIZE", "1024"),
            ("VANTREL_SHRINK_ATTEMPTS", "99"),
            ("VANTREL_REGRESSIONS", "off"),
        ]))
        .unwrap();
    assert_eq!(
        (set.seed, set.budget, set.cases, set.sizes, set.shrink_attempts, set.regressions),
        (Some(31), Duration::from_millis(250), 5000, (4, 1024), 99, Regressions::Off)
    );
    let kept = base.clone().with_env(&env(&[("VANTREL_SEED", "12"), ("VANTREL_REGRESSIONS", "on")])).unwrap();
    assert_eq!((kept.seed, kept.cases, kept.regressions), (Some(12), 10, Regressions::File("saved.txt".into())));
    let off = Check::new().regressions(false).with_env(&env(&[("VANTREL_REGRESSIONS", "on")])).unwrap();
    assert_eq!(off.regressions, Regressions::Beside);

    let errors: &[(&[(&str, &str)], &str)] = &[
        (&[("VANTREL_SEED", "0xZZ")], "VANTREL_SEED=\"0xZZ\" is not a seed (decimal, or hexadecimal after 0x)"),
        (&[("VANTREL_CASES", "-3")], "VANTREL_CASES=\"-3\" is not a number"),
        (
            &[("VANTREL_MIN_SIZE", "300")],
            "VANTREL_MIN_SIZE=300 lies above the greatest input size, 256 (set in the code or by default)",
        ),
        (
            &[("VANTREL_MAX_SIZE", "3")],
            "VANTREL_MAX_SIZE=3 lies below the least input size, 4 (set in the code or by default)",
        ),
        (&[("VANTREL_MIN_SIZE", "9"), ("VANTREL_MAX_SIZE", "8")], "VANTREL_MIN_SIZE=9 lies above VANTREL_MAX_SIZE=8"),
        (&[("VANTREL_REGRESSIONS", "maybe")], "VANTREL_REGRESSIONS=\"maybe\" is neither on nor off"),
        (
            &[("VANTREL_MAX_SIZE", "18446744073709551615")],
            "VANTREL_MAX_SIZE=\"18446744073709551615\" lies above the largest input size, 16777216 bytes",
        ),
    ];
    for &(vars, message) in errors {
        let lookup = |name: &str| vars.iter().find(|(key, _)| *key == name).map(|(_, value)| value.to_string());
        assert_eq!(Check::new().sizes(4..=256).with_env(&lookup).unwrap_err(), message);
    }
}

#[test]
fn shrinking_descends_and_stops_within_its_attempts() {
    // Every accepted candidate is smaller than the one before it.
    let mut previous = vec![0xAB; 40];
    let mut accepted = 0;
    let limits = |attempts| Limits { attempts, time: Duration::from_secs(3600) };
    let shrunk = shrink(previous.clone(), Record::default(), limits(100_000), &mut |candidate| {
        let fails = candidate.iter().map(|&b| u32::from(b)).sum::<u32>() >= 300;
        if fails && smaller(candidate, &previous) {
            previous = candidate.to_vec();
            accepted += 1;
        }
        (fails, Record::default())
    });
    assert_eq!(shrunk.steps, accepted);
    assert_eq!(shrunk.bytes.len(), 2, "{:?}: the fewest bytes", shrunk.bytes);
    assert_eq!(
        shrunk.bytes.iter().map(|&b| u32::from(b)).sum::<u32>(),
        300,
        "{:?}: no byte can be lower",
        shrunk.bytes
    );

    let mut tried = 0;
    let bounded = shrink(vec![0xFF; 64], Record::default(), limits(10), &mut |candidate| {
        tried += 1;
        (candidate.len() >= 60, Record::default())
    });
    assert_eq!((tried, bounded.attempts, bounded.out_of_time), (10, 10, false));

    // A slow property: the shrink ends at its time limit, however many
    // attempts are left, and the report says so.
    let slow = |x: u64| {
        std::thread::sleep(Duration::from_millis(20));
        assert!(x < 1000);
    };
    let start = std::time::Instant::now();
    let check = Check::new().regressions(false).seed(1).shrink_time(Duration::from_millis(100));
    let timed = check.try_run(slow).unwrap_err();
    assert!(start.elapsed() < Duration::from_secs(5), "{:?}", start.elapsed());
    assert!(timed.to_string().contains("note: the shrink stopped at its time limit, 100 ms"), "{}", timed);

    // A shrink says whether it stopped before its end: not when it ended
    // within its attempts, even on the last one; when the attempts ran out
    // with candidates left, or there were none to try at all.
    let sum_fails = |candidate: &[u8]| (candidate.iter().map(|&b| u32::from(b)).sum::<u32>() >= 300, Record::default());
    let whole = shrink(vec![0xAB; 40], Record::default(), limits(100_000), &mut |c| sum_fails(c));
    assert!(!shrunk.stopped && !whole.stopped, "{:?}", whole);
    assert!(bounded.stopped, "{:?}", bounded);
    let exact = shrink(vec![0xAB; 40], Record::default(), limits(whole.attempts), &mut |c| sum_fails(c));
    assert_eq!((exact.bytes, exact.stopped), (whole.bytes.clone(), false));
    let short = shrink(vec![0xAB; 40], Record::default(), limits(whole.attempts - 1), &mut |c| sum_fails(c));
    assert!(short.stopped, "{:?}", short);
    assert!(shrink(vec![0xAB; 40], Record::default(), limits(0), &mut |c| sum_fails(c)).stopped);
    assert!(!shrink(Vec::new(), Record::default(), limits(0), &mut |_| (true, Record::default())).stopped);

    let order: &[(&[u8], &[u8], bool)] = &[
        (&[9], &[0, 0], true),
        (&[0xe8, 0x03], &[0x00, 0x04], true),
        (&[0x00, 0x04], &[0xe8, 0x03], false),
        (&[5, 1], &[5, 1], false),
    ];
    for &(a, b, expected) in order {
        assert_eq!(smaller(a, b), expected, "{:?} < {:?}", a, b);
    }
}

#[test]
fn a_folder_of_inputs_is_replayed_in_name_order() {
    let dir = scratch("corpus");
    for (name, bytes) in [("b", &[1u8, 2][..]), ("a", &[3]), (".hidden", &[0x42]), ("c", &[5, 0x42, 7])] {
        std::fs::write(dir.join(name), bytes).unwrap();
    }
    let ran = RefCell::new(Vec::new());
    let count = Check::new().try_replay_dir(&dir, |v: Vec<u8>| ran.borrow_mut().push(v)).unwrap();
    assert_eq!((count, ran.into_inner()), (3, vec![vec![3], vec![1, 2], vec![5, 0x42, 7]]));

    let failure = Check::new().try_replay_dir(&dir, |v: Vec<u8>| assert!(!v.contains(&0x42))).unwrap_err();
    assert_eq!((failure.value(), failure.seed()), ("[66]", None));
    let report = failure.to_string();
    assert!(report.contains("\nseed: none, the input is a file\n"), "{}", report);
    assert!(
        report.starts_with(&format!("property failed on the input file {}", dir.join("c").display())),
        "{}",
        report
    );
    assert_eq!(replay_dir(dir.join("missing"), |_: u8| panic!("nothing to run")), 0);
    std::fs::remove_dir_all(&dir).unwrap();
}

#[test]
fn rejected_inputs_are_no_failure_but_a_run_of_nothing_else_is() {
    let stats = Check::new()
        .seed(5)
        .try_run_source(|u| {
            if u.vantrel::<bool>()? {
                return Err(Error::IncorrectFormat);
            }
            Ok(())
        })
        .unwrap();
    // A rejected input is no case: the run makes up for it.
    assert!(stats.rejected > 50, "{:?}", stats);
    assert_eq!(stats.passed, 256);

    // Each names the property by its place; 2560 inputs is the cap, ten a case.
    let rest = " rejected every one of the 2560 inputs, by vantrel::assume or an Err of the construction or the \
                property, the last with: a choice was asked from no options";
    let at = format!("vantrel::check: the property at {}:{}:", file!(), line!() + 1);
    let all = std::panic::catch_unwind(|| check_source(|_| Err(Error::EmptyChoice))).unwrap_err();
    let all = all.downcast_ref::<String>().unwrap();
    assert!(all.starts_with(&at) && all.ends_with(rest), "{}", all);
    // `try_run` says so as `check` does, with an `Err`.
    let at = format!("vantrel::check: the property at {}:{}:", file!(), line!() + 1);
    let typed = Check::new().regressions(false).try_run(|_: Rejected| ()).unwrap_err().to_string();
    assert!(typed.starts_with(&at) && typed.ends_with(rest), "{}", typed);
}

/// A type that no input builds.
#[derive(Debug)]
struct Rejected;

impl<'a> Vantrel<'a> for Rejected {
    fn vantrel(_: &mut Unstructured<'a>) -> Result<Self> {
        Err(Error::EmptyChoice)
    }
}

/// No setting runs no case: a property that fails on every input fails.
#[test]
fn no_setting_runs_no_case() {
    let zero =
        [Check::new().cases(0), Check::new().budget(Duration::ZERO), Check::new().cases(0).budget(Duration::ZERO)];
    for check in zero.iter() {
        let failure = check.clone().regressions(false).try_run(|_: u8| panic!("always")).unwrap_err();
        assert!(failure.to_string().starts_with("property failed on case 0 of the run"), "{}", failure);
    }
}

/// A source read on another thread, or inside a nested run, still gets the
/// generated bytes of its case: a property that fails on any value but zero
/// fails at once, and shrinks to 1.
#[test]
fn a_source_reads_its_case_on_any_thread_and_inside_a_nested_run() {
    let on_a_thread = |u: &mut crate::Unstructured<'_>| {
        let x: u32 = std::thread::scope(|scope| scope.spawn(|| u.vantrel()).join().unwrap())?;
        assert_eq!(x, 0);
        Ok(())
    };
    let inside_a_run = |u: &mut crate::Unstructured<'_>| {
        let (source, x) = (RefCell::new(u), std::cell::Cell::new(0u32));
        Check::new().regressions(false).cases(1).run(|_: bool| x.set(source.borrow_mut().vantrel().unwrap()));
        assert_eq!(x.get(), 0);
        Ok(())
    };
    let properties: [(&str, &dyn Fn(&mut crate::Unstructured<'_>) -> crate::Result<()>); 2] =
        [("another thread", &on_a_thread), ("a nested run", &inside_a_run)];
    for (place, property) in properties {
        let failure = Check::new().regressions(false).seed(5).try_run_source(property).unwrap_err();
        assert!(failure.to_string().contains("on case 0 of the run"), "{}: {}", place, failure);
        assert_eq!(failure.bytes(), [1], "{}: {}", place, failure);
    }
}

fn panicking_with(u: &mut crate::Unstructured<'_>) -> crate::Result<u8> {
    let x: u8 = u.vantrel()?;
    assert!(x < 200, "the with function refuses {}", x);
    Ok(x)
}

/// A construction and a `Debug` that panic while the runner rebuilds the
/// failing value for its report: the failure is still reported and saved,
/// with its bytes, and the panic said in place of the value.
#[test]
fn a_value_whose_construction_or_printing_panics_is_still_reported() {
    #[derive(Vantrel)]
    struct Loud(u8);
    impl std::fmt::Debug for Loud {
        fn fmt(&self, _: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
            panic!("no Debug for {}", self.0)
        }
    }
    #[allow(dead_code)] // read through Debug only
    #[derive(Debug, Vantrel)]
    struct Refused {
        #[vantrel(with = panicking_with)]
        x: u8,
    }
    let dir = scratch("describe-panics");
    let file = dir.join("saved.txt");
    let check = Check::new().regression_file(&file).seed(3);
    let loud = check.try_run(|x: Loud| assert!(x.0 < 100)).unwrap_err();
    assert!(loud.value().starts_with("(no value: printing it with Debug panicked at "), "{}", loud);
    assert!(loud.value().ends_with(": no Debug for 100)"), "{}", loud);
    assert_eq!((loud.bytes(), loud.seed()), (&[100][..], Some(3)));

    let refused = check.clone().regression_file(dir.join("refused.txt")).try_run(|_: Refused| ()).unwrap_err();
    assert!(refused.message().ends_with("the with function refuses 200"), "{}", refused);
    assert!(refused.value().ends_with(": the with function refuses 200)"), "{}", refused);
    assert_eq!(refused.bytes(), [200]);

    // Replayed from the saved file, the same.
    let again = check.try_run(|x: Loud| assert!(x.0 < 100)).unwrap_err();
    assert!(again.to_string().contains("the input saved at"), "{}", again);
    assert_eq!(again.value(), loud.value());
    std::fs::remove_dir_all(&dir).unwrap();
}

/// Panics that do not go the usual way: a payload that panics when it is
/// dropped stays inside the runner, and a `resume_unwind` is told by its
/// own payload, not by the message of an earlier panic.
#[test]
fn unusual_panics_are_reported_as_themselves() {
    struct Bomb;
    impl Drop for Bomb {
        fn drop(&mut self) {
            panic!("the payload's drop");
        }
    }
    let bomb = Check::new().regressions(false).try_run(|_: u8| std::panic::panic_any(Bomb)).unwrap_err();
    assert!(bomb.message().ends_with("(and its panic payload panicked when dropped)"), "{}", bomb);

    // The payload of the drop's panic is dropped too, not leaked.
    static DROPPED: std::sync::atomic::AtomicUsize = std::sync::atomic::AtomicUsize::new(0);
    struct Counted;
    impl Drop for Counted {
        fn drop(&mut self) {
            DROPPED.fetch_add(1, std::sync::atomic::Ordering::SeqCst);
        }
    }
    struct CountedBomb;
    impl Drop for CountedBomb {
        fn drop(&mut self) {
            std::panic::panic_any(Counted);
        }
    }
    let runs = std::cell::Cell::new(0);
    let _ = Check::new().regressions(false).try_run(|_: u8| {
        runs.set(runs.get() + 1);
        std::panic::panic_any(CountedBomb)
    });
    assert_eq!(DROPPED.load(std::sync::atomic::Ordering::SeqCst), runs.get());

    // A panic caught inside the property leaves its message behind.
    let resumed = Check::new()
        .regressions(false)
        .try_run(|_: u8| {
            let _ = std::panic::catch_unwind(|| panic!("a stale message"));
            std::panic::resume_unwind(Box::new("its own payload"))
        })
        .unwrap_err();
    assert_eq!(resumed.message(), "panicked: its own payload");
}

/// A panic with a value that is not text (`panic_any`) shows the value, for
/// the types that a panic commonly carries.
#[test]
fn a_panic_value_that_is_not_text_is_shown() {
    type Panic = fn();
    let cases: &[(Panic, &str)] = &[
        (|| std::panic::panic_any(5u32), "a panic with the u32 5"),
        (|| std::panic::panic_any(-3i8), "a panic with the i8 -3"),
        (|| std::panic::panic_any(u128::MAX), "a panic with the u128 340282366920938463463374607431768211455"),
        (|| std::panic::panic_any(7usize), "a panic with the usize 7"),
        (|| std::panic::panic_any(1.5f64), "a panic with the f64 1.5"),
        (|| std::panic::panic_any(true), "a panic with the bool true"),
        (|| std::panic::panic_any('x'), "a panic with the char 'x'"),
        (|| std::panic::panic_any("text"), "text"),
        (|| std::panic::panic_any(String::from("owned text")), "owned text"),
        (
            || std::panic::panic_any(Box::<dyn std::error::Error + Send + Sync>::from("no such thing")),
            "a panic with the error: no such thing",
        ),
        (
            || std::panic::panic_any(vec![1u8]),
            "a panic with a value of a type that is neither a string, a number, a bool, a char nor a boxed error \
             (its name is not known from the panic)",
        ),
    ];
    for &(panic, expected) in cases {
        let message = panics::catch(panic).unwrap_err();
        assert!(message.starts_with("panicked at "), "{}", message);
        assert!(message.ends_with(&format!(": {}", expected)), "{} (expected {})", message, expected);
    }
}

/// Sixteen threads saving at once into one file: every input is there, on
/// a line of its own, and the file reads back whole.
#[test]
fn saves_from_many_threads_at_once_are_all_kept() {
    let dir = scratch("threads");
    let file = dir.join("vantrel-regressions").join("shared.txt");
    std::thread::scope(|scope| {
        for thread in 0..16u8 {
            let file = &file;
            scope.spawn(move || {
                for round in 0..20u8 {
                    regressions::save(
                        file,
                        &[thread, round],
                        &format!("({}, {})", thread, round),
                        regressions::Mark::Shrunk,
                    )
                    .unwrap();
                }
            });
        }
    });
    let loaded = regressions::load(&file);
    assert!(loaded.problems.is_empty(), "{:?}", loaded.problems);
    let mut inputs: Vec<Vec<u8>> = loaded.inputs.into_iter().map(|s| s.bytes).collect();
    inputs.sort();
    let expected: Vec<Vec<u8>> = (0..16u8).flat_map(|t| (0..20u8).map(move |r| vec![t, r])).collect();
    assert_eq!(inputs, expected);
    let leftovers: Vec<_> =
        std::fs::read_dir(file.parent().unwrap()).unwrap().map(|e| e.unwrap().file_name()).collect();
    assert_eq!(leftovers, ["shared.txt"], "no lock or temporary file stays");
    std::fs::remove_dir_all(&dir).unwrap();
}

/// A saved input whose value has changed since (the type changed) says so;
/// a long value's comment ends after a whole token.
#[test]
fn a_saved_input_that_now_gives_another_value_says_so() {
    let dir = scratch("changed");
    let file = dir.join("changed.txt");
    std::fs::write(&file, "e803 # 999\n").unwrap();
    let failure = Check::new().regression_file(&file).try_run(|x: u64| assert!(x < 1000)).unwrap_err();
    let note = format!("note: the input saved at {}:1 now gives 1000, not the 999 it gave when saved", file.display());
    assert!(failure.to_string().contains(&note), "{}", failure);
    std::fs::remove_dir_all(&dir).unwrap();

    let long = regressions::comment(&format!("{:?}", vec![12345u32; 100]));
    assert!(long.ends_with("12345 ..."), "{}", long);
    assert!(long.chars().count() <= 204, "{}", long);
    assert_eq!(regressions::comment("[1, 2]"), "[1, 2]");
}

/// A shrink that does not shorten the input does not say it did.
#[test]
fn a_shrink_in_place_reports_no_change_of_length() {
    let failure = Check::new().regressions(false).seed(3).try_run(|(_, b): (u8, u8)| assert!(b < 100)).unwrap_err();
    let first = failure.to_string().lines().next().unwrap().to_string();
    assert!(first.ends_with("2 bytes as before"), "{}", first);
}

#[cfg(unix)]
mod fuzz_target_of_a_source {
    // The fuzzer's entry, as a fuzz target binary defines it.
    crate::fuzz_target!(source: |u| {
        let x: u16 = u.vantrel()?;
        assert!(x < 1000, "too big");
        if x == 7 {
            return Err(crate::Error::IncorrectFormat);
        }
        Ok(())
    });
}

#[cfg(unix)]
/// Set in a child process of this test binary: which entry to call
/// (`source` or `typed`) on the input `e8 03`.
const FUZZ_CHILD: &str = "VANTREL_TEST_FUZZ_ENTRY";

#[cfg(unix)]
#[test]
fn the_fuzzer_entry_passes_rejects_and_aborts_with_the_value() {
    let failing = [0xe8u8, 0x03];
    let typed = |x: u64| assert!(x < 1000, "too big");
    match std::env::var(FUZZ_CHILD).as_deref() {
        Ok("source") => {
            fuzz_target_of_a_source::LLVMFuzzerTestOneInput(failing.as_ptr(), failing.len());
            return;
        }
        Ok(_) => {
            // SAFETY: the pointer and length are those of a live array.
            unsafe { fuzz_entry(failing.as_ptr(), failing.len(), typed) };
            return;
        }
        Err(_) => {}
    }
    for bytes in [&[][..], &[7, 0], &[0xe7, 0x03]] {
        assert_eq!(fuzz_target_of_a_source::LLVMFuzzerTestOneInput(bytes.as_ptr(), bytes.len()), 0, "{:?}", bytes);
        // SAFETY: as above.
        assert_eq!(unsafe { fuzz_entry(bytes.as_ptr(), bytes.len(), typed) }, 0, "{:?}", bytes);
    }
    assert_eq!(fuzz_target_of_a_source::LLVMFuzzerTestOneInput(std::ptr::null(), 0), 0);

    // A failing input aborts the process, as libFuzzer expects, after
    // printing it; nothing unwinds out of the entry.
    use std::os::unix::process::ExitStatusExt;
    let test = "check::tests::the_fuzzer_entry_passes_rejects_and_aborts_with_the_value";
    for (entry, printed) in [("source", "failing input: [232, 3]"), ("typed", "failing input: 1000")] {
        let child = std::process::Command::new(std::env::current_exe().unwrap())
            .args(["--exact", test, "--nocapture", "--test-threads=1"])
            .env(FUZZ_CHILD, entry)
            .output()
            .unwrap();
        let stderr = String::from_utf8_lossy(&child.stderr);
        assert_eq!(child.status.signal(), Some(6), "{}: {:?}: {}", entry, child.status, stderr);
        assert!(stderr.contains("too big"), "{}: {}", entry, stderr);
        assert!(stderr.lines().any(|line| line == printed), "{}: {}", entry, stderr);
    }
}

#[allow(dead_code)] // the fields are read through Debug only
#[derive(Debug, Vantrel)]
enum Arith {
    Lit(u8),
    Neg(Box<Arith>),
    Mul(Box<Arith>, Box<Arith>),
}

fn has_mul_of_negs(e: &Arith) -> bool {
    match e {
        Arith::Lit(_) => false,
        Arith::Neg(inner) => has_mul_of_negs(inner),
        Arith::Mul(a, b) => {
            matches!((&**a, &**b), (Arith::Neg(_), Arith::Neg(_))) || has_mul_of_negs(a) || has_mul_of_negs(b)
        }
    }
}

#[allow(dead_code)]
#[derive(Debug, Vantrel)]
enum Command {
    Push(u8),
    Pop,
    Clear,
}

/// A stack model with a planted bug: `Clear` forgets to clear when the
/// stack holds exactly two values, seen at the next `Pop` of an empty model.
fn stack_model(commands: Vec<Command>) {
    let (mut model, mut real): (Vec<u8>, Vec<u8>) = (Vec::new(), Vec::new());
    for command in commands {
        match command {
            Command::Push(x) => {
                model.push(x);
                real.push(x);
            }
            Command::Pop => assert_eq!(model.pop(), real.pop()),
            Command::Clear => {
                if real.len() != 2 {
                    real.clear();
                }
                model.clear();
            }
        }
    }
}

/// Bugs of the structure of a value, each with the value it must shrink to
/// from every seed: signed integers by magnitude, sub-values deleted whole
/// or lifted out of a recursive value, elements in value order.
#[test]
fn structural_bugs_shrink_to_the_smallest_value() {
    let bugs: Vec<(&str, Planted, &str)> = vec![
        ("a negative threshold", |c| c.try_run(|x: i32| assert!(x > -65536)), "-65536"),
        ("a positive threshold on a signed integer", |c| c.try_run(|x: i64| assert!(x < 1000)), "1000"),
        (
            "a key of a map",
            |c| c.try_run(|m: std::collections::BTreeMap<u8, u8>| assert!(!m.contains_key(&255))),
            "{255: 0}",
        ),
        ("a recursive value", |c| c.try_run(|e: Arith| assert!(!has_mul_of_negs(&e))), "Mul(Neg(Lit(0)), Neg(Lit(0)))"),
        (
            "elements in value order",
            |c| c.try_run(|v: Vec<Vec<u8>>| assert!(!(v.len() == 2 && v.iter().any(|x| !x.is_empty())))),
            "[[], [0]]",
        ),
        ("a model test", |c| c.try_run(stack_model), "[Push(0), Push(0), Clear, Pop]"),
        ("a string", |c| c.try_run(|s: String| assert!(!s.contains('#'))), "\"#\""),
        (
            "a number in a string",
            |c| c.try_run(|s: String| assert!(s.parse::<u32>().map_or(true, |n| n < 100))),
            "\"100\"",
        ),
        ("a char", |c| c.try_run(|c: char| assert!(!c.is_ascii_uppercase())), "'A'"),
        ("an option", |c| c.try_run(|o: Option<u16>| assert!(o.map_or(true, |x| x < 300))), "Some(300)"),
        ("a float, by magnitude", |c| c.try_run(|x: f64| assert!(!(x > 1.5))), "1.5000000000000002"),
    ];
    for (bug, run, value) in bugs {
        for seed in 0..20u64 {
            let check = Check::new().regressions(false).seed(seed);
            let failure = match run(&check) {
                Err(failure) => failure,
                Ok(stats) => panic!("{}: not found with seed {} in {:?}", bug, seed, stats),
            };
            assert_eq!(failure.value(), value, "{} from seed {}: {}", bug, seed, failure);
        }
    }
}

/// A shrink that starts from a given input: the issue's own examples.
#[test]
fn shrinking_from_an_input_deletes_and_lifts_sub_values() {
    fn shrunk_from<T: for<'a> Vantrel<'a> + std::fmt::Debug>(bytes: &[u8], property: impl Fn(T)) -> String {
        let file = scratch("start").join("input");
        std::fs::create_dir_all(file.parent().unwrap()).unwrap();
        std::fs::write(&file, bytes).unwrap();
        Check::new().try_replay_file(&file, property).unwrap_err().value().to_string()
    }
    // {0: 0, 255: 0}: two entries of two bytes each.
    let map = shrunk_from(&[0, 0, 255, 0], |m: std::collections::BTreeMap<u8, u8>| assert!(!m.contains_key(&255)));
    assert_eq!(map, "{255: 0}");
    // Neg(Mul(Neg(Lit(1)), Neg(Lit(1)))): selectors 1, 2, 1, 0, 1, 0 of Arith.
    let (lit, neg, mul) = ([0u8, 0, 0, 0], [0x56u8, 0x55, 0x55, 0x55], [0xAB, 0xAA, 0xAA, 0xAA]);
    let mut bytes = Vec::new();
    for part in [&neg[..], &mul, &neg, &lit, &[1], &neg, &lit, &[1]] {
        bytes.extend_from_slice(part);
    }
    let start = crate::check::typed_describe::<Arith>(&bytes);
    assert_eq!(start, "Neg(Mul(Neg(Lit(1)), Neg(Lit(1))))");
    assert_eq!(shrunk_from(&bytes, |e: Arith| assert!(!has_mul_of_negs(&e))), "Mul(Neg(Lit(0)), Neg(Lit(0)))");
}

/// Values that fail on a large share of inputs are found on every run:
/// every case can use every byte of its type.
#[test]
fn common_failures_are_found_from_every_seed() {
    let bugs: Vec<(&str, Planted)> = vec![
        ("a u32 failing on 3/4 of values", |c| c.try_run(|x: u32| assert!(x < 1 << 30))),
        ("a u8 failing on half", |c| c.try_run(|x: u8| assert!(x < 128))),
        ("a bool", |c| c.try_run(|b: bool| assert!(!b))),
        ("the second of a pair", |c| c.try_run(|(_, b): (u8, u8)| assert!(b < 128))),
    ];
    for (bug, run) in bugs {
        for seed in 0..200u64 {
            let check = Check::new().regressions(false).seed(seed);
            assert!(run(&check).is_err(), "{}: not found with seed {}", bug, seed);
        }
    }
}

/// Generated chars are mostly ASCII and strings several characters long.
#[test]
fn generated_text_is_mostly_ascii_and_of_realistic_length() {
    let lengths = RefCell::new(Vec::new());
    let ascii = RefCell::new((0usize, 0usize));
    Check::new()
        .regressions(false)
        .seed(5)
        .try_run(|(s, c): (String, char)| {
            lengths.borrow_mut().push(s.chars().count());
            let mut ascii = ascii.borrow_mut();
            ascii.0 += usize::from(c.is_ascii());
            ascii.1 += 1;
        })
        .unwrap();
    let mut lengths = lengths.into_inner();
    lengths.sort_unstable();
    assert!(lengths[lengths.len() / 2] >= 8, "median {} of {:?}", lengths[lengths.len() / 2], lengths);
    let (ascii, all) = ascii.into_inner();
    assert!(ascii * 2 > all, "{} of {} chars ASCII", ascii, all);
    let top = RefCell::new(Vec::new());
    Check::new().regressions(false).seed(5).try_run(|s: String| top.borrow_mut().push(s.chars().count())).unwrap();
    let mut top = top.into_inner();
    top.sort_unstable();
    assert!(top[top.len() / 2] >= 8, "{:?}", top);
}

/// The note of the running input of a test that never failed lies in the
/// temporary folder: no folder appears beside the test's source.
#[test]
fn the_running_note_of_a_test_without_saved_failures_leaves_no_folder() {
    let dir = scratch("note").join("vantrel-regressions");
    let file = dir.join("never-failed.txt");
    let note = running::Running::open(&file, 16).expect("the note is written");
    assert!(!dir.exists(), "{} was created", dir.display());
    drop(note);
    assert!(Check::new().regression_file(&file).try_run(|_: u8| ()).is_ok());
    assert!(!dir.exists(), "{} was created", dir.display());
}

/// A note left while shrinking whose failing input passes now is no
/// failure: the run goes on, and only the candidate that stopped the
/// process is saved, as a crash.
#[test]
fn a_stopped_shrink_whose_failure_passes_now_is_neither_reported_nor_saved() {
    let dir = scratch("stopped-shrink");
    let file = dir.join("saved.txt");
    std::fs::write(dir.join("saved.txt.running-00000000000000ff"), "failing e803\nrunning 0000 # a shrink candidate\n")
        .unwrap();
    let stats = Check::new().regression_file(&file).try_run(|_: u16| ()).unwrap();
    assert_eq!(stats.replayed, 1);
    let saved = std::fs::read_to_string(&file).unwrap();
    assert!(saved.lines().any(|line| line == "0000 # [crash] 0"), "{}", saved);
    assert!(!saved.contains("e803"), "{}", saved);
    assert_eq!(std::fs::read_dir(&dir).unwrap().count(), 1, "the note is taken");
    std::fs::remove_dir_all(&dir).unwrap();
}

/// The lock of a save is held on the folder for as long as its holder
/// keeps it, however long that is (a process paused while it saves): a
/// save waits for it instead of taking it, so both writers' inputs stay,
/// and waits only so long before an error that names the folder.
#[test]
fn a_held_lock_is_waited_for_and_never_taken() {
    let dir = scratch("held").join("vantrel-regressions");
    let file = dir.join("held.txt");
    regressions::save(&file, &[1], "first", regressions::Mark::Shrunk).unwrap();
    let held = regressions::Lock::acquire(&dir, regressions::Lock::PATIENCE).unwrap();
    let waited = regressions::Lock::acquire(&dir, Duration::from_millis(50)).err().expect("the lock is held");
    assert!(waited.to_string().contains(&format!("the lock of the folder {} stays held", dir.display())), "{}", waited);
    std::thread::scope(|scope| {
        let saving = scope.spawn(|| regressions::save(&file, &[2], "second", regressions::Mark::Shrunk));
        std::thread::sleep(Duration::from_millis(300));
        assert!(!saving.is_finished(), "the save did not wait");
        // The holder ends its own read-modify-write late, then lets go.
        let text = std::fs::read_to_string(&file).unwrap();
        assert!(!text.contains("second"), "{}", text);
        std::fs::write(&file, format!("{}03 # third\n", text)).unwrap();
        drop(held);
        saving.join().unwrap().unwrap();
    });
    let loaded = regressions::load(&file);
    let inputs: Vec<Vec<u8>> = loaded.inputs.into_iter().map(|s| s.bytes).collect();
    assert_eq!(inputs, [[1], [3], [2]]);
    let left: Vec<_> = std::fs::read_dir(&dir).unwrap().map(|e| e.unwrap().file_name()).collect();
    assert_eq!(left, ["held.txt"], "nothing but the saved file stays");
    std::fs::remove_dir_all(dir.parent().unwrap()).unwrap();
}

/// A symbolic link in the folder of saved files (which a change from
/// elsewhere may bring) is never followed: a saved file that is one is
/// neither read nor replaced, nor is the folder written through one, and
/// the temporary file of a save is made anew under a name no one foresees.
#[cfg(unix)]
#[test]
fn no_symbolic_link_among_the_saved_files_is_followed() {
    use std::os::unix::fs::symlink;
    let root = scratch("links");
    let dir = root.join("vantrel-regressions");
    std::fs::create_dir_all(&dir).unwrap();
    let outside = root.join("outside.txt");
    let buggy = |x: u64| assert!(x < 1000);
    for content in ["private text\n", "e903 # 1001\n"] {
        std::fs::write(&outside, content).unwrap();
        let link = dir.join("linked.txt");
        let _ = std::fs::remove_file(&link);
        symlink(&outside, &link).unwrap();
        let loaded = regressions::load(&link);
        assert!(loaded.inputs.is_empty(), "{:?}", loaded);
        assert_eq!(loaded.problems, [format!("{} is a symbolic link, not read", link.display())]);
        let failure = Check::new().regression_file(&link).try_run(buggy).unwrap_err();
        assert_eq!(failure.value(), "1000", "the link's line is not replayed: {}", failure);
        assert_eq!(failure.saved_to(), None);
        let refused = format!("not saved: {} is a symbolic link, not replaced", link.display());
        assert!(failure.to_string().ends_with(&refused), "{}", failure);
        assert_eq!(std::fs::read_to_string(&outside).unwrap(), content);
        assert!(std::fs::symlink_metadata(&link).unwrap().file_type().is_symlink());
    }

    // Links planted where a save once put its temporary file.
    let file = dir.join("saved.txt");
    std::fs::write(&outside, "private text\n").unwrap();
    let planted: Vec<PathBuf> =
        (0..64).map(|n| dir.join(format!(".saved.txt.{}-{}.tmp", std::process::id(), n))).collect();
    for path in &planted {
        symlink(&outside, path).unwrap();
    }
    regressions::save(&file, &[1, 2], "[1, 2]", regressions::Mark::Shrunk).unwrap();
    assert_eq!(std::fs::read_to_string(&outside).unwrap(), "private text\n");
    assert_eq!(regressions::load(&file).inputs.len(), 1);
    let mut left: Vec<String> = std::fs::read_dir(&dir)
        .unwrap()
        .map(|e| e.unwrap().path())
        .filter(|path| !planted.contains(path))
        .map(|path| path.file_name().unwrap().to_string_lossy().into_owned())
        .collect();
    left.sort();
    assert_eq!(left, ["linked.txt", "saved.txt"]);

    // A folder of saved files that is a link is not written through.
    let elsewhere = root.join("elsewhere");
    std::fs::create_dir_all(&elsewhere).unwrap();
    let linked_dir = root.join("linked").join("vantrel-regressions");
    std::fs::create_dir_all(linked_dir.parent().unwrap()).unwrap();
    symlink(&elsewhere, &linked_dir).unwrap();
    let refused = regressions::save(&linked_dir.join("t.txt"), &[1], "1", regressions::Mark::Shrunk).unwrap_err();
    assert!(refused.to_string().contains(&format!("{} is a symbolic link", linked_dir.display())), "{}", refused);
    assert_eq!(std::fs::read_dir(&elsewhere).unwrap().count(), 0);

    // Nor is a file too large to be saved inputs read.
    let large = dir.join("large.txt");
    std::fs::File::create(&large).unwrap().set_len(65 << 20).unwrap();
    let loaded = regressions::load(&large);
    assert_eq!(loaded.problems, [format!("{} is larger than 64 MiB, not read", large.display())]);
    std::fs::remove_dir_all(&root).unwrap();
}

/// A failure saved before its shrink ended is marked so, and the next run
/// that fails on it shrinks it and saves the smaller input in its place.
#[test]
fn a_failure_saved_unshrunk_is_shrunk_when_replayed() {
    let dir = scratch("unshrunk");
    let file = dir.join("unshrunk.txt");
    let buggy = |x: u64| assert!(x < 1000);
    let inputs = |file: &std::path::Path| -> Vec<String> {
        let text = std::fs::read_to_string(file).unwrap();
        text.lines().filter(|line| !line.starts_with('#')).map(str::to_string).collect()
    };
    for attempts in [0, 3] {
        let _ = std::fs::remove_file(&file);
        let check = Check::new().regression_file(&file).seed(7);
        let first = check.clone().shrink_attempts(attempts).try_run(buggy).unwrap_err();
        assert!(first.to_string().contains("; the attempts ran out before the shrink ended"), "{}", first);
        let saved = inputs(&file);
        assert_eq!(saved.len(), 1);
        assert!(saved[0].contains(" # [not shrunk] "), "{:?}", saved);
        assert_ne!(first.value(), "1000");

        let replayed = check.clone().try_run(buggy).unwrap_err();
        let report = replayed.to_string();
        assert!(report.starts_with(&format!("property failed on the input saved at {}:4; shrunk", file.display())));
        assert!(!report.contains("not shrunk again"), "{}", report);
        assert_eq!(replayed.value(), "1000");
        assert_eq!(inputs(&file), ["e803 # 1000"], "the minimum in place of the input it was shrunk from");

        let again = check.try_run(buggy).unwrap_err();
        assert!(again.to_string().contains(":4; not shrunk again"), "{}", again);
    }

    // Shrunk to an input saved already: one line, its mark dropped when
    // the shrink ended, never added when it did not.
    std::fs::write(&file, "e903 # [not shrunk] 1001\ne803 # [not shrunk] 1000\n").unwrap();
    let _ = Check::new().regression_file(&file).try_run(buggy).unwrap_err();
    assert_eq!(inputs(&file), ["e803 # 1000"]);
    std::fs::write(&file, "e903 # [not shrunk] 1001\ne803 # 1000\n").unwrap();
    regressions::save_in_place_of(&file, &[0xe9, 3], &[0xe8, 3], "1000", regressions::Mark::NotShrunk).unwrap();
    assert_eq!(inputs(&file), ["e803 # 1000"]);
    std::fs::remove_dir_all(&dir).unwrap();
}

/// A hash map's value prints its entries in an order of its own each time:
/// replayed, it is the value saved all the same; a changed entry is not.
#[test]
fn a_saved_hash_map_is_not_taken_for_a_changed_value() {
    use std::collections::HashMap;
    let dir = scratch("map");
    let file = dir.join("map.txt");
    let check = Check::new().regression_file(&file);
    let buggy = |map: HashMap<u8, u8>| assert!(map.len() < 5);
    let first = check.clone().try_run(buggy).unwrap_err();
    for _ in 0..50 {
        let replayed = check.clone().try_run(buggy).unwrap_err();
        assert!(!replayed.to_string().contains("now gives"), "{}", replayed);
    }
    let text = std::fs::read_to_string(&file).unwrap();
    let line = text.lines().find(|line| !line.starts_with('#')).unwrap().to_string();
    let (bytes, value) = line.split_once(" # ").unwrap();
    assert_eq!(value, first.value());
    let changed = format!("{} # {}", bytes, value.replacen(": ", ": 9", 1));
    std::fs::write(&file, text.replace(&line, &changed)).unwrap();
    let replayed = check.try_run(buggy).unwrap_err();
    assert!(replayed.to_string().contains("now gives"), "{}", replayed);
    std::fs::remove_dir_all(&dir).unwrap();

    let cases: &[(&str, &str, bool)] = &[
        ("{1: 2, 3: 4}", "{3: 4, 1: 2}", true),
        ("{1: 2, 3: 4}", "{1: 4, 3: 2}", false),
        ("{1: {2, 3}, 4: []}", "{4: [], 1: {3, 2}}", true),
        ("[1, 2]", "[2, 1]", false),
        ("S { a: [1, 2], b: {\"x\"} }", "S { b: {\"x\"}, a: [1, 2] }", true),
        ("{\"a,b\", \"c\"}", "{\"c\", \"a,b\"}", true),
        ("{\"a\", \"b,c\"}", "{\"a,b\", \"c\"}", false),
        ("{'}', 'a'}", "{'a', '}'}", true),
        ("{\"\\\"}\", 1}", "{1, \"\\\"}\"}", true),
        ("(no value: a) {", "(no value: a) {", true),
    ];
    for &(a, b, same) in cases {
        assert_eq!(regressions::same_value(a, b), same, "{} and {}", a, b);
    }
}

/// Every call at one site of a test has one file, however often it runs
/// (a `check` in a loop or inside another's property); another site has
/// its own, by the order the test reached them. Test names apart only in
/// chars that a file name does not keep have files apart.
#[test]
fn calls_and_tests_are_named_apart() {
    let here = || regressions::file_beside(file!(), line!(), column!()).unwrap();
    let first: Vec<PathBuf> = (0..3).map(|_| here()).collect();
    let other = regressions::file_beside(file!(), line!(), column!()).unwrap();
    let name = |path: &PathBuf| path.file_name().unwrap().to_string_lossy().into_owned();
    assert_eq!(name(&first[0]), "tests-check-tests-calls_and_tests_are_named_apart.txt");
    assert_eq!(first[1..], first[..2]);
    assert_eq!(name(&other), "tests-check-tests-calls_and_tests_are_named_apart-2.txt");
    assert_eq!(here(), first[0]);

    let named = |test: &str| {
        let test = test.to_string();
        let found = std::thread::Builder::new()
            .name(test)
            .spawn(|| regressions::file_beside(file!(), line!(), column!()).unwrap())
            .unwrap()
            .join()
            .unwrap();
        name(&found)
    };
    let (e, f, plain) = (named("tests::caf\u{e9}"), named("tests::caf\u{e8}"), named("tests::cafe"));
    assert_ne!(e, f);
    assert_eq!(plain, "tests-tests-cafe.txt");
    for kept in [&e, &f] {
        assert!(kept.starts_with("tests-tests-caf_-") && kept.ends_with(".txt"), "{}", kept);
        assert_eq!(kept.len(), "tests-tests-caf_-".len() + 8 + 4, "{}", kept);
    }
}

/// A line that is no input is quoted in part when it is long.
#[test]
fn a_long_bad_line_is_quoted_in_part() {
    let dir = scratch("long");
    let file = dir.join("long.txt");
    std::fs::write(&file, format!("e803\n{}\n", "zz".repeat(5_000_000))).unwrap();
    let loaded = regressions::load(&file);
    assert_eq!(loaded.inputs.len(), 1);
    let problem = &loaded.problems[0];
    assert!(problem.len() < 400, "{} chars", problem.len());
    assert!(problem.contains(":2: not an input in hexadecimal: \"zzzz"), "{}", problem);
    assert!(problem.ends_with("... (the line is 10000000 chars long)"), "{}", problem);
    std::fs::remove_dir_all(&dir).unwrap();
}

#[test]
fn inputs_that_the_property_rejects_are_no_cases_and_shrinking_never_lands_on_one() {
    // (what, run; a property that rejects about half of its inputs, counting
    // the inputs it takes)
    let taken = std::cell::Cell::new(0u64);
    let runs: Vec<(&str, Box<dyn Fn(&Check) -> std::result::Result<Stats, Failure>>)> = vec![
        (
            "a value",
            Box::new(|c: &Check| {
                c.try_run(|x: u16| {
                    crate::assume(x % 2 == 0);
                    taken.set(taken.get() + 1);
                })
            }),
        ),
        (
            "a source",
            Box::new(|c: &Check| {
                c.try_run_source(|u| {
                    crate::assume(u.vantrel::<bool>()?);
                    taken.set(taken.get() + 1);
                    Ok(())
                })
            }),
        ),
    ];
    for (what, run) in &runs {
        taken.set(0);
        let stats = run(&Check::new().seed(11).cases(100).regressions(false)).unwrap();
        assert_eq!((stats.passed, taken.get()), (100, 100), "{}", what);
        assert!(stats.rejected > 20, "{}: {:?}", what, stats);
        assert_eq!(stats.last_rejection, Some(Error::Rejected), "{}", what);
    }

    // The smallest input that fails and that the property takes: those
    // between 1000 and 1009 are rejected, so none of them is kept.
    for seed in 0..8 {
        let check = Check::new().seed(seed).regressions(false);
        let typed = check
            .try_run(|x: u16| {
                crate::assume(!(1000..1010).contains(&x));
                assert!(x < 1000, "too big");
            })
            .unwrap_err();
        assert_eq!(typed.value(), "1010", "seed {}", seed);
        let source = check
            .try_run_source(|u| {
                let x = u.int_in_range(0..=60_000u32)?;
                crate::assume(!(1000..1010).contains(&x));
                assert!(x < 1000, "too big");
                Ok(())
            })
            .unwrap_err();
        assert_eq!(source.bytes(), 1010u16.to_le_bytes(), "seed {}", seed);
    }
}

#[test]
fn a_run_that_rejects_nearly_every_input_fails_and_names_the_property() {
    // About one u32 in forty is zero: nearly every input is rejected, and
    // the 2560 rejections (ten a case) come before the 256 cases.
    let at = format!("vantrel::check: the property at {}:{}:", file!(), line!() + 1);
    let failure = Check::new().seed(2).regressions(false).try_run(|x: u32| crate::assume(x == 0)).unwrap_err();
    let report = failure.to_string();
    assert!(report.starts_with(&at), "{}", report);
    assert!(report.contains(" rejected nearly every input: 2560 of the "), "{}", report);
    assert!(
        report.contains(" cases asked for (a run rejects at most 10 inputs a case), by vantrel::assume"),
        "{}",
        report
    );
    assert!(report.ends_with("the last with: the property rejected the input with vantrel::assume; make most inputs meet the precondition (build them so) rather than reject them"), "{}", report);
    // Within the cap, a run that rejects many inputs passes, with its cases.
    let stats = Check::new().seed(2).cases(20).regressions(false).try_run(|x: u8| crate::assume(x % 8 == 0)).unwrap();
    assert_eq!(stats.passed, 20);
}

#[test]
fn outside_the_runner_a_rejected_input_is_skipped() {
    // `replay` and an input file skip it; a fuzz target too, without
    // aborting the process.
    replay(&[3, 0], |x: u16| crate::assume(x % 2 == 0));
    let dir = scratch("rejected-file");
    std::fs::write(dir.join("odd"), [3, 0]).unwrap();
    let ran = std::cell::Cell::new(0);
    let property = |x: u16| {
        ran.set(ran.get() + 1);
        crate::assume(x % 2 == 0);
        panic!("not reached")
    };
    assert!(Check::new().try_replay_file(dir.join("odd"), property).is_ok());
    run_file(dir.join("odd"), property);
    let bytes = [3u8, 0];
    // SAFETY: the pointer and length are of `bytes`.
    assert_eq!(unsafe { fuzz_entry(bytes.as_ptr(), bytes.len(), property) }, 0);
    // SAFETY: as above.
    let source = |u: &mut Unstructured<'_>| {
        crate::assume(u.vantrel::<u16>()? % 2 == 0);
        panic!("not reached")
    };
    assert_eq!(unsafe { fuzz_entry_source(bytes.as_ptr(), bytes.len(), source) }, 0);
    assert_eq!(replay_files(vec![dir.join("odd").into_os_string()].into_iter(), property), 0);
    assert_eq!(ran.get(), 4);
    std::fs::remove_dir_all(&dir).unwrap();

    // Anywhere else, nothing can skip it: a panic that says so.
    let outside = std::panic::catch_unwind(|| crate::assume(false)).unwrap_err();
    let message = outside.downcast_ref::<String>().unwrap();
    assert!(message.starts_with("vantrel::assume rejected the input at "), "{}", message);
    assert!(
        message
            .ends_with(", outside a property run (check, check_source, replay, a fuzz target), where nothing skips it"),
        "{}",
        message
    );
}

/// A heap-ordered binary tree: every node's value is at least its children's.
#[derive(Debug, Vantrel)]
enum Heap {
    Empty,
    Node(u8, Box<Heap>, Box<Heap>),
}

fn top(heap: &Heap) -> Option<u8> {
    match heap {
        Heap::Empty => None,
        Heap::Node(value, _, _) => Some(*value),
    }
}

fn is_heap(heap: &Heap) -> bool {
    match heap {
        Heap::Empty => true,
        Heap::Node(value, left, right) => {
            [left, right].iter().all(|child| top(child).map_or(true, |t| t <= *value) && is_heap(child))
        }
    }
}

fn size(heap: &Heap) -> usize {
    match heap {
        Heap::Empty => 0,
        Heap::Node(_, left, right) => 1 + size(left) + size(right),
    }
}

/// Merges two heaps, as a skew heap does, with a planted bug: when the
/// first heap's top is the larger (or the second is empty), its left child
/// is lost.
fn merge(a: Heap, b: Heap) -> Heap {
    match (a, b) {
        (Heap::Empty, h) => h,
        (Heap::Node(x, _, ar), b) if Some(x) >= top(&b) => {
            Heap::Node(x, Box::new(merge(*ar, b)), Box::new(Heap::Empty))
        }
        (a, Heap::Node(y, bl, br)) => Heap::Node(y, Box::new(merge(*br, a)), bl),
        (a, Heap::Empty) => a,
    }
}

/// Whether the bug of a heap's merge is found, from `seed`: a property of
/// the heaps of four nodes or more, which few inputs are; the failure is
/// the bug's, not the run's for rejecting too many inputs.
fn heap_bug_found(seed: u64) -> bool {
    let failure = Check::new().seed(seed).regressions(false).try_run(|heap: Heap| {
        let n = size(&heap);
        crate::assume(n >= 4 && is_heap(&heap));
        if let Heap::Node(_, left, right) = heap {
            assert_eq!(size(&merge(*left, *right)), n - 1, "an element lost");
        }
    });
    failure.map_or_else(|failure| failure.message().contains("an element lost"), |_| false)
}

#[test]
fn a_heap_property_under_its_precondition_finds_its_bug() {
    let found = (0..20).filter(|&seed| heap_bug_found(seed)).count();
    assert!(found >= 15, "found from {} of 20 seeds", found);
}

/// Properties that fail only on a value that repeats, or nearly repeats,
/// another of the same case (none of them zero, which an input that runs
/// out gives).
fn repeating_values() -> Vec<(&'static str, Planted)> {
    vec![
        ("(u8, u8, u8): c == a + b", |c| {
            c.try_run(|(a, b, x): (u8, u8, u8)| {
                crate::assume(a > 0 && b > 0);
                assert_ne!(u16::from(x), u16::from(a) + u16::from(b));
            })
        }),
        ("(u32, u32): x == y", |c| {
            c.try_run(|(x, y): (u32, u32)| {
                crate::assume(x > 1);
                assert_ne!(x, y);
            })
        }),
        ("three drawn u32: c == a + b", |c| {
            c.try_run_source(|u| {
                let (a, b, x) = (u.vantrel::<u32>()?, u.vantrel::<u32>()?, u.vantrel::<u32>()?);
                crate::assume(a > 0 && b > 0);
                assert_ne!(u64::from(x), u64::from(a) + u64::from(b));
                Ok(())
            })
        }),
        ("two drawn i64 among others: x == y", |c| {
            c.try_run_source(|u| {
                let (x, _, y) = (u.vantrel::<i64>()?, u.vantrel::<u16>()?, u.vantrel::<i64>()?);
                crate::assume(x > 1);
                assert_ne!(x, y);
                Ok(())
            })
        }),
        ("ranged: c == a + b", |c| {
            c.try_run_source(|u| {
                let mut draw = || u.int_in_range(0..=100_000u32);
                let (a, b, x) = (draw()?, draw()?, draw()?);
                crate::assume(a > 0 && b > 0);
                assert_ne!(x, a + b);
                Ok(())
            })
        }),
    ]
}

#[test]
fn values_that_repeat_another_of_the_case_are_found_from_most_seeds() {
    for (what, run) in repeating_values() {
        let found = (0..20).filter(|&seed| run(&Check::new().seed(seed).regressions(false)).is_err()).count();
        eprintln!("{}: found from {} of 20 seeds", what, found);
        assert!(found >= 15, "{}: found from {} of 20 seeds", what, found);
    }
}

#[test]
fn the_statistics_of_a_run_tell_its_cases_labels_and_times() {
    /// A variant is a choice among three ([`Unstructured::choose_index`]).
    #[derive(Debug)]
    enum Shape {
        Dot,
        Line,
        Box,
    }
    impl<'a> Vantrel<'a> for Shape {
        fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
            Ok([Shape::Dot, Shape::Line, Shape::Box].into_iter().nth(u.choose_index(3)?).unwrap())
        }
    }
    let line = line!() + 2;
    let ((), blocks) = stats::captured(|| {
        Check::new().seed(9).cases(200).regressions(false).stats(true).run(|(shapes, _): (Vec<Shape>, u8)| {
            crate::assume(shapes.len() != 1);
            label(if shapes.is_empty() { "empty" } else { "several" });
            if shapes.iter().any(|shape| matches!(shape, Shape::Box)) {
                label("a box");
                label("a box"); // once a case
            }
        })
    });
    assert_eq!(blocks.len(), 1, "{:?}", blocks);
    let lines: Vec<&str> = blocks[0].lines().collect();
    let at = format!("vantrel::check: statistics of the property at {}:{}:", file!(), line);
    assert!(lines[0].starts_with(&at) && lines[0].ends_with(" (seed 0x0000000000000009)"), "{}", lines[0]);
    let cases = lines[1];
    assert!(cases.starts_with("  cases: 200 passed, "), "{}", cases);
    let rejected: u64 = cases["  cases: 200 passed, ".len()..].split(' ').next().unwrap().parse().unwrap();
    assert!(rejected > 0 && cases.contains(&format!(" of the {} inputs made); ", 200 + rejected)), "{}", cases);
    assert!(lines[2].starts_with("  input length, bytes: least 0, quartiles "), "{}", lines[2]);
    assert!(
        lines[3].starts_with("  collection lengths (1") && lines[3].contains(" collections): least 0, quartiles "),
        "{}",
        lines[3]
    );
    assert!(lines[4].starts_with("  variants of 3 ("), "{}", lines[4]);
    assert!(
        lines[4].contains(" built): #0 ") && lines[4].contains(", #1 ") && lines[4].contains(", #2 "),
        "{}",
        lines[4]
    );
    assert_eq!(lines[5], "  labels, of the 200 cases:");
    // Each label with its share of the cases, the most common first.
    let labels: Vec<(f64, &str, u64)> = lines[6..9]
        .iter()
        .map(|line| {
            let (share, rest) = line.trim_start().split_once("%  ").unwrap();
            let (name, count) = rest.rsplit_once(" (").unwrap();
            (share.parse().unwrap(), name, count.trim_end_matches(')').parse().unwrap())
        })
        .collect();
    let names: Vec<&str> = labels.iter().map(|l| l.1).collect();
    assert!(names == ["several", "a box", "empty"] || names == ["several", "empty", "a box"], "{:?}", labels);
    for (share, name, count) in &labels {
        assert!((share - *count as f64 / 2.0).abs() < 0.051, "{}: {} {}", name, share, count);
    }
    let several = labels.iter().find(|l| l.1 == "several").unwrap().2;
    let empty = labels.iter().find(|l| l.1 == "empty").unwrap().2;
    assert_eq!(several + empty, 200);
    assert!(
        lines[9].starts_with("  time: generating ")
            && lines[9].contains(" ms, running ")
            && lines[9].ends_with(" ms, shrinking 0.0 ms"),
        "{}",
        lines[9]
    );
    assert_eq!(lines.len(), 10);

    // Off, nothing is printed; a failing run prints its block too, with
    // its shrink, and a property of the source makes its bytes as it runs.
    let (_, blocks) = stats::captured(|| Check::new().seed(9).regressions(false).try_run(|_: u8| label("x")));
    assert!(blocks.is_empty());
    let (failure, blocks) = stats::captured(|| {
        Check::new().seed(9).regressions(false).stats(true).try_run_source(|u| {
            assert!(u.vantrel::<u16>()? < 1000);
            Ok(())
        })
    });
    assert_eq!(failure.unwrap_err().bytes(), [0xe8, 0x03]);
    let block = &blocks[0];
    assert!(block.contains(" passed, 1 failed, 0 rejected ("), "{}", block);
    assert!(
        block.contains("\n  time: generating and running ")
            && block.contains(" (made as the property reads), shrinking "),
        "{}",
        block
    );
}

/// The value a shrink from `bytes` ends at, through the whole runner (the
/// input replayed as a file, then shrunk): each call in a folder of its own.
fn shrunk_from_bytes<T: for<'a> Vantrel<'a> + std::fmt::Debug>(bytes: &[u8], property: impl Fn(T)) -> String {
    static CALLS: std::sync::atomic::AtomicUsize = std::sync::atomic::AtomicUsize::new(0);
    let call = CALLS.fetch_add(1, std::sync::atomic::Ordering::Relaxed);
    let dir = scratch(&format!("stuck-{}", call));
    let file = dir.join("input");
    std::fs::write(&file, bytes).unwrap();
    let failure = Check::new().regressions(false).try_replay_file(&file, property).unwrap_err();
    std::fs::remove_dir_all(&dir).unwrap();
    failure.value().to_string()
}

/// The little-endian bytes of each value, one after the other.
fn le(values: &[i64], width: usize) -> Vec<u8> {
    values.iter().flat_map(|v| v.to_le_bytes()[..width].to_vec()).collect()
}

/// The choice of variant `index` of `count` as a derived enum reads it.
fn variant(index: u64, count: u64) -> Vec<u8> {
    (((index << 32) + count - 1) / count).to_le_bytes()[..4].to_vec()
}

#[derive(Debug, Vantrel)]
enum Op {
    Insert(u8),
    Clear,
}

#[allow(dead_code)] // read through Debug only
#[derive(Debug, Vantrel)]
enum Calc {
    Int(#[vantrel(with = ten)] i8),
    Add(Box<Calc>, Box<Calc>),
    Div(Box<Calc>, Box<Calc>),
}

fn ten(u: &mut Unstructured<'_>) -> Result<i8> {
    u.int_in_range(-10..=10)
}

fn divides_by_zero(e: &Calc) -> Option<bool> {
    fn eval(e: &Calc) -> Option<i64> {
        match e {
            Calc::Int(x) => Some(i64::from(*x)),
            Calc::Add(a, b) => Some(eval(a)? + eval(b)?),
            Calc::Div(a, b) => eval(a)?.checked_div(eval(b)?),
        }
    }
    fn literal_zero_divisor(e: &Calc) -> bool {
        match e {
            Calc::Int(_) => false,
            Calc::Add(a, b) => literal_zero_divisor(a) || literal_zero_divisor(b),
            Calc::Div(a, b) => matches!(**b, Calc::Int(0)) || literal_zero_divisor(a) || literal_zero_divisor(b),
        }
    }
    if literal_zero_divisor(e) {
        None
    } else {
        Some(eval(e).is_none())
    }
}

#[derive(Debug, Vantrel)]
struct Positive {
    #[vantrel(with = positive)]
    x: i32,
    #[vantrel(with = positive)]
    y: i32,
}

fn positive(u: &mut Unstructured<'_>) -> Result<i32> {
    u.int_in_range(1..=i32::MAX)
}

#[derive(Debug, Vantrel)]
struct Drawn(#[vantrel(with = length_list)] Vec<u16>);

/// A list drawn in a loop of its own: no element marks.
fn length_list(u: &mut Unstructured<'_>) -> Result<Vec<u16>> {
    let n = u.int_in_range(1..=100usize)?;
    (0..n).map(|_| u.int_in_range(0..=1000u16)).collect()
}

#[allow(dead_code)] // read through Debug only
#[derive(Debug, Vantrel)]
enum Json {
    Int(i64),
    Object(Vec<Member<Json>>),
}

#[allow(dead_code)] // the key is read through Debug only
#[derive(Debug, Vantrel)]
struct Member<T> {
    key: String,
    value: T,
}

fn has_min(j: &Json) -> bool {
    match j {
        Json::Int(x) => *x == i64::MIN,
        Json::Object(members) => members.iter().any(|m| has_min(&m.value)),
    }
}

/// Shrinks started from failures at which the shrinker used to stop, each
/// reproduced from its bytes, end at the smallest failing value: one case
/// for each way of being stuck.
#[test]
fn shrinks_from_stuck_failures_reach_the_minimum() {
    let bound5 = |t: (Vec<i16>, Vec<i16>, Vec<i16>, Vec<i16>, Vec<i16>)| {
        let lists = [&t.0, &t.1, &t.2, &t.3, &t.4];
        let sum = |l: &Vec<i16>| l.iter().fold(0i16, |s, &x| s.wrapping_add(x));
        if lists.iter().all(|l| sum(l) < 256) {
            assert!(lists.iter().fold(0i16, |s, l| s.wrapping_add(sum(l))) < 5 * 256);
        }
    };
    let distinct = |v: Vec<i32>| assert!(v.iter().collect::<std::collections::BTreeSet<_>>().len() < 3);
    let cases: Vec<(&str, String, &str)> = vec![
        // A read cut off by the end of the input: the last i32 has one
        // byte, 0xff, and builds 255, not the -1 of an 8-bit read.
        ("a cut-off read", shrunk_from_bytes(&[0, 0, 0, 0, 1, 0, 0, 0, 0xff], distinct), "[0, 1, -1]"),
        // A positive signed value to the negative of one less: 3 to -2.
        (
            "a positive to a negative of lower rank",
            shrunk_from_bytes(&[&[5u8][..], &le(&[0, 1, -1, 2, 3], 4)].concat(), |v: Vec<Vec<i32>>| {
                assert!(v.iter().flatten().collect::<std::collections::BTreeSet<_>>().len() <= 4)
            }),
            "[[0, 1, -1, 2, -2]]",
        ),
        // Two values one apart, lowered by the same amount.
        (
            "a pair lowered together",
            shrunk_from_bytes(&le(&[12, 13], 4), |p: Positive| assert!(p.x < 10 || (p.x - p.y).abs() != 1)),
            "Positive { x: 10, y: 9 }",
        ),
        // Two large values a few apart, with unread bytes after them (as
        // the repeated values of generation make them): moved down together
        // in one search, not a few at a time.
        (
            "a large pair lowered together",
            shrunk_from_bytes(&[&le(&[14316744, 14316747], 4)[..], &[0u8; 37]].concat(), |p: Positive| {
                assert!(p.x < 10 || !(1..=4).contains(&(p.x - p.y).abs()))
            }),
            "Positive { x: 10, y: 6 }",
        ),
        // One value up while another goes down: ([-2], [-32767]).
        (
            "one down, one up",
            shrunk_from_bytes(&[1, 0xfe, 0xff, 1, 0x01, 0x80], bound5),
            "([-1], [-32768], [], [], [])",
        ),
        // Two keys that collide in a table of 8 buckets, lowered together.
        (
            "colliding keys",
            shrunk_from_bytes(&[&variant(0, 2)[..], &[89], &variant(0, 2), &[161]].concat(), |ops: Vec<Op>| {
                let mut buckets: [Option<u8>; 8] = [None; 8];
                let mut inserted = Vec::new();
                for op in ops {
                    match op {
                        Op::Insert(k) => {
                            buckets[usize::from(k % 8)] = Some(k);
                            inserted.push(k);
                        }
                        Op::Clear => {
                            buckets = [None; 8];
                            inserted.clear();
                        }
                    }
                }
                assert!(inserted.iter().all(|&k| buckets[usize::from(k % 8)] == Some(k)), "a key was lost");
            }),
            "[Insert(0), Insert(8)]",
        ),
        // A failure on some bits of a value: 255 to 63, past 254 passing.
        ("a value halved", shrunk_from_bytes(&[0xff, 0, 0, 0], |x: u32| assert!(x % 64 != 63)), "63"),
        // An element deleted into its neighbour, the sum wrapping: [1, 32767].
        (
            "an element deleted into its neighbour",
            shrunk_from_bytes(&[1, 0xff, 0xff, 2, 1, 0, 0xff, 0x7f], bound5),
            "([-1], [-32768], [], [], [])",
        ),
        // Neighbouring collections joined: [[0; 5], [0; 6]].
        (
            "collections joined",
            shrunk_from_bytes(&[&[5u8][..], &[0; 20], &[6], &[0; 24]].concat(), |v: Vec<Vec<i32>>| {
                assert!(v.iter().map(Vec::len).sum::<usize>() <= 10)
            }),
            "[[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]",
        ),
        // A list drawn in a with function: [0, 0, 0, 0, 900].
        (
            "a list without element marks",
            shrunk_from_bytes(&[&[4u8][..], &le(&[0, 0, 0, 0, 900], 2)].concat(), |d: Drawn| {
                assert!(d.0.iter().all(|&x| x < 900))
            }),
            "Drawn([900])",
        ),
        // A variant lowered with its fields: Div(0, Div(0, 1)), where
        // Add(0, 1) passes.
        (
            "a variant with its fields",
            shrunk_from_bytes(
                &[
                    &variant(2, 3)[..],
                    &variant(0, 3),
                    &[10],
                    &variant(2, 3),
                    &variant(0, 3),
                    &[10],
                    &variant(0, 3),
                    &[11],
                ]
                .concat(),
                |e: Calc| assert_ne!(divides_by_zero(&e), Some(true)),
            ),
            "Div(Int(0), Add(Int(0), Int(0)))",
        ),
        // An element deleted with the index past it lowered: the index
        // must name the last element, which repeats an earlier one.
        (
            "an index past a deleted element",
            shrunk_from_bytes(&[3, 0, 7, 0, 2], |(v, i): (Vec<u8>, u8)| {
                if usize::from(i) + 1 == v.len() {
                    assert!(!v[..usize::from(i)].contains(&v[usize::from(i)]));
                }
            }),
            "([0, 0], 1)",
        ),
        // A value moved to a later field of its type.
        (
            "a value moved later",
            shrunk_from_bytes(&[0, 1, 0x2c, 0x01, 0], |(_, a, b): (u8, Option<u16>, Option<u16>)| {
                assert!(a.or(b).map_or(true, |x| x < 300))
            }),
            "(0, None, Some(300))",
        ),
        // A value lifted out of a field of a generic struct.
        (
            "a value lifted out of a field",
            shrunk_from_bytes(
                &[&variant(1, 2)[..], &[0], &variant(0, 2), &i64::MIN.to_le_bytes()].concat(),
                |j: Json| assert!(!has_min(&j)),
            ),
            "Int(-9223372036854775808)",
        ),
    ];
    for (what, value, minimum) in cases {
        assert_eq!(value, minimum, "{}", what);
    }
}

/// A read is ranked by the value it builds: one the end of the input cut
/// off by the value of the bytes it got (an i32 of one byte 0xff is 255,
/// above 2), a value of a signed range by its distance from zero.
#[test]
fn reads_rank_by_the_value_they_build() {
    let key = |bytes: &[u8], f: fn(&mut Unstructured<'_>)| {
        let (_, record) = record::recorded(bytes, || f(&mut Unstructured::drawn(bytes, true)));
        record.key(bytes)
    };
    let i32s: fn(&mut Unstructured<'_>) = |u| {
        let _ = (u.vantrel::<i32>(), u.vantrel::<i32>());
    };
    assert!(key(&[0, 0, 0, 0, 2], i32s) < key(&[0, 0, 0, 0, 0xff], i32s));
    assert!(key(&[0, 0, 0, 0, 0xff], i32s) < key(&[0, 0, 0, 0, 0, 1], i32s));
    let ranged: fn(&mut Unstructured<'_>) = |u| {
        let _ = u.int_in_range(-10i8..=10);
    };
    // Offsets 10, 11, 9 and 0 are the values 0, 1, -1 and -10.
    let order: Vec<_> = [10u8, 11, 9, 0].iter().map(|&b| key(&[b], ranged)).collect();
    assert!(order.windows(2).all(|w| w[0] < w[1]), "{:?}", order);
}

#[derive(Debug, Vantrel)]
struct Chain(Option<Box<Chain>>);

fn chain_len(c: &Chain) -> usize {
    let (mut n, mut at) = (0, c);
    while let Some(next) = &at.0 {
        n += 1;
        at = next;
    }
    n
}

/// The passes are loops over the input: a long input and a value nested
/// near the nesting limit shrink on a test's thread without growing its
/// stack, each to its smallest form.
#[test]
fn long_and_deep_failures_shrink_without_recursion() {
    let long = shrunk_from_bytes(&vec![7u8; 1 << 16], |v: Vec<u8>| assert!(v.len() < 3));
    assert_eq!(long, "[0, 0, 0]");
    let deep = shrunk_from_bytes(&[1u8; 250], |c: Chain| assert!(chain_len(&c) < 3));
    assert_eq!(deep, "Chain(Some(Chain(Some(Chain(Some(Chain(None)))))))");
}

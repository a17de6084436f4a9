//! Property tests of the calculator: two that hold, and the one that finds
//! the planted bug.

use calculator::{run, Fault, Op};
use vantrel::check::Check;

#[test]
fn additions_commute() {
    vantrel::check(|(a, b): (i16, i16)| {
        assert_eq!(run(&[Op::Push(a), Op::Push(b), Op::Add]), run(&[Op::Push(b), Op::Push(a), Op::Add]));
    });
}

#[test]
fn pushes_then_additions_give_the_sum() {
    vantrel::check_source(|u| {
        let numbers: Vec<i16> = u.vantrel()?;
        let mut program: Vec<Op> = numbers.iter().map(|&n| Op::Push(n)).collect();
        program.extend(std::iter::repeat(Op::Add).take(numbers.len().saturating_sub(1)));
        let sum: i64 = numbers.iter().map(|&n| i64::from(n)).sum();
        let expected = if numbers.is_empty() { vec![] } else { vec![sum] };
        assert_eq!(run(&program), Ok(expected));
        Ok(())
    });
}

#[test]
fn faults_name_the_instruction() {
    vantrel::check(|n: i16| {
        assert_eq!(run(&[Op::Push(n), Op::Add]), Err(Fault::Underflow(1)));
        assert_eq!(run(&[Op::Drop]), Err(Fault::Underflow(0)));
    });
}

/// Fails on the planted bug: `cargo test -p calculator -- --ignored` shows
/// the report, "minimal failing input: [Push(0), Swap]", and saves the case
/// in `tests/vantrel-regressions/`.
#[test]
#[ignore = "fails on the planted bug; run with --ignored to see the report"]
fn the_calculator_never_panics() {
    vantrel::check(calculator::never_panics);
}

#[test]
fn the_runner_finds_the_planted_bug_and_its_smallest_case() {
    let failure = Check::new().regressions(false).try_run(calculator::never_panics).unwrap_err();
    assert_eq!(failure.value(), "[Push(0), Swap]");
    assert!(failure.message().contains("attempt to subtract with overflow"), "{}", failure);
}

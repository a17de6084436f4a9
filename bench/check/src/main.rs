//! The property runner's speed.
//!
//! 1. Cases per second on a small derived type and on a vector, the runner
//!    against the loop a user would write by hand without it (a generator,
//!    a buffer, a build and the property) over inputs of the same lengths,
//!    in alternated rounds; medians of five.
//! 2. The time to find and shrink each planted bug (the runner's own test
//!    cases), over 21 seeds: medians and the worst, with the shrink's
//!    attempts.

use std::hint::black_box;
use std::time::{Duration, Instant};

use vantrel::check::{Check, Failure};
use vantrel::{Unstructured, Vantrel};

#[derive(Debug, Vantrel)]
struct Span {
    start: u16,
    len: u8,
}

fn span_property(span: Span) {
    black_box(u32::from(span.start) + u32::from(span.len));
}

fn vec_property(v: Vec<u16>) {
    black_box(v.iter().fold(0u32, |sum, &x| sum.wrapping_add(u32::from(x))));
}

/// The loop written by hand: SplitMix64 bytes, input `i` of `cases` drawn
/// from `0..=max * (i + 1) / cases` bytes, the runner's growing sizes.
fn hand_loop<T: for<'a> Vantrel<'a>>(cases: u64, max: usize, property: fn(T)) -> Duration {
    let start = Instant::now();
    let mut state = 1u64;
    let mut buffer = vec![0u8; max + 8];
    for i in 0..cases {
        let mut next = || {
            state = state.wrapping_add(0x9E37_79B9_7F4A_7C15);
            let mut z = state;
            z = (z ^ (z >> 30)).wrapping_mul(0xBF58_476D_1CE4_E5B9);
            z = (z ^ (z >> 27)).wrapping_mul(0x94D0_49BB_1331_11EB);
            z ^ (z >> 31)
        };
        let limit = max as u64 * (i + 1) / cases;
        let len = (next() % (limit + 1)) as usize;
        for chunk in buffer[..len].chunks_mut(8) {
            let word = next().to_le_bytes();
            chunk.copy_from_slice(&word[..chunk.len()]);
        }
        if let Ok(value) = T::vantrel_take_rest(Unstructured::new(&buffer[..len])) {
            property(value);
        }
    }
    start.elapsed()
}

fn runner<T: for<'a> Vantrel<'a> + std::fmt::Debug>(cases: u64, max: usize, property: fn(T)) -> Duration {
    run_with(Check::new().regressions(false), cases, max, property)
}

/// The runner with saved failures on: it notes each input beside the saved
/// file before the property runs on it (its crash safety).
fn runner_saving<T: for<'a> Vantrel<'a> + std::fmt::Debug>(cases: u64, max: usize, property: fn(T)) -> Duration {
    let file = std::env::temp_dir().join(format!("check-bench-{}", std::process::id())).join("saved.txt");
    let took = run_with(Check::new().regression_file(&file), cases, max, property);
    let _ = std::fs::remove_dir_all(file.parent().unwrap());
    took
}

fn run_with<T: for<'a> Vantrel<'a> + std::fmt::Debug>(
    check: Check,
    cases: u64,
    max: usize,
    property: fn(T),
) -> Duration {
    let start = Instant::now();
    let stats = check
        .seed(1)
        .cases(cases)
        .budget(Duration::from_secs(3600))
        .sizes(0..=max)
        .try_run(property)
        .expect("the property holds");
    assert_eq!(stats.passed, cases);
    start.elapsed()
}

/// Runner and hand-written loop in alternated rounds; medians of five.
fn compare<T: for<'a> Vantrel<'a> + std::fmt::Debug>(what: &str, cases: u64, max: usize, property: fn(T)) {
    let (mut hand, mut ours) = (Vec::new(), Vec::new());
    for _ in 0..5 {
        hand.push(hand_loop(cases, max, property).as_secs_f64());
        ours.push(runner(cases, max, property).as_secs_f64());
    }
    let (hand, ours) = (median(hand), median(ours));
    println!(
        "  {:<38} runner {:>6.2} M/s, hand-written loop {:>6.2} M/s, runner / loop time {:.2}",
        what,
        cases as f64 / ours / 1e6,
        cases as f64 / hand / 1e6,
        ours / hand
    );
}

/// The runner with saved failures off and on, in alternated rounds;
/// medians of five.
fn saving<T: for<'a> Vantrel<'a> + std::fmt::Debug>(what: &str, cases: u64, max: usize, property: fn(T)) {
    let (mut off, mut on) = (Vec::new(), Vec::new());
    for _ in 0..5 {
        off.push(runner(cases, max, property).as_secs_f64());
        on.push(runner_saving(cases, max, property).as_secs_f64());
    }
    let (off, on) = (median(off), median(on));
    println!(
        "  {:<38} runner {:>6.2} M/s, {:.2} us a case more than with them off ({:.2} M/s), on / off time {:.1}",
        what,
        cases as f64 / on / 1e6,
        (on - off) / cases as f64 * 1e6,
        cases as f64 / off / 1e6,
        on / off
    );
}

fn median(mut values: Vec<f64>) -> f64 {
    values.sort_by(|a, b| a.partial_cmp(b).unwrap());
    values[values.len() / 2]
}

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

type Planted = fn(&Check) -> Result<vantrel::check::Stats, Failure>;

fn planted_bugs() -> Vec<(&'static str, Planted)> {
    vec![
        ("threshold: u64 below 1000", |c| c.try_run(|x: u64| assert!(x < 1000))),
        ("a Vec<u8> shorter than 3", |c| c.try_run(|v: Vec<u8>| assert!(v.len() < 3))),
        ("no repeated element in a Vec<u16>", |c| {
            c.try_run(|v: Vec<u16>| {
                let mut seen = std::collections::BTreeSet::new();
                assert!(v.iter().all(|x| seen.insert(*x)));
            })
        }),
        ("a pair (u16, u16) in order", |c| c.try_run(|(a, b): (u16, u16)| assert!(a <= b))),
        ("a recursive enum shallower than 3", |c| c.try_run(|e: Expr| assert!(depth(&e) < 3))),
    ]
}

/// The attempts that the report's first line counts.
fn attempts(failure: &Failure) -> u32 {
    let report = failure.to_string();
    let first = report.lines().next().unwrap_or("");
    let tail = first.rsplit('(').next().unwrap_or("");
    tail.split(' ').next().and_then(|n| n.parse().ok()).unwrap_or(0)
}

fn main() {
    // `check-bench once struct|vec|saving CASES`: one run of the runner, for an
    // instruction count under callgrind; `check-bench throughput`: the
    // cases per second only.
    let args: Vec<String> = std::env::args().skip(1).collect();
    if args.first().map(String::as_str) == Some("once") {
        let cases = args.get(2).and_then(|n| n.parse().ok()).unwrap_or(100_000);
        match args.get(1).map(String::as_str) {
            Some("vec") => runner(cases, 256, vec_property),
            Some("saving") => runner_saving(cases, 3, span_property),
            _ => runner(cases, 3, span_property),
        };
        return;
    }
    let cases = 200_000u64;
    println!("cases per second, {} cases a round, medians of 5 alternated rounds", cases);
    // The runner keeps a struct's inputs to the 3 bytes it reads.
    compare("struct { u16, u8 }, inputs of 0..=3 bytes", cases, 3, span_property);
    compare("Vec<u16>, inputs of 0..=256 bytes", cases, 256, vec_property);
    saving("struct { u16, u8 }, saved failures on", cases / 10, 3, span_property);
    saving("Vec<u16>, saved failures on", cases / 10, 256, vec_property);
    if args.first().map(String::as_str) == Some("throughput") {
        return;
    }

    println!("finding and shrinking each planted bug, default settings, 21 seeds");
    for (bug, run) in planted_bugs() {
        let mut times = Vec::new();
        let mut tries = Vec::new();
        for seed in 0..21u64 {
            let check = Check::new().seed(seed).regressions(false);
            let start = Instant::now();
            let failure = run(&check).expect_err("a planted bug is found");
            times.push(start.elapsed().as_secs_f64() * 1e3);
            tries.push(f64::from(attempts(&failure)));
        }
        let worst = times.iter().cloned().fold(0.0, f64::max);
        let most = tries.iter().cloned().fold(0.0, f64::max);
        println!(
            "  {:<36} median {:>6.2} ms (worst {:>6.2} ms), {:>5} attempts (most {:>5})",
            bug,
            median(times),
            worst,
            median(tries),
            most
        );
    }
}

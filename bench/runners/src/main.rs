//! vantrel::check against proptest 1.0 and quickcheck 1.0 on planted bugs
//! (src/bugs.rs), each runner with its default settings, over several runs.
//!
//! For each bug and runner: in how many runs the bug was found, in how many
//! the reported value is the known smallest failing value (compared as
//! `{:?}` text), and, over the runs that found it, the median number of
//! property calls (generation and shrinking) and the median time until the
//! report.
//!
//! How each runner's report is read:
//! - vantrel: `Check::try_run` returns the `Failure`, whose `value()` is the
//!   reported value's `{:?}`;
//! - proptest: `TestRunner::run` returns `TestError::Fail(_, value)` with the
//!   minimal value it found;
//! - quickcheck: `QuickCheck::quicktest` returns a `TestResult` whose
//!   arguments are private; its shrinker descends greedily, and the value it
//!   reports is the last one on which the property failed, which the
//!   property records.
//!
//! Seeds: vantrel takes run `i`'s seed as `Check::seed(i)`, proptest a ChaCha
//! generator seeded from `i`; quickcheck 1.0 cannot be seeded (its `Gen`
//! draws from the system's entropy), so its runs are independent random
//! runs.
//!
//! Usage: runners-bench [--runs N] [--only TEXT] [--values]

mod bugs;

use std::cell::{Cell, RefCell};
use std::fmt::Debug;
use std::time::{Duration, Instant};

use proptest::strategy::BoxedStrategy;
use proptest::test_runner::{Config, RngAlgorithm, TestCaseError, TestError, TestRng, TestRunner};
use quickcheck::{Arbitrary, QuickCheck};
use vantrel::check::Check;
use vantrel::Vantrel;

/// A planted bug over values of `T`.
pub struct Bug<T> {
    pub name: &'static str,
    /// The property: false on a failing value.
    pub holds: fn(&T) -> bool,
    /// The smallest failing value.
    pub minimal: T,
    /// The proptest strategy a user writes for `T`.
    pub strategy: fn() -> BoxedStrategy<T>,
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Runner {
    Vantrel,
    Proptest,
    Quickcheck,
}

const RUNNERS: [Runner; 3] = [Runner::Vantrel, Runner::Proptest, Runner::Quickcheck];

impl Runner {
    fn name(self) -> &'static str {
        match self {
            Runner::Vantrel => "vantrel::check",
            Runner::Proptest => "proptest",
            Runner::Quickcheck => "quickcheck",
        }
    }
}

/// One run of one runner on one bug.
pub struct Run {
    /// The reported value, as `{:?}` prints it; `None` when nothing failed.
    reported: Option<String>,
    calls: u64,
    time: Duration,
}

/// A planted bug with its type erased, so that bugs of all types share a list.
pub trait Planted {
    fn name(&self) -> &'static str;
    fn minimal_text(&self) -> String;
    fn minimum_fails(&self) -> bool;
    fn run(&self, runner: Runner, run: u64) -> Run;
}

thread_local! {
    static CALLS: Cell<u64> = Cell::new(0);
    /// The property of the bug under quickcheck, which takes `fn` items only.
    static QUICKCHECK_PROPERTY: RefCell<Option<Box<dyn std::any::Any>>> = RefCell::new(None);
    static LAST_FAILURE: RefCell<Option<String>> = RefCell::new(None);
}

fn count_call() {
    CALLS.with(|calls| calls.set(calls.get() + 1));
}

/// The property as quickcheck calls it; records the last failing value.
fn quickcheck_property<T: Debug + 'static>(value: T) -> bool {
    count_call();
    let holds = QUICKCHECK_PROPERTY.with(|p| *p.borrow().as_ref().unwrap().downcast_ref::<fn(&T) -> bool>().unwrap());
    let ok = holds(&value);
    if !ok {
        LAST_FAILURE.with(|last| *last.borrow_mut() = Some(format!("{:?}", value)));
    }
    ok
}

fn proptest_seed(run: u64) -> [u8; 32] {
    let mut seed = [0u8; 32];
    for (i, chunk) in seed.chunks_mut(8).enumerate() {
        chunk.copy_from_slice(&(run.wrapping_mul(0x9E37_79B9_7F4A_7C15) ^ i as u64).to_le_bytes());
    }
    seed
}

impl<T> Planted for Bug<T>
where
    T: for<'a> Vantrel<'a> + Arbitrary + Debug + Clone + PartialEq + 'static,
{
    fn name(&self) -> &'static str {
        self.name
    }

    fn minimal_text(&self) -> String {
        format!("{:?}", self.minimal)
    }

    fn minimum_fails(&self) -> bool {
        !(self.holds)(&self.minimal)
    }

    fn run(&self, runner: Runner, run: u64) -> Run {
        CALLS.with(|calls| calls.set(0));
        let holds = self.holds;
        let start = Instant::now();
        let reported = match runner {
            Runner::Vantrel => {
                let property = |value: T| {
                    count_call();
                    assert!(holds(&value), "planted bug");
                };
                Check::new().seed(run).regressions(false).try_run(property).err().map(|f| f.value().to_string())
            }
            Runner::Proptest => {
                let rng = TestRng::from_seed(RngAlgorithm::ChaCha, &proptest_seed(run));
                let mut runner = TestRunner::new_with_rng(Config::default(), rng);
                let result = runner.run(&(self.strategy)(), |value| {
                    count_call();
                    if holds(&value) {
                        Ok(())
                    } else {
                        Err(TestCaseError::fail("planted bug"))
                    }
                });
                match result {
                    Err(TestError::Fail(_, value)) => Some(format!("{:?}", value)),
                    _ => None,
                }
            }
            Runner::Quickcheck => {
                QUICKCHECK_PROPERTY.with(|p| *p.borrow_mut() = Some(Box::new(holds)));
                LAST_FAILURE.with(|last| *last.borrow_mut() = None);
                let result = QuickCheck::new().quicktest(quickcheck_property::<T> as fn(T) -> bool);
                result.err().map(|_| LAST_FAILURE.with(|last| last.borrow_mut().take().expect("a failing call")))
            }
        };
        Run { reported, calls: CALLS.with(|calls| calls.get()), time: start.elapsed() }
    }
}

fn median<T: Copy + Ord>(mut values: Vec<T>) -> Option<T> {
    values.sort();
    values.get(values.len() / 2).copied()
}

fn shorten(text: &str, most: usize) -> String {
    if text.chars().count() <= most {
        text.to_string()
    } else {
        format!("{}…", text.chars().take(most).collect::<String>())
    }
}

struct Cell3 {
    found: usize,
    minimal: usize,
    calls: Option<u64>,
    time: Option<Duration>,
    others: Vec<String>,
}

fn main() {
    let mut runs = 5u64;
    let mut only: Option<String> = None;
    let mut show_values = false;
    let mut args = std::env::args().skip(1);
    while let Some(arg) = args.next() {
        match arg.as_str() {
            "--runs" => runs = args.next().and_then(|n| n.parse().ok()).expect("--runs N"),
            "--only" => only = args.next(),
            "--values" => show_values = true,
            _ => panic!("usage: runners-bench [--runs N] [--only TEXT] [--values]"),
        }
    }
    let bugs: Vec<_> = bugs::all().into_iter().filter(|b| only.as_ref().map_or(true, |o| b.name().contains(o.as_str()))).collect();
    for bug in &bugs {
        assert!(bug.minimum_fails(), "the stated minimum of {:?} holds", bug.name());
    }

    println!("{} planted bugs x {} runs; per runner: found, minimal, median property calls, median ms per report", bugs.len(), runs);
    println!();
    print!("| bug | smallest failing value |");
    for runner in RUNNERS {
        print!(" {} found | min | calls | ms |", runner.name());
    }
    println!();
    println!("|---|---|{}", "---:|---:|---:|---:|".repeat(3));

    let mut totals: Vec<(usize, usize, Vec<u64>, Vec<Duration>)> = (0..3).map(|_| (0, 0, Vec::new(), Vec::new())).collect();
    let mut listing = Vec::new();
    let mut slowest: Vec<Option<&'static str>> = vec![None; 3];
    let mut slowest_time = [Duration::ZERO; 3];
    for bug in &bugs {
        let minimal = bug.minimal_text();
        let mut cells = Vec::new();
        for (r, runner) in RUNNERS.into_iter().enumerate() {
            let mut cell = Cell3 { found: 0, minimal: 0, calls: None, time: None, others: Vec::new() };
            let (mut calls, mut times) = (Vec::new(), Vec::new());
            for run in 1..=runs {
                let outcome = bug.run(runner, run);
                if let Some(value) = outcome.reported {
                    if outcome.time > slowest_time[r] {
                        slowest_time[r] = outcome.time;
                        slowest[r] = Some(bug.name());
                    }
                    cell.found += 1;
                    calls.push(outcome.calls);
                    times.push(outcome.time);
                    if value == minimal {
                        cell.minimal += 1;
                    } else {
                        cell.others.push(value);
                    }
                }
            }
            totals[r].0 += cell.found;
            totals[r].1 += cell.minimal;
            totals[r].2.extend(calls.iter().copied());
            totals[r].3.extend(times.iter().copied());
            cell.calls = median(calls);
            cell.time = median(times);
            cells.push(cell);
        }
        print!("| {} | `{}` |", bug.name(), shorten(&minimal, 40));
        for cell in &cells {
            let calls = cell.calls.map_or("-".to_string(), |c| c.to_string());
            let ms = cell.time.map_or("-".to_string(), |t| format!("{:.2}", t.as_secs_f64() * 1e3));
            print!(" {}/{} | {}/{} | {} | {} |", cell.found, runs, cell.minimal, runs, calls, ms);
        }
        println!();
        for (runner, cell) in RUNNERS.into_iter().zip(&cells) {
            for value in &cell.others {
                listing.push(format!("{} / {}: {}", bug.name(), runner.name(), shorten(value, 100)));
            }
        }
    }
    let all = bugs.len() as u64 * runs;
    print!("| **total** | |");
    for (found, minimal, calls, times) in &totals {
        let calls = median(calls.clone()).map_or("-".to_string(), |c| c.to_string());
        let ms = median(times.clone()).map_or("-".to_string(), |t| format!("{:.2}", t.as_secs_f64() * 1e3));
        print!(" **{}/{}** | **{}/{}** | {} | {} |", found, all, minimal, all, calls, ms);
    }
    println!();
    println!();
    for ((runner, (_, _, _, times)), slowest) in RUNNERS.iter().zip(&totals).zip(&slowest) {
        if let (Some(time), Some(name)) = (times.iter().max(), slowest) {
            println!("slowest report of {}: {:.1} ms ({})", runner.name(), time.as_secs_f64() * 1e3, name);
        }
    }
    if show_values {
        println!();
        println!("reports that are not the smallest value:");
        for line in listing {
            println!("  {}", line);
        }
    }
}

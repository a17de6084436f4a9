//! The public shrinking challenge (13 challenges) through `vantrel::check`,
//! written as a user would: derived types, `with` functions for ranges, an
//! early `return` for a precondition, and the defaults of `Check` with a
//! seed per run.
//!
//! For each challenge, over its runs (seeds 1 to N): in how many the
//! reported value is the challenge's smallest failing value (compared as
//! `{:?}` text), the median of the shrink's evaluations (the candidates it
//! ran the property on, from the report's first line) and of all the
//! property's calls of the run, and the median time of a run.
//!
//! The smallest value is the least in the runner's value order (fewest
//! reads first, then read by read: integers by magnitude with the positive
//! first, a range's values likewise, `None` first, variants in their order
//! of declaration), which is the normal form each challenge names.
//!
//! `--cases N` runs N cases a run in place of the default 256, which finds
//! the failures that the defaults miss in some runs, so that every run
//! shrinks one.
//!
//! Usage: shrinking-bench [--runs N] [--cases N] [--only TEXT] [--values]

use std::cell::Cell;
use std::collections::BTreeSet;
use std::fmt::Debug;
use std::time::{Duration, Instant};

use vantrel::check::{Check, Failure};
use vantrel::{Unstructured, Vantrel};

thread_local! {
    static CALLS: Cell<u64> = Cell::new(0);
}

fn count_call() {
    CALLS.with(|calls| calls.set(calls.get() + 1));
}

// ---- calculator ----

fn small(u: &mut Unstructured) -> vantrel::Result<i8> {
    u.int_in_range(-10..=10)
}

#[derive(Debug, Vantrel)]
enum Expr {
    Int(#[vantrel(with = small)] i8),
    Add(Box<Expr>, Box<Expr>),
    Div(Box<Expr>, Box<Expr>),
}

/// No division by a literal zero anywhere.
fn no_literal_zero_divisor(e: &Expr) -> bool {
    match e {
        Expr::Int(_) => true,
        Expr::Add(a, b) => no_literal_zero_divisor(a) && no_literal_zero_divisor(b),
        Expr::Div(a, b) => !matches!(**b, Expr::Int(0)) && no_literal_zero_divisor(a) && no_literal_zero_divisor(b),
    }
}

/// The value, or `None` on a division by zero.
fn evaluate(e: &Expr) -> Option<i64> {
    Some(match e {
        Expr::Int(x) => i64::from(*x),
        Expr::Add(a, b) => evaluate(a)?.wrapping_add(evaluate(b)?),
        Expr::Div(a, b) => {
            let divisor = evaluate(b)?;
            if divisor == 0 {
                return None;
            }
            evaluate(a)?.wrapping_div(divisor)
        }
    })
}

// ---- lengthlist ----

fn length_list(u: &mut Unstructured) -> vantrel::Result<Vec<u16>> {
    let n = u.int_in_range(1..=100usize)?;
    (0..n).map(|_| u.int_in_range(0..=1000u16)).collect()
}

#[derive(Debug, Vantrel)]
struct LengthList(#[vantrel(with = length_list)] Vec<u16>);

// ---- the difference tests ----

fn positive(u: &mut Unstructured) -> vantrel::Result<i32> {
    u.int_in_range(1..=i32::MAX)
}

#[derive(Debug, Vantrel)]
struct Pair {
    #[vantrel(with = positive)]
    x: i32,
    #[vantrel(with = positive)]
    y: i32,
}

// ---- binheap ----

#[derive(Debug, Vantrel)]
struct Heap {
    value: i32,
    left: Option<Box<Heap>>,
    right: Option<Box<Heap>>,
}

fn is_heap(heap: &Option<Box<Heap>>) -> bool {
    match heap {
        None => true,
        Some(h) => {
            [&h.left, &h.right].iter().all(|child| child.as_ref().map_or(true, |c| c.value >= h.value))
                && is_heap(&h.left)
                && is_heap(&h.right)
        }
    }
}

/// The values, with a stack: a node, then its right, then its left.
fn to_list(heap: &Option<Box<Heap>>) -> Vec<i32> {
    let mut out = Vec::new();
    let mut stack = vec![heap];
    while let Some(node) = stack.pop() {
        if let Some(h) = node {
            out.push(h.value);
            stack.push(&h.left);
            stack.push(&h.right);
        }
    }
    out
}

fn merge_sorted(a: &[i32], b: &[i32]) -> Vec<i32> {
    let (mut i, mut j, mut out) = (0, 0, Vec::new());
    while i < a.len() && j < b.len() {
        if a[i] <= b[j] {
            out.push(a[i]);
            i += 1;
        } else {
            out.push(b[j]);
            j += 1;
        }
    }
    out.extend_from_slice(&a[i..]);
    out.extend_from_slice(&b[j..]);
    out
}

/// The planted bug: the children's lists are merged as if each were
/// sorted, which a heap's list is not.
fn wrong_to_sorted_list(heap: &Option<Box<Heap>>) -> Vec<i32> {
    match heap {
        None => Vec::new(),
        Some(h) => {
            let mut out = vec![h.value];
            out.extend(merge_sorted(&to_list(&h.left), &to_list(&h.right)));
            out
        }
    }
}

// ---- coupling ----

fn up_to_ten(u: &mut Unstructured) -> vantrel::Result<u8> {
    u.int_in_range(0..=10)
}

#[derive(Debug, Vantrel)]
struct Small(#[vantrel(with = up_to_ten)] u8);

type Property = fn(&Check) -> Result<vantrel::check::Stats, Failure>;

/// (challenge, the run, the smallest failing value)
fn challenges() -> Vec<(&'static str, Property, &'static str)> {
    fn typed<T: for<'a> Vantrel<'a> + Debug>(check: &Check, property: fn(T)) -> Result<vantrel::check::Stats, Failure> {
        check.try_run(move |value: T| {
            count_call();
            property(value)
        })
    }
    vec![
        (
            "reverse",
            |c| {
                typed(c, |v: Vec<i32>| {
                    let mut r = v.clone();
                    r.reverse();
                    assert_eq!(r, v);
                })
            },
            "[0, 1]",
        ),
        (
            "large_union_list",
            |c| {
                typed(c, |v: Vec<Vec<i32>>| {
                    let union: BTreeSet<i32> = v.iter().flatten().copied().collect();
                    assert!(union.len() <= 4);
                })
            },
            "[[0, 1, -1, 2, -2]]",
        ),
        (
            "bound5",
            |c| {
                typed(c, |t: (Vec<i16>, Vec<i16>, Vec<i16>, Vec<i16>, Vec<i16>)| {
                    let lists = [&t.0, &t.1, &t.2, &t.3, &t.4];
                    let sum = |l: &Vec<i16>| l.iter().fold(0i16, |s, &x| s.wrapping_add(x));
                    if !lists.iter().all(|l| sum(l) < 256) {
                        return;
                    }
                    let total = lists.iter().fold(0i16, |s, l| s.wrapping_add(sum(l)));
                    assert!(total < 5 * 256);
                })
            },
            "([-1], [-32768], [], [], [])",
        ),
        (
            "calculator",
            |c| {
                typed(c, |e: Expr| {
                    if !no_literal_zero_divisor(&e) {
                        return;
                    }
                    assert!(evaluate(&e).is_some(), "division by zero");
                })
            },
            "Div(Int(0), Add(Int(0), Int(0)))",
        ),
        ("lengthlist", |c| typed(c, |l: LengthList| assert!(l.0.iter().all(|&x| x < 900))), "LengthList([900])"),
        (
            "difference_must_not_be_zero",
            |c| typed(c, |p: Pair| assert!(p.x < 10 || p.x != p.y)),
            "Pair { x: 10, y: 10 }",
        ),
        (
            "difference_must_not_be_small",
            |c| typed(c, |p: Pair| assert!(p.x < 10 || !(1..=4).contains(&(p.x - p.y).abs()))),
            "Pair { x: 10, y: 6 }",
        ),
        (
            "difference_must_not_be_one",
            |c| typed(c, |p: Pair| assert!(p.x < 10 || (p.x - p.y).abs() != 1)),
            "Pair { x: 10, y: 9 }",
        ),
        (
            "binheap",
            |c| {
                typed(c, |heap: Option<Box<Heap>>| {
                    vantrel::assume(is_heap(&heap));
                    let l = wrong_to_sorted_list(&heap);
                    assert!(l.windows(2).all(|w| w[0] <= w[1]), "{:?}", l);
                })
            },
            "Some(Heap { value: 0, left: None, right: Some(Heap { value: 0, left: Some(Heap { value: 0, left: None, \
             right: None }), right: Some(Heap { value: 1, left: None, right: None }) }) })",
        ),
        (
            "coupling",
            |c| {
                typed(c, |v: Vec<Small>| {
                    if !v.iter().all(|s| usize::from(s.0) < v.len()) {
                        return;
                    }
                    for (i, s) in v.iter().enumerate() {
                        let j = usize::from(s.0);
                        if i != j {
                            assert_ne!(usize::from(v[j].0), i);
                        }
                    }
                })
            },
            "[Small(1), Small(0)]",
        ),
        (
            "deletion",
            |c| {
                typed(c, |(mut v, i): (Vec<i32>, usize)| {
                    if i >= v.len() {
                        return;
                    }
                    let x = v.remove(i);
                    assert!(!v.contains(&x));
                })
            },
            "([0, 0], 0)",
        ),
        ("distinct", |c| typed(c, |v: Vec<i32>| assert!(v.iter().collect::<BTreeSet<_>>().len() < 3)), "[0, 1, -1]"),
        (
            "nestedlists",
            |c| typed(c, |v: Vec<Vec<i32>>| assert!(v.iter().map(Vec::len).sum::<usize>() <= 10)),
            "[[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]",
        ),
    ]
}

/// The shrink's evaluations, from the report's first line.
fn evaluations(failure: &Failure) -> u64 {
    let report = failure.to_string();
    let first = report.lines().next().unwrap_or("");
    let tail = first.rsplit('(').next().unwrap_or("");
    tail.split(' ').next().and_then(|n| n.parse().ok()).unwrap_or(0)
}

fn median<T: Copy + Ord>(mut values: Vec<T>) -> Option<T> {
    values.sort();
    values.get(values.len() / 2).copied()
}

fn main() {
    let mut runs = 20u64;
    let mut only: Option<String> = None;
    let mut show_values = false;
    let mut cases: Option<u64> = None;
    let mut args = std::env::args().skip(1);
    while let Some(arg) = args.next() {
        match arg.as_str() {
            "--runs" => runs = args.next().and_then(|n| n.parse().ok()).expect("--runs N"),
            "--only" => only = args.next(),
            "--values" => show_values = true,
            "--cases" => cases = Some(args.next().and_then(|n| n.parse().ok()).expect("--cases N")),
            _ => panic!("usage: shrinking-bench [--runs N] [--cases N] [--only TEXT] [--values]"),
        }
    }
    match cases {
        Some(cases) => {
            println!("the shrinking challenge, {} seeded runs each, vantrel::check with {} cases a run", runs, cases)
        }
        None => println!("the shrinking challenge, {} seeded runs each, vantrel::check with its defaults", runs),
    }
    println!();
    println!("| challenge | smallest failing value | found | at the minimum | median shrink evaluations | most | median property calls | median ms |");
    println!("|---|---|---:|---:|---:|---:|---:|---:|");
    let (mut all, mut at_minimum, mut all_evaluations) = (0u64, 0u64, Vec::new());
    let mut listing = Vec::new();
    for (name, run, minimum) in challenges() {
        if only.as_ref().map_or(false, |o| !name.contains(o.as_str())) {
            continue;
        }
        let (mut found, mut minimal, mut evals, mut calls, mut times) = (0, 0, Vec::new(), Vec::new(), Vec::new());
        for seed in 1..=runs {
            CALLS.with(|c| c.set(0));
            let mut check = Check::new().seed(seed).regressions(false);
            if let Some(cases) = cases {
                check = check.cases(cases).budget(Duration::from_secs(60));
            }
            let start = Instant::now();
            let outcome = run(&check);
            let took: Duration = start.elapsed();
            if let Err(failure) = outcome {
                found += 1;
                evals.push(evaluations(&failure));
                calls.push(CALLS.with(|c| c.get()));
                times.push(took);
                if failure.value() == minimum {
                    minimal += 1;
                } else {
                    listing.push(format!("{} (seed {}): {}", name, seed, failure.value()));
                }
            }
        }
        all += runs;
        at_minimum += minimal;
        all_evaluations.extend(evals.iter().copied());
        let shown = if minimum.len() > 40 { format!("{}…", &minimum[..40]) } else { minimum.to_string() };
        println!(
            "| {} | `{}` | {}/{} | {}/{} | {} | {} | {} | {:.2} |",
            name,
            shown,
            found,
            runs,
            minimal,
            runs,
            median(evals.clone()).map_or("-".into(), |m| m.to_string()),
            evals.iter().max().map_or("-".into(), |m| m.to_string()),
            median(calls).map_or("-".into(), |m| m.to_string()),
            median(times).map_or(0.0, |t| t.as_secs_f64() * 1e3),
        );
    }
    println!(
        "| **total** | | | **{}/{}** | {} | | | |",
        at_minimum,
        all,
        median(all_evaluations).map_or("-".into(), |m| m.to_string())
    );
    if show_values {
        println!();
        println!("reports that are not the smallest value:");
        for line in listing {
            println!("  {}", line);
        }
    }
}

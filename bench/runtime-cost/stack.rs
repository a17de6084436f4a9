//! The stack that one nesting level of a recursive type takes: each type
//! holds a field built by `probe`, which records the lowest stack address it
//! is called at and how many levels the source had left there. Built from
//! bytes that go 1,000 levels deep (with the limit raised above that) on a
//! thread of 64 MiB, the bytes per level are the distance from the start of
//! the construction to the lowest probe over the levels entered.
//!
//! Written for `bench/runtime-cost/stack.sh`.

// The types are built for how deep building them goes; their fields are never read.
#![allow(dead_code)]

use std::cell::Cell;

use vantrel::{Unstructured, Vantrel};

thread_local! {
    static LOWEST: Cell<(usize, u32)> = Cell::new((usize::MAX, 0));
}

const LIMIT: u32 = 100_000;

fn probe(u: &mut Unstructured<'_>) -> vantrel::Result<()> {
    let here = 0u8;
    let address = &here as *const u8 as usize;
    LOWEST.with(|lowest| {
        if address < lowest.get().0 {
            lowest.set((address, u.depth_left()));
        }
    });
    Ok(())
}

#[derive(Vantrel)]
enum Expr {
    Number(u8, #[vantrel(with = probe)] ()),
    Neg(Box<Expr>),
    Add(Box<Expr>, Box<Expr>),
}

#[derive(Vantrel)]
struct Tree {
    #[vantrel(with = probe)]
    probe: (),
    value: u8,
    children: Vec<Tree>,
}

#[derive(Vantrel)]
struct Node {
    #[vantrel(with = probe)]
    probe: (),
    value: u8,
    next: Option<Box<Node>>,
}

#[inline(never)]
fn measure<T: for<'a> Vantrel<'a>>(name: &str, bytes: &[u8]) {
    LOWEST.with(|lowest| lowest.set((usize::MAX, 0)));
    let start = 0u8;
    let start = &start as *const u8 as usize;
    let built = T::vantrel(&mut Unstructured::new(bytes).with_max_depth(LIMIT));
    let (lowest, left) = LOWEST.with(|lowest| lowest.get());
    let levels = (LIMIT - left) as usize;
    assert!(built.is_ok() && levels >= 1000, "{}: {} levels", name, levels);
    println!("{:<28} {:>5} bytes per level ({} levels)", name, (start - lowest) / levels, levels);
}

fn main() {
    const LEVELS: usize = 1000;
    // Neg, Neg, ..., then Number.
    let mut negations: Vec<u8> = (0..LEVELS).flat_map(|_| 0x7FFF_FFFFu32.to_le_bytes()).collect();
    negations.extend_from_slice(&[0; 5]);
    // Each tree has one child: its value, then a length prefix of 1 as wide
    // as the bytes left after the value need (built from the innermost out).
    let mut chain = vec![0u8, 0];
    for _ in 0..LEVELS {
        let mut width = 1;
        while (width + chain.len()) >> (8 * width) != 0 {
            width += 1;
        }
        let mut level = vec![0u8, 1];
        level.resize(1 + width, 0);
        level.extend_from_slice(&chain);
        chain = level;
    }
    // Each node a value and `Some`.
    let mut list: Vec<u8> = (0..LEVELS).flat_map(|_| [0, 1]).collect();
    list.extend_from_slice(&[0, 0]);
    std::thread::Builder::new()
        .stack_size(64 << 20)
        .spawn(move || {
            measure::<Expr>("Expr (Box)", &negations);
            measure::<Tree>("Tree (Vec)", &chain);
            measure::<Node>("Node (Option<Box<_>>)", &list);
        })
        .expect("spawn a thread")
        .join()
        .expect("the measuring thread finished");
}

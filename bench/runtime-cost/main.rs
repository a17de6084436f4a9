//! Builds recursive and flat types from fixed pseudo-random byte strings and
//! prints, per type and method, the nanoseconds per value (the fastest of
//! eight batches) and a checksum of what was built (values, errors and bytes
//! consumed), so that runs against two versions of the runtime can be
//! compared: equal checksums mean both did the same work.
//!
//! Written for `bench/runtime-cost/run.sh`, which compiles it against each
//! version and runs the two in turns.

use std::collections::BTreeMap;
use std::hint::black_box;
use std::time::Instant;

use vantrel::{Unstructured, Vantrel};

#[derive(Vantrel)]
pub enum Expr {
    Number(u8),
    Neg(Box<Expr>),
    Add(Box<Expr>, Box<Expr>),
}

#[derive(Vantrel)]
pub struct Tree {
    pub value: u16,
    pub children: Vec<Tree>,
}

#[derive(Vantrel)]
pub struct Node {
    pub value: u32,
    pub next: Option<Box<Node>>,
}

#[derive(Vantrel)]
pub struct Flat {
    pub id: u32,
    pub size: u64,
    pub on: bool,
    pub letter: char,
    pub pair: (i16, u8),
    pub lanes: [u16; 4],
    pub extra: Option<u8>,
    pub offset: i64,
}

#[derive(Vantrel)]
pub struct Record {
    pub id: u32,
    pub name: String,
    pub samples: Vec<u32>,
    pub tags: BTreeMap<u8, u16>,
}

fn inputs() -> Vec<Vec<u8>> {
    let mut state = 0x2545_F491_4F6C_DD1Du64;
    let mut next = move || {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        state
    };
    (0..256)
        .map(|_| {
            let len = 64 + (next() % 449) as usize;
            (0..len).map(|_| (next() >> 24) as u8).collect()
        })
        .collect()
}

/// Builds `T` from every input by one method; returns the checksum.
fn build_all<T: for<'a> Vantrel<'a>>(inputs: &[Vec<u8>], take_rest: bool) -> u64 {
    let mut sum = 0u64;
    for bytes in inputs {
        let (built, left) = if take_rest {
            (black_box(T::vantrel_take_rest(Unstructured::new(black_box(bytes)))).is_ok(), 0)
        } else {
            let mut u = Unstructured::new(black_box(bytes));
            (black_box(T::vantrel(&mut u)).is_ok(), u.len())
        };
        sum = sum.wrapping_mul(31).wrapping_add(left as u64 * 2 + built as u64);
    }
    sum
}

fn time<T: for<'a> Vantrel<'a>>(name: &str, inputs: &[Vec<u8>]) {
    for (method, take_rest) in [("vantrel", false), ("take_rest", true)] {
        // Enough repetitions for about 20 ms a batch.
        let start = Instant::now();
        let mut reps = 0u32;
        while start.elapsed().as_millis() < 20 {
            build_all::<T>(inputs, take_rest);
            reps += 1;
        }
        let mut fastest = f64::INFINITY;
        let mut checksum = 0;
        for _ in 0..8 {
            let start = Instant::now();
            for _ in 0..reps {
                checksum = build_all::<T>(inputs, take_rest);
            }
            let ns = start.elapsed().as_nanos() as f64 / f64::from(reps) / inputs.len() as f64;
            fastest = fastest.min(ns);
        }
        println!("{}:{} {:.1} {:x}", name, method, fastest, checksum);
    }
}

fn main() {
    let inputs = inputs();
    time::<Expr>("recursive:Expr(Box)", &inputs);
    time::<Tree>("recursive:Tree(Vec)", &inputs);
    time::<Node>("recursive:Node(Option<Box>)", &inputs);
    time::<Flat>("flat:Flat(8-fields)", &inputs);
    time::<Record>("flat:Record(String,Vec,BTreeMap)", &inputs);
    time::<Vec<u8>>("flat:Vec<u8>", &inputs);
    time::<(u64, u32, u16, u8)>("flat:(u64,u32,u16,u8)", &inputs);
}

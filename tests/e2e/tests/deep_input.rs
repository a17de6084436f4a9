//! A megabyte of bytes never overflows the stack: recursive types through
//! `Box`, `Rc`, `Arc`, `Option<Box<_>>` and the collections, built from
//! `0xFF`, `0x55`, zeros and pseudo-random bytes, either give a value or
//! fail with an error, on the main thread and on a thread of a 2 MiB stack
//! (the default of a spawned thread), in the build the tests run in (debug
//! by default). The nesting limit of the byte source is what stops them.
//!
//! This file has its own `main` (no test harness), so that it runs on the
//! main thread; it ends with the usual one-line summary.

// The types are built for how deep building them goes; their fields are never read.
#![allow(dead_code)]

use std::collections::{BTreeMap, BTreeSet, BinaryHeap, HashMap, HashSet, LinkedList, VecDeque};
use std::rc::Rc;
use std::sync::Arc;

use vantrel::unstructured::DEFAULT_MAX_DEPTH;
use vantrel::{Error, Unstructured, Vantrel};

#[derive(Vantrel, Debug)]
enum Expr {
    Number(u8),
    Neg(Box<Expr>),
    Add(Box<Expr>, Box<Expr>),
}

#[derive(Vantrel, Debug)]
enum Shared {
    Leaf(u8),
    Pair(Rc<Shared>, Rc<Shared>),
}

/// The first variant recurses, so zeros (which pick it) go deep.
#[derive(Vantrel, Debug)]
enum Chain {
    Link(Arc<Chain>),
    End,
}

#[derive(Vantrel, Debug)]
struct Node {
    value: u8,
    next: Option<Box<Node>>,
}

#[derive(Vantrel, Debug)]
struct Tree {
    value: u8,
    children: Vec<Tree>,
}

/// Recursion through every other collection.
#[derive(Vantrel, Debug, PartialEq, Eq, PartialOrd, Ord, Hash)]
enum Nest {
    Leaf(u8),
    Deque(VecDeque<Nest>),
    Map(BTreeMap<u8, Nest>),
    Set(BTreeSet<Nest>),
    List(LinkedList<Nest>),
    Boxed(Box<[Nest]>),
    Counted(Rc<[Nest]>),
    Shared(Arc<[Nest]>),
    Pair(u8, Box<(Nest, Option<Box<Nest>>)>),
}

#[derive(Vantrel, Debug)]
enum Bag {
    Leaf(u16),
    Map(HashMap<u8, Bag>),
    Nested(Vec<Option<Bag>>),
    Heap(BinaryHeap<Nest>),
    Hashed(HashSet<Nest>),
}

/// A value built from `bytes` by one of the two methods, reduced to what the
/// test checks: a value, or which error.
type Outcome = Result<(), Error>;

fn build<T: for<'a> Vantrel<'a>>(bytes: &[u8], take_rest: bool) -> Outcome {
    let value = if take_rest {
        T::vantrel_take_rest(Unstructured::new(bytes))
    } else {
        T::vantrel(&mut Unstructured::new(bytes))
    };
    value.map(drop)
}

struct Case {
    name: &'static str,
    build: fn(&[u8], bool) -> Outcome,
}

fn cases() -> Vec<Case> {
    vec![
        Case { name: "Expr (Box)", build: build::<Expr> },
        Case { name: "Shared (Rc)", build: build::<Shared> },
        Case { name: "Chain (Arc)", build: build::<Chain> },
        Case { name: "Node (Option<Box<_>>)", build: build::<Node> },
        Case { name: "Tree (Vec)", build: build::<Tree> },
        Case {
            name: "Nest (VecDeque, BTreeMap, BTreeSet, LinkedList, Box<[_]>, Rc<[_]>, Arc<[_]>, a tuple in a Box)",
            build: build::<Nest>,
        },
        Case { name: "Bag (HashMap, Vec<Option<_>>, BinaryHeap, HashSet)", build: build::<Bag> },
    ]
}

/// A megabyte of each kind of input.
fn inputs() -> Vec<(&'static str, Vec<u8>)> {
    const MEGABYTE: usize = 1 << 20;
    let mut state = 0x9E37_79B9_7F4A_7C15u64;
    let random = (0..MEGABYTE)
        .map(|_| {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            (state >> 24) as u8
        })
        .collect();
    vec![
        ("0xFF", vec![0xFF; MEGABYTE]),
        ("0x55", vec![0x55; MEGABYTE]),
        ("zeros", vec![0; MEGABYTE]),
        ("pseudo-random", random),
    ]
}

/// Every type from every input, both ways: each gives a value or stops with
/// `TooDeep` (the nesting limit) or `NotEnoughData` (the recursion guard on
/// an exhausted source). Returns the number of constructions checked.
fn every_type_from_every_input() -> usize {
    let inputs = inputs();
    let mut checked = 0;
    for case in cases() {
        let mut too_deep = 0;
        for (input, bytes) in &inputs {
            for take_rest in [false, true] {
                let outcome = (case.build)(bytes, take_rest);
                let method = if take_rest { "vantrel_take_rest" } else { "vantrel" };
                assert!(
                    matches!(outcome, Ok(()) | Err(Error::TooDeep) | Err(Error::NotEnoughData)),
                    "{} from {} by {}: {:?}",
                    case.name,
                    input,
                    method,
                    outcome
                );
                too_deep += usize::from(outcome == Err(Error::TooDeep));
                checked += 1;
            }
        }
        // Some input went as deep as the limit: the limit, not the bytes,
        // is what kept the stack.
        assert!(too_deep > 0, "{}: no input reached the nesting limit", case.name);
    }
    checked
}

/// The default limit lets exactly that many pointers through: a list of
/// `DEFAULT_MAX_DEPTH + 1` nodes holds that many boxes.
fn the_default_limit_is_exact() -> usize {
    let list = |nodes: u32| -> Vec<u8> {
        let mut bytes: Vec<u8> = (1..nodes).flat_map(|i| [i as u8, 1]).collect();
        bytes.extend_from_slice(&[0, 0]);
        bytes
    };
    let longest = list(DEFAULT_MAX_DEPTH + 1);
    assert!(Node::vantrel(&mut Unstructured::new(&longest)).is_ok());
    assert!(Node::vantrel_take_rest(Unstructured::new(&longest)).is_ok());
    let too_long = list(DEFAULT_MAX_DEPTH + 2);
    assert_eq!(Node::vantrel(&mut Unstructured::new(&too_long)).err(), Some(Error::TooDeep));
    assert_eq!(Node::vantrel_take_rest(Unstructured::new(&too_long)).err(), Some(Error::TooDeep));
    // A lower limit set on the source applies in its place.
    let limited = Unstructured::new(&longest).with_max_depth(3);
    assert_eq!(Node::vantrel(&mut limited.clone()).err(), Some(Error::TooDeep));
    assert!(Node::vantrel(&mut Unstructured::new(&list(4)).with_max_depth(3)).is_ok());
    4
}

fn run_all() -> usize {
    every_type_from_every_input() + the_default_limit_is_exact()
}

fn main() {
    let on_main = run_all();
    let on_small_stack = std::thread::Builder::new()
        .name("2 MiB stack".to_string())
        .stack_size(2 << 20)
        .spawn(run_all)
        .expect("spawn a thread")
        .join()
        .expect("the 2 MiB thread finished");
    let passed = on_main + on_small_stack;
    println!("deep input: every construction either built or failed, on the main thread and a 2 MiB thread");
    println!("test result: ok. {} passed; 0 failed; 0 ignored; 0 measured; 0 filtered out", passed);
}

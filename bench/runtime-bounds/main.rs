//! What the runtime's bounds are for, measured on one program built against
//! two runtimes (`run.sh`): one case per process, so that each peak of
//! memory is the case's own.
//!
//! - `size-hint`: `size_hint` of a derived 40-variant expression type (43
//!   recursive fields a level), starting at each depth from the deepest
//!   down while one call takes under a second: the first call on a fresh
//!   thread, and the median of 100 more (or of as many as a second holds);
//! - `sets BYTES`: `Vec<HashSet<()>>` by `vantrel_take_rest`, and
//!   `pages BYTES`: `Vec<Option<[u8; 4096]>>` by `vantrel` (a length, then
//!   that many elements), from that many pseudo-random bytes: the time and
//!   the peak resident memory of the process;
//! - `stack`: the stack one nesting level takes when 16 small derived
//!   structs stand between two pointers, by the method of
//!   `bench/runtime-cost/stack.rs`.

#![allow(dead_code)]

use std::cell::Cell;
use std::collections::HashSet;
use std::time::{Duration, Instant};

use vantrel::{Unstructured, Vantrel};

type B = Box<Ast>;

#[derive(Vantrel)]
enum Ast {
    Int(i64), Float(f64), Str(String), Bool(bool), Var(u16), Unit,
    Neg(B), Not(B), BitNot(B), Deref(B), Ref(B), Paren(B), Try(B), Await(B),
    Add(B, B), Sub(B, B), Mul(B, B), Div(B, B), Rem(B, B), And(B, B), Or(B, B), Xor(B, B),
    Shl(B, B), Shr(B, B), Eq(B, B), Ne(B, B), Lt(B, B), Le(B, B), Gt(B, B), Ge(B, B),
    Index(B, B), Field(B, u16), Call(B, Vec<Ast>), Tuple(Vec<Ast>), Array(Vec<Ast>),
    If(B, B, Option<B>), Let(u16, B, B), Cast(B, u8), Range(Option<B>, Option<B>), Block(Vec<Ast>),
}

fn size_hints() {
    // The guard's depth limit: below it, each level down costs the type's
    // fan-out once more when every call is computed.
    for depth in (0..6).rev() {
        let (first, hint) = std::thread::spawn(move || {
            let start = Instant::now();
            let hint = Ast::size_hint(depth);
            (start.elapsed(), hint)
        })
        .join()
        .unwrap();
        let mut again = Vec::new();
        let begun = Instant::now();
        while again.len() < 100 && begun.elapsed() < Duration::from_secs(1) {
            let start = Instant::now();
            std::hint::black_box(Ast::size_hint(std::hint::black_box(depth)));
            again.push(start.elapsed());
        }
        again.sort();
        println!(
            "size_hint({}) = {:?}: first {:.1} us, again {:.1} us (median of {})",
            depth,
            hint,
            first.as_secs_f64() * 1e6,
            again[again.len() / 2].as_secs_f64() * 1e6,
            again.len()
        );
        if first > Duration::from_secs(1) {
            break;
        }
    }
}

fn noise(len: usize) -> Vec<u8> {
    let mut state = 0x9E37_79B9_7F4A_7C15u64;
    (0..len)
        .map(|_| {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            state as u8
        })
        .collect()
}

fn peak_kib() -> u64 {
    let status = std::fs::read_to_string("/proc/self/status").unwrap_or_default();
    status
        .lines()
        .find(|line| line.starts_with("VmHWM:"))
        .and_then(|line| line.split_whitespace().nth(1))
        .and_then(|kib| kib.parse().ok())
        .unwrap_or(0)
}

fn linear<T: for<'a> Vantrel<'a>>(name: &str, len: usize, rest: bool, count: fn(&T) -> usize) {
    let bytes = noise(len);
    let start = Instant::now();
    let mut u = Unstructured::new(&bytes);
    let value = if rest { T::vantrel_take_rest(u) } else { T::vantrel(&mut u) }.expect("a value");
    let time = start.elapsed();
    println!(
        "{} from {} KB: {:.3} s, peak {} MiB, {} elements",
        name,
        len / 1000,
        time.as_secs_f64(),
        peak_kib() / 1024,
        count(&value)
    );
}

thread_local! {
    static LOWEST: Cell<(usize, u32)> = Cell::new((usize::MAX, 0));
}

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

macro_rules! chain {
    ($last:ident; $($name:ident => $next:ident),*) => {
        $(#[derive(Vantrel)] struct $name { tag: u8, inner: $next })*
    };
}
chain!(W16; W1 => W2, W2 => W3, W3 => W4, W4 => W5, W5 => W6, W6 => W7, W7 => W8, W8 => W9,
    W9 => W10, W10 => W11, W11 => W12, W12 => W13, W13 => W14, W14 => W15, W15 => W16);

#[derive(Vantrel)]
struct W16 {
    #[vantrel(with = probe)]
    probe: (),
    next: Option<Box<W1>>,
}

fn stack() {
    const LIMIT: u32 = 100_000;
    const LEVELS: usize = 1000;
    // Fifteen tags, then `Some`, a thousand times over; then `None`.
    let mut bytes: Vec<u8> = (0..LEVELS).flat_map(|_| [[0u8; 15].as_slice(), &[1]].concat()).collect();
    bytes.extend_from_slice(&[0; 16]);
    std::thread::Builder::new()
        .stack_size(256 << 20)
        .spawn(move || {
            LOWEST.with(|lowest| lowest.set((usize::MAX, 0)));
            let start = 0u8;
            let start = &start as *const u8 as usize;
            let built = W1::vantrel(&mut Unstructured::new(&bytes).with_max_depth(LIMIT));
            let (lowest, left) = LOWEST.with(|lowest| lowest.get());
            let levels = (LIMIT - left) as usize;
            assert!(built.is_ok() && levels >= LEVELS, "{} levels", levels);
            let per_level = (start - lowest) / levels;
            println!(
                "16 structs between two pointers: {} bytes per level, {} KiB at the default 256 levels",
                per_level,
                per_level * 256 / 1024
            );
        })
        .unwrap()
        .join()
        .unwrap();
}

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let bytes = || args.get(1).and_then(|n| n.parse().ok()).expect("a number of bytes");
    match args.first().map(String::as_str) {
        Some("size-hint") => size_hints(),
        Some("sets") => linear::<Vec<HashSet<()>>>("Vec<HashSet<()>>, take_rest,", bytes(), true, |v| v.iter().map(HashSet::len).sum()),
        Some("pages") => linear::<Vec<Option<[u8; 4096]>>>("Vec<Option<[u8; 4096]>>, vantrel,", bytes(), false, Vec::len),
        Some("stack") => stack(),
        _ => panic!("usage: runtime-bounds size-hint | sets BYTES | pages BYTES | stack"),
    }
}

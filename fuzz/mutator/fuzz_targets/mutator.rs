#![no_main]
//! The structural mutator never makes an input that gives no value, never
//! makes one longer than it may, repeats itself under a seed, and its own
//! code never panics: a fuzzer input is a type to mutate as, a seed, a
//! size limit and two inputs, which are mutated and crossed over.

use std::collections::BTreeMap;
use vantrel::check::{crossover_structure, mutate_structure};
use vantrel::{Unstructured, Vantrel};

#[derive(Debug, Vantrel)]
enum Expr {
    Num(i16),
    Var(String),
    Neg(Box<Expr>),
    Call(u8, Vec<Expr>),
    Bin(Box<Expr>, char, Box<Expr>),
}

#[derive(Debug, Vantrel)]
struct Record {
    id: u32,
    name: String,
    tags: Vec<(u8, bool)>,
    score: Option<f64>,
    body: Vec<Expr>,
    extra: BTreeMap<u16, Vec<u8>>,
    last: i8,
}

#[derive(Debug, Vantrel)]
enum Command {
    Push(u64),
    Pop,
    Store { key: String, value: Vec<u16> },
    Nested(Option<Box<Command>>),
}

/// A type whose construction panics on some values, as user code may.
#[derive(Debug)]
struct Touchy(#[allow(dead_code)] u16);

impl<'a> Vantrel<'a> for Touchy {
    fn vantrel(u: &mut Unstructured<'a>) -> vantrel::Result<Self> {
        let x = u16::vantrel(u)?;
        assert!(x % 97 != 5, "a construction that panics");
        Ok(Touchy(x))
    }
}

fn check<T: for<'a> Vantrel<'a>>(first: &[u8], second: &[u8], max_size: usize, seed: u32) {
    let fits = |out: &Option<Vec<u8>>, what: &str| {
        if let Some(out) = out {
            assert!(out.len() <= max_size, "{}: {} bytes of at most {}", what, out.len(), max_size);
            if let Err(e) = T::vantrel_take_rest(Unstructured::new(out)) {
                panic!("{} made {:?}, which gives no value: {}", what, out, e);
            }
        }
    };
    let mutated =
        mutate_structure::<T>(first, max_size, seed).unwrap_or_else(|p| panic!("the mutator panicked: {}", p));
    fits(&mutated, "the mutation");
    assert_eq!(mutate_structure::<T>(first, max_size, seed), Ok(mutated), "the same seed, another mutation");
    let crossed = crossover_structure::<T>(first, second, max_size, seed)
        .unwrap_or_else(|p| panic!("the crossover panicked: {}", p));
    fits(&crossed, "the crossover");
}

vantrel::fuzz_target!(source: |u| {
    let which: u8 = u.vantrel()?;
    let seed: u32 = u.vantrel()?;
    let max_size = usize::from(u.vantrel::<u16>()? % 2048);
    let first: Vec<u8> = u.vantrel()?;
    let second: &[u8] = u.bytes(u.len())?;
    match which % 6 {
        0 => check::<Record>(&first, second, max_size, seed),
        1 => check::<Vec<Command>>(&first, second, max_size, seed),
        2 => check::<Expr>(&first, second, max_size, seed),
        3 => check::<(u8, Vec<Touchy>, String)>(&first, second, max_size, seed),
        4 => check::<Vec<u8>>(&first, second, max_size, seed),
        _ => check::<(bool, [u32; 3], Vec<Vec<Option<char>>>)>(&first, second, max_size, seed),
    }
    Ok(())
});

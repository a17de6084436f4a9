//! Builds values of a few realistic types from fixed byte strings and prints
//! them: a small expression language (recursive through `Box` and `Vec`), a
//! service configuration with optional settings and maps, and a generic
//! container with a const parameter and custom bounds.

use std::collections::{BTreeMap, HashMap};
use std::fmt::Debug;
use std::num::NonZeroU8;
use std::time::Duration;

use vantrel::{Unstructured, Vantrel};

/// An identifier of one to eight lower-case letters.
#[derive(Vantrel, Debug, Clone, PartialEq, Eq, PartialOrd, Ord)]
pub struct Name(#[vantrel(with = identifier)] String);

fn identifier(u: &mut Unstructured<'_>) -> vantrel::Result<String> {
    const LETTERS: &[u8] = b"abcdefghijklmnopqrstuvwxyz";
    let len = u.int_in_range(1..=8u8)?;
    let mut name = String::new();
    for _ in 0..len {
        name.push(char::from(*u.choose(LETTERS)?));
    }
    Ok(name)
}

#[derive(Vantrel, Debug)]
pub enum UnaryOp {
    Neg,
    Not,
}

#[derive(Vantrel, Debug)]
pub enum BinaryOp {
    Add,
    Sub,
    Mul,
    Less,
}

/// An expression; the first variant is a leaf, so an exhausted source ends
/// the recursion with `Number(0)`.
#[derive(Vantrel, Debug)]
pub enum Expr {
    Number(i16),
    Variable(Name),
    Unary { op: UnaryOp, operand: Box<Expr> },
    Binary { op: BinaryOp, lhs: Box<Expr>, rhs: Box<Expr> },
    Call { function: Name, args: Vec<Expr> },
}

#[derive(Vantrel, Debug)]
pub enum Stmt {
    Let { name: Name, value: Expr },
    Print(Expr),
    While { condition: Expr, body: Vec<Stmt> },
}

/// A whole program: its statements take every byte that is left.
#[derive(Vantrel, Debug)]
pub struct Program {
    #[vantrel(value = 1)]
    pub version: u8,
    pub statements: Vec<Stmt>,
}

#[derive(Vantrel, Debug, Clone, Copy)]
pub enum Level {
    Error,
    Warn,
    Info,
    Debug,
}

/// A service configuration, borrowing its name from the input.
#[derive(Vantrel, Debug)]
pub struct Config<'a> {
    pub service: &'a str,
    pub port: u16,
    pub verbose: bool,
    pub level: Level,
    pub timeout: Option<Duration>,
    pub retries: Option<NonZeroU8>,
    pub limits: BTreeMap<Name, u32>,
    /// Filled at run time, never from the input.
    #[vantrel(default)]
    pub cache: HashMap<String, Vec<u8>>,
    #[vantrel(with = |u: &mut Unstructured<'_>| u.int_in_range(1..=64u16))]
    pub workers: u16,
}

/// Up to `N` fixed slots and an overflow list, ordered on demand.
#[derive(Vantrel, Debug)]
#[vantrel(bound = "T: vantrel::Vantrel<'vantrel> + Ord + Clone")]
pub struct Bounded<T, const N: usize = 3> {
    pub slots: [T; N],
    pub overflow: Vec<T>,
}

impl<T: Ord + Clone, const N: usize> Bounded<T, N> {
    fn sorted(&self) -> Vec<T> {
        let mut all: Vec<T> = self.slots.iter().chain(self.overflow.iter()).cloned().collect();
        all.sort();
        all
    }
}

fn show<'a, T: Vantrel<'a> + Debug>(title: &str, bytes: &'a [u8]) -> vantrel::Result<T> {
    let value = T::vantrel(&mut Unstructured::new(bytes))?;
    println!("{} from {:02x?}:\n{:#?}\n", title, bytes, value);
    Ok(value)
}

fn main() -> Result<(), vantrel::Error> {
    show::<Expr>("Expr", &[0x00, 0x00, 0x00, 0xd0, 0x09, 0x00, 0x00, 0x00, 0x60, 0x15, 0x02])?;
    show::<Expr>("Expr", b"\x00\x00\x00\x30\x03\x11\x22\x33\x44\x55\x66")?;
    show::<Stmt>("Stmt", b"\xff\xff\xff\xff\x00\x00\x00\x90\x02\x05\x07\x01\x00\x00\x00\x00\x00\x00\x60\x2a\x00")?;

    let source = b"\x00\x00\x00\x00\x03\x10\x20\x30\x00\x00\x00\x80\x07\x01\x00\x00\x00\x00\x00\x00\xa0\x00\x00\x00\x00\x00\x00\x00";
    let program = Program::vantrel_take_rest(Unstructured::new(source))?;
    println!("Program (taking the rest) from {:02x?}:\n{:#?}\n", &source[..], program);

    let config: Config = show(
        "Config",
        b"\x05edge1\x90\x1f\x01\x00\x00\x00\xc0\x01\x2c\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x03\x02\x04\x05\x06\xe8\x03\x00\x00\x20",
    )?;
    println!("  cache stays empty: {}, workers within 1..=64: {}\n", config.cache.is_empty(), config.workers);

    let bounded: Bounded<u16> = show("Bounded<u16>", &[9, 0, 3, 0, 7, 0, 2, 5, 0, 1, 0])?;
    println!("  sorted: {:?}\n", bounded.sorted());
    let names: Bounded<Name, 2> = show("Bounded<Name, 2>", b"\x02\x10\x20\x03\x30\x40\x50")?;
    println!("  sorted: {:?}\n", names.sorted());

    println!("size_hint(0): Expr {:?}, Config {:?}, Bounded<u16> {:?}", Expr::size_hint(0), Config::size_hint(0), Bounded::<u16>::size_hint(0));
    Ok(())
}

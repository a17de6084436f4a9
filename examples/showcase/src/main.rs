//! Builds values of a few realistic types from fixed byte strings and prints
//! them: a small expression language (recursive through `Box` and `Vec`), a
//! service configuration with optional settings and maps, and a generic
//! container with a const parameter and custom bounds.

use std::collections::{BTreeMap, HashMap};
use std::fmt::{self, Debug};
use std::num::NonZeroU8;
use std::time::Duration;

use vantrel::{Unstructured, Vantrel};

/// An identifier of one to eight lower-case letters: a length byte, then one
/// byte per letter (lower-case ASCII reads as itself).
#[derive(Debug, Clone, PartialEq, Eq, PartialOrd, Ord)]
pub struct Name(String);

impl<'a> Vantrel<'a> for Name {
    fn vantrel(u: &mut Unstructured<'a>) -> vantrel::Result<Self> {
        let len = u.int_in_range(1..=8u8)?;
        let mut name = String::new();
        for _ in 0..len {
            let byte = u8::vantrel(u)?;
            name.push(char::from(b'a' + byte.wrapping_sub(b'a') % 26));
        }
        Ok(Name(name))
    }

    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (1, Some(9))
    }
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
    Unary {
        op: UnaryOp,
        operand: Box<Expr>,
    },
    Binary {
        op: BinaryOp,
        lhs: Box<Expr>,
        rhs: Box<Expr>,
    },
    Call {
        function: Name,
        args: Vec<Expr>,
    },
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
        let mut all: Vec<T> = self
            .slots
            .iter()
            .chain(self.overflow.iter())
            .cloned()
            .collect();
        all.sort();
        all
    }
}

impl fmt::Display for Name {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(&self.0)
    }
}

impl fmt::Display for Expr {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Expr::Number(n) => write!(f, "{}", n),
            Expr::Variable(name) => write!(f, "{}", name),
            Expr::Unary {
                op: UnaryOp::Neg,
                operand,
            } => write!(f, "-{}", operand),
            Expr::Unary {
                op: UnaryOp::Not,
                operand,
            } => write!(f, "!{}", operand),
            Expr::Binary { op, lhs, rhs } => {
                let op = match op {
                    BinaryOp::Add => "+",
                    BinaryOp::Sub => "-",
                    BinaryOp::Mul => "*",
                    BinaryOp::Less => "<",
                };
                write!(f, "({} {} {})", lhs, op, rhs)
            }
            Expr::Call { function, args } => {
                let args: Vec<String> = args.iter().map(ToString::to_string).collect();
                write!(f, "{}({})", function, args.join(", "))
            }
        }
    }
}

impl fmt::Display for Stmt {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Stmt::Let { name, value } => write!(f, "let {} = {};", name, value),
            Stmt::Print(value) => write!(f, "print {};", value),
            Stmt::While { condition, body } => {
                write!(f, "while {} {{", condition)?;
                for statement in body {
                    write!(f, " {}", statement)?;
                }
                write!(f, " }}")
            }
        }
    }
}

/// Builds a `T` from `bytes` and prints it.
fn show<'a, T: Vantrel<'a> + Debug>(title: &str, bytes: &'a [u8]) -> vantrel::Result<T> {
    let value = T::vantrel(&mut Unstructured::new(bytes))?;
    println!("{} from {:02x?}:\n{:#?}\n", title, bytes, value);
    Ok(value)
}

// Selectors: the little-endian u32 that picks a variant, floor(x * count / 2^32).
const NUMBER: [u8; 4] = [0, 0, 0, 0x00];
const VARIABLE: [u8; 4] = [0, 0, 0, 0x40];
const UNARY: [u8; 4] = [0, 0, 0, 0x70];
const BINARY: [u8; 4] = [0, 0, 0, 0xa0];
const CALL: [u8; 4] = [0, 0, 0, 0xe0];

/// `2 * (y + 1)`
fn arithmetic() -> Vec<u8> {
    [
        &BINARY[..],
        &[0, 0, 0, 0x80],
        &NUMBER,
        &[2, 0],
        &BINARY,
        &[0, 0, 0, 0],
        &VARIABLE,
        b"\x00y",
        &NUMBER,
        &[1, 0],
    ]
    .concat()
}

/// `-f(x, 3)`
fn negated_call() -> Vec<u8> {
    [
        &UNARY[..],
        &[0, 0, 0, 0],
        &CALL,
        b"\x00f",
        &[2],
        &VARIABLE,
        b"\x00x",
        &NUMBER,
        &[3, 0],
    ]
    .concat()
}

/// `while (x < 10) { print x; }`
fn while_loop() -> Vec<u8> {
    let condition = [
        &BINARY[..],
        &[0, 0, 0, 0xff],
        &VARIABLE,
        b"\x00x",
        &NUMBER,
        &[10, 0],
    ]
    .concat();
    let body = [&[1][..], &[0, 0, 0, 0x80], &VARIABLE, b"\x00x"].concat();
    [&[0, 0, 0, 0xff][..], &condition, &body].concat()
}

fn main() -> Result<(), vantrel::Error> {
    let expr: Expr = show("Expr", &arithmetic())?;
    println!("  reads as: {}\n", expr);
    let expr: Expr = show("Expr", &negated_call())?;
    println!("  reads as: {}\n", expr);

    let source = [
        &[0, 0, 0, 0][..],
        b"\x00x",
        &arithmetic(),
        &[0, 0, 0, 0x80],
        &negated_call(),
        &while_loop(),
    ]
    .concat();
    let program = Program::vantrel_take_rest(Unstructured::new(&source))?;
    println!(
        "Program (vantrel_take_rest: the statements take every byte left) from {:02x?}:",
        source
    );
    for statement in &program.statements {
        println!("  {}", statement);
    }
    println!();
    let empty = Program::vantrel(&mut Unstructured::new(&[]))?;
    println!("Program from no bytes: {:?}\n", empty);

    let config: Config = show(
        "Config",
        b"\x05edge1\x90\x1f\x01\x00\x00\x00\xc0\x01\x2c\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x03\x02\x02api\xe8\x03\x00\x00\x01db\xfa\x00\x00\x00\x07",
    )?;
    println!(
        "  cache starts empty: {}, workers: {}\n",
        config.cache.is_empty(),
        config.workers
    );
    show::<Config>("Config", &[])?;

    let numbers: Bounded<u16> = show("Bounded<u16>", &[9, 0, 3, 0, 7, 0, 2, 5, 0, 1, 0])?;
    println!("  sorted: {:?}\n", numbers.sorted());
    let names: Bounded<Name, 2> = show("Bounded<Name, 2>", b"\x02zed\x00a\x01\x01mo")?;
    println!("  sorted: {:?}\n", names.sorted());

    println!(
        "size_hint(0): Expr {:?}, Stmt {:?}, Config {:?}, Bounded<u16> {:?}",
        Expr::size_hint(0),
        Stmt::size_hint(0),
        Config::size_hint(0),
        Bounded::<u16>::size_hint(0)
    );
    Ok(())
}

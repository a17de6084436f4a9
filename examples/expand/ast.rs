//! A small expression language whose syntax trees are built from bytes.
//!
//! `vantrel-expand --pretty examples/expand/ast.rs` prints what
//! `#[derive(Vantrel)]` writes for each type below.

use std::borrow::Cow;
use std::collections::BTreeMap;

use vantrel::Vantrel;

/// A name that borrows from the input when it can.
#[derive(Debug, Clone, Vantrel)]
pub struct Ident<'src> {
    pub text: Cow<'src, str>,
}

/// Binary operators, in order of precedence.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Vantrel)]
pub enum BinOp {
    Or,
    And,
    Eq = 10,
    Lt,
    Add = 20,
    Sub,
    Mul = 30,
    Div,
}

/// An expression; recursion goes through `Box` and `Vec`.
#[derive(Debug, Clone, Vantrel)]
pub enum Expr<'src> {
    Int(i64),
    Bool(bool),
    Var(Ident<'src>),
    Unary {
        negate: bool,
        operand: Box<Expr<'src>>,
    },
    Binary(BinOp, Box<Expr<'src>>, Box<Expr<'src>>),
    Call {
        callee: Ident<'src>,
        args: Vec<Expr<'src>>,
    },
    Let {
        name: Ident<'src>,
        value: Box<Expr<'src>>,
        body: Box<Expr<'src>>,
    },
}

/// Where a node came from in the source text.
#[derive(Debug, Clone, Copy, Default, Vantrel)]
pub struct Span {
    /// Offsets are kept small so that spans stay readable.
    #[vantrel(with = small_offset)]
    pub start: u32,
    #[vantrel(with = |u: &mut vantrel::Unstructured<'_>| Ok(u8::vantrel(u)? as u32))]
    pub len: u32,
}

fn small_offset(u: &mut vantrel::Unstructured<'_>) -> vantrel::Result<u32> {
    Ok(u32::from(u16::vantrel(u)?))
}

/// A node with its annotation. The bounds written here replace the derive's
/// own, so every type parameter is named: `T` keeps the `Clone` the type
/// declares.
#[derive(Debug, Clone, Vantrel)]
#[vantrel(bound = "A: vantrel::Vantrel<'vantrel>, T: vantrel::Vantrel<'vantrel> + Clone")]
pub struct Spanned<A, T: Clone = Span>
where
    T: core::fmt::Debug,
{
    pub node: A,
    pub span: T,
}

pub mod program {
    use super::*;

    /// A whole program: definitions by name, and the expression to run.
    #[derive(Debug, Vantrel)]
    pub struct Program<'src, const MAX_DEPTH: usize = 64> {
        pub definitions: BTreeMap<String, Spanned<Expr<'src>>>,
        pub main: Spanned<Expr<'src>>,
        /// Filled in later by the checker, never read from the bytes.
        #[vantrel(default)]
        pub diagnostics: Vec<String>,
        /// The language version a program is built for.
        #[vantrel(value = 2)]
        pub version: u8,
        pub source: &'src [u8],
    }
}

// Types derived by both derives: tests/derive.rs includes this file once in
// a module that takes `Vantrel` from vantrel_syn_derive and once in one that
// takes it from the runtime (vantrel_derive).

#[derive(Vantrel, Debug, PartialEq)]
pub struct Pair {
    pub a: u8,
    pub b: u16,
}

#[derive(Vantrel, Debug, PartialEq)]
pub struct Tuple(pub u8, pub bool, pub Vec<u8>);

#[derive(Vantrel, Debug, PartialEq)]
pub struct Unit;

#[derive(Vantrel, Debug, PartialEq)]
pub struct Empty {}

#[derive(Vantrel, Debug, PartialEq)]
pub enum Shape {
    Nothing,
    Point(i16, i16),
    Circle { radius: u8, filled: bool },
}

/// Explicit discriminants, of any expression, play no part in the choice.
#[derive(Vantrel, Debug, PartialEq)]
pub enum Level {
    Low = 10,
    High = { 1 + 1 },
}

/// Expressions in types and in a const parameter's default.
#[derive(Vantrel, Debug, PartialEq)]
pub struct Lengths<const N: usize = { 1 + 1 }> {
    pub fixed: [u8; { const TWO: usize = 2; TWO }],
    pub generic: [u8; N],
}

#[derive(Vantrel, Debug, PartialEq)]
pub enum Never {}

/// Lifetimes (bounded by `'vantrel`), a bounded type parameter with a
/// default, a const parameter and a where clause.
#[derive(Vantrel, Debug, PartialEq)]
pub struct Borrowed<'a, 'b: 'a, T: Clone = u8, const N: usize = 2>
where
    T: core::fmt::Debug,
{
    pub bytes: &'a [u8],
    pub text: &'b str,
    pub items: [T; N],
    pub tail: Vec<T>,
}

#[derive(Vantrel, Debug, PartialEq)]
pub enum Either<L, R> {
    Left(L),
    Right { value: R },
}

/// No `Vantrel` implementation: usable only where the default bound is
/// replaced.
#[derive(Debug, Default, PartialEq)]
pub struct Opaque(pub u8);

#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = "T: Default")]
pub struct Replaced<T> {
    #[vantrel(default)]
    pub t: T,
    pub n: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = "A: Default")]
#[vantrel[bound = "B: vantrel::Vantrel<'vantrel> + Copy",]]
pub struct TwoEntries<A, B> {
    #[vantrel(default)]
    pub a: A,
    pub b: B,
}

pub fn small(u: &mut vantrel::Unstructured) -> vantrel::Result<u8> {
    Ok(u.int_in_range(0..=9)?)
}

#[derive(Vantrel, Debug, PartialEq)]
pub struct Attributed {
    #[vantrel(default)]
    pub d: u32,
    #[vantrel(with = small)]
    pub w: u8,
    #[vantrel(with = |u: &mut vantrel::Unstructured| u.int_in_range(1..=6))]
    pub die: u8,
    /// Other attributes than the helper are left alone.
    #[vantrel(value = 7 + 1)]
    pub v: u16,
    pub rest: Vec<u8>,
}

/// The last field has an attribute: nothing takes the rest.
#[derive(Vantrel, Debug, PartialEq)]
pub struct LastDefault(pub Vec<u8>, #[vantrel(default)] pub Vec<u8>);

/// The hint of `with` is the type's size and no upper bound, whatever the
/// other fields' hints.
#[derive(Vantrel, Debug, PartialEq)]
pub struct Hinted {
    #[vantrel(with = small)]
    pub w: u8,
    #[vantrel(default)]
    pub d: u64,
    pub n: u16,
}

#[derive(Vantrel, Debug, PartialEq)]
pub enum Command {
    Stop,
    Write {
        #[vantrel(with = small)]
        port: u8,
        data: Vec<u8>,
    },
    Repeat(#[vantrel(value = 3)] u8, Box<Command>),
}

#[derive(Vantrel, Debug, PartialEq)]
pub enum Tree {
    Leaf(u8),
    Node(Box<Tree>, Box<Tree>),
}

/// Every value holds another: only the recursion guard ends a construction.
#[derive(Vantrel, Debug, PartialEq)]
pub struct Chain(pub u8, pub Box<Chain>);

/// Builds one more `Probe` inside itself, after a byte, and keeps what that
/// gave: how deep the recursion guard lets a construction go once the bytes
/// are gone.
#[derive(Vantrel, Debug, PartialEq)]
pub struct Probe {
    pub byte: u8,
    #[vantrel(with = probe_inner)]
    pub inner: Box<vantrel::Result<Probe>>,
}

pub fn probe_inner(u: &mut vantrel::Unstructured) -> vantrel::Result<Box<vantrel::Result<Probe>>> {
    Ok(Box::new(vantrel::Vantrel::vantrel(u)))
}

/// A name written as a raw identifier.
#[derive(Vantrel, Debug, PartialEq)]
pub struct r#Match {
    pub r#type: u8,
}

/// U+00B7 MIDDLE DOT continues an identifier but is no letter or digit; the
/// recursion counter is named after the type.
#[allow(non_camel_case_types)]
#[derive(Vantrel, Debug, PartialEq)]
pub struct a·b(pub u8);

#[derive(Vantrel, Clone, Copy)]
pub union Bits {
    pub raw: u32,
}

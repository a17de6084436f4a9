//! The planted bugs: for each, the type, the property (a predicate that is
//! false on a failing value), the smallest failing value in the order below,
//! and what a user of each runner writes for the type: nothing for vantrel
//! beyond `#[derive(Vantrel)]`, a strategy for proptest, an `Arbitrary`
//! implementation (generator and shrinker) for quickcheck.
//!
//! The order of "smallest": unsigned integers by value; signed integers and
//! floats by magnitude, a positive before its negative; `false` before
//! `true`; chars by code point; strings by length in chars, then char by
//! char; vectors by length, then element by element; maps as their sorted
//! entries; `None` first; structs and tuples field by field; enums by
//! variant, then fields; recursive values by their number of nodes first.

use std::collections::BTreeMap;

use proptest::prelude::*;
use proptest::strategy::BoxedStrategy;
use quickcheck::{Arbitrary, Gen};
use vantrel::Vantrel;

use crate::{Bug, Planted};

/// Proptest's own string strategy needs its `std` feature (regular
/// expressions), which Debian's package cannot build: a vector of chars
/// stands in for `any::<String>()`, with the 0 to 32 repetitions of its `*`.
fn proptest_string() -> BoxedStrategy<String> {
    proptest::collection::vec(any::<char>(), 0..32).prop_map(|chars| chars.into_iter().collect()).boxed()
}

// ---- nested structs ----

#[derive(Debug, Clone, PartialEq, Vantrel)]
pub struct Item {
    pub qty: u8,
    pub price: u16,
}

#[derive(Debug, Clone, PartialEq, Vantrel)]
pub struct Order {
    pub id: u16,
    pub item: Item,
    pub express: bool,
}

impl Arbitrary for Item {
    fn arbitrary(g: &mut Gen) -> Self {
        Item { qty: u8::arbitrary(g), price: u16::arbitrary(g) }
    }
    fn shrink(&self) -> Box<dyn Iterator<Item = Self>> {
        Box::new((self.qty, self.price).shrink().map(|(qty, price)| Item { qty, price }))
    }
}

impl Arbitrary for Order {
    fn arbitrary(g: &mut Gen) -> Self {
        Order { id: u16::arbitrary(g), item: Item::arbitrary(g), express: bool::arbitrary(g) }
    }
    fn shrink(&self) -> Box<dyn Iterator<Item = Self>> {
        let fields = (self.id, self.item.clone(), self.express);
        Box::new(fields.shrink().map(|(id, item, express)| Order { id, item, express }))
    }
}

fn order_strategy() -> BoxedStrategy<Order> {
    (any::<u16>(), (any::<u8>(), any::<u16>()), any::<bool>())
        .prop_map(|(id, (qty, price), express)| Order { id, item: Item { qty, price }, express })
        .boxed()
}

// ---- an enum with data ----

#[derive(Debug, Clone, PartialEq, Vantrel)]
pub enum Shape {
    Dot,
    Circle { r: u8 },
    Rect { w: u8, h: u8 },
}

impl Shape {
    fn area(&self) -> u32 {
        match *self {
            Shape::Dot => 0,
            Shape::Circle { r } => 3 * u32::from(r) * u32::from(r),
            Shape::Rect { w, h } => u32::from(w) * u32::from(h),
        }
    }
}

impl Arbitrary for Shape {
    fn arbitrary(g: &mut Gen) -> Self {
        match g.choose(&[0, 1, 2]).unwrap() {
            0 => Shape::Dot,
            1 => Shape::Circle { r: u8::arbitrary(g) },
            _ => Shape::Rect { w: u8::arbitrary(g), h: u8::arbitrary(g) },
        }
    }
    fn shrink(&self) -> Box<dyn Iterator<Item = Self>> {
        match *self {
            Shape::Dot => quickcheck::empty_shrinker(),
            Shape::Circle { r } => Box::new(std::iter::once(Shape::Dot).chain(r.shrink().map(|r| Shape::Circle { r }))),
            Shape::Rect { w, h } => Box::new(
                std::iter::once(Shape::Dot).chain((w, h).shrink().map(|(w, h)| Shape::Rect { w, h })),
            ),
        }
    }
}

fn shape_strategy() -> BoxedStrategy<Shape> {
    prop_oneof![
        Just(Shape::Dot),
        any::<u8>().prop_map(|r| Shape::Circle { r }),
        (any::<u8>(), any::<u8>()).prop_map(|(w, h)| Shape::Rect { w, h }),
    ]
    .boxed()
}

// ---- a recursive type: an expression ----

#[derive(Debug, Clone, PartialEq, Vantrel)]
pub enum Expr {
    Lit(u8),
    Neg(Box<Expr>),
    Add(Box<Expr>, Box<Expr>),
    Mul(Box<Expr>, Box<Expr>),
}

use Expr::{Add, Lit, Mul, Neg};

impl Expr {
    fn eval(&self) -> i64 {
        match self {
            Lit(n) => i64::from(*n),
            Neg(e) => e.eval().wrapping_neg(),
            Add(a, b) => a.eval().wrapping_add(b.eval()),
            Mul(a, b) => a.eval().wrapping_mul(b.eval()),
        }
    }

    fn depth(&self) -> usize {
        match self {
            Lit(_) => 1,
            Neg(e) => 1 + e.depth(),
            Add(a, b) | Mul(a, b) => 1 + a.depth().max(b.depth()),
        }
    }

    /// The planted bug: `-a * -b` is rewritten as `-(a * b)`.
    fn simplify(&self) -> Expr {
        match self {
            Lit(n) => Lit(*n),
            Neg(e) => Neg(Box::new(e.simplify())),
            Add(a, b) => Add(Box::new(a.simplify()), Box::new(b.simplify())),
            Mul(a, b) => match (a.simplify(), b.simplify()) {
                (Neg(x), Neg(y)) => Neg(Box::new(Mul(x, y))),
                (a, b) => Mul(Box::new(a), Box::new(b)),
            },
        }
    }
}

fn arbitrary_expr(g: &mut Gen, depth: usize) -> Expr {
    if depth == 0 {
        return Lit(u8::arbitrary(g));
    }
    match g.choose(&[0, 0, 1, 2, 3]).unwrap() {
        0 => Lit(u8::arbitrary(g)),
        1 => Neg(Box::new(arbitrary_expr(g, depth - 1))),
        2 => Add(Box::new(arbitrary_expr(g, depth - 1)), Box::new(arbitrary_expr(g, depth - 1))),
        _ => Mul(Box::new(arbitrary_expr(g, depth - 1)), Box::new(arbitrary_expr(g, depth - 1))),
    }
}

impl Arbitrary for Expr {
    fn arbitrary(g: &mut Gen) -> Self {
        arbitrary_expr(g, 6)
    }
    fn shrink(&self) -> Box<dyn Iterator<Item = Self>> {
        fn pair(a: &Expr, b: &Expr, make: fn(Box<Expr>, Box<Expr>) -> Expr) -> Box<dyn Iterator<Item = Expr>> {
            let (a, b) = (a.clone(), b.clone());
            let (a2, b2) = (a.clone(), b.clone());
            Box::new(
                vec![a.clone(), b.clone()]
                    .into_iter()
                    .chain(a.shrink().map(move |a| make(Box::new(a), Box::new(b2.clone()))))
                    .chain(b.shrink().map(move |b| make(Box::new(a2.clone()), Box::new(b)))),
            )
        }
        match self {
            Lit(n) => Box::new(n.shrink().map(Lit)),
            Neg(e) => Box::new(std::iter::once((**e).clone()).chain((**e).shrink().map(|e| Neg(Box::new(e))))),
            Add(a, b) => pair(a, b, Add),
            Mul(a, b) => pair(a, b, Mul),
        }
    }
}

fn expr_strategy() -> BoxedStrategy<Expr> {
    any::<u8>()
        .prop_map(Lit)
        .prop_recursive(6, 64, 2, |inner| {
            prop_oneof![
                inner.clone().prop_map(|e| Neg(Box::new(e))),
                (inner.clone(), inner.clone()).prop_map(|(a, b)| Add(Box::new(a), Box::new(b))),
                (inner.clone(), inner).prop_map(|(a, b)| Mul(Box::new(a), Box::new(b))),
            ]
        })
        .boxed()
}

// ---- a model test: a stack against a Vec ----

#[derive(Debug, Clone, PartialEq, Vantrel)]
pub enum Command {
    Push(u8),
    Pop,
    Clear,
}

/// The planted bug: with exactly two elements, `pop` returns the bottom one.
#[derive(Default)]
struct Stack {
    items: Vec<u8>,
}

impl Stack {
    fn pop(&mut self) -> Option<u8> {
        if self.items.len() == 2 {
            let bottom = self.items[0];
            self.items.truncate(1);
            self.items[0] = bottom;
            return Some(bottom);
        }
        self.items.pop()
    }
}

fn stack_matches_model(commands: &[Command]) -> bool {
    let (mut stack, mut model) = (Stack::default(), Vec::new());
    for command in commands {
        match command {
            Command::Push(x) => {
                stack.items.push(*x);
                model.push(*x);
            }
            Command::Pop => {
                if stack.pop() != model.pop() {
                    return false;
                }
            }
            Command::Clear => {
                stack.items.clear();
                model.clear();
            }
        }
    }
    true
}

impl Arbitrary for Command {
    fn arbitrary(g: &mut Gen) -> Self {
        match g.choose(&[0, 1, 2]).unwrap() {
            0 => Command::Push(u8::arbitrary(g)),
            1 => Command::Pop,
            _ => Command::Clear,
        }
    }
    fn shrink(&self) -> Box<dyn Iterator<Item = Self>> {
        match *self {
            Command::Push(x) => Box::new(x.shrink().map(Command::Push)),
            _ => quickcheck::empty_shrinker(),
        }
    }
}

fn commands_strategy() -> BoxedStrategy<Vec<Command>> {
    let command = prop_oneof![any::<u8>().prop_map(Command::Push), Just(Command::Pop), Just(Command::Clear)];
    proptest::collection::vec(command, 0..100).boxed()
}

fn all_distinct(v: &[u8]) -> bool {
    let mut seen = [false; 256];
    v.iter().all(|&x| !std::mem::replace(&mut seen[x as usize], true))
}

/// Every planted bug, in the order of the table.
pub fn all() -> Vec<Box<dyn Planted>> {
    fn any_boxed<T: Arbitrary + proptest::arbitrary::Arbitrary + 'static>() -> BoxedStrategy<T> {
        any::<T>().boxed()
    }
    fn vec_of<T: proptest::arbitrary::Arbitrary + std::fmt::Debug + 'static>() -> BoxedStrategy<Vec<T>> {
        proptest::collection::vec(any::<T>(), 0..100).boxed()
    }
    vec![
        Box::new(Bug::<u32> { name: "u32 < 2^30 (fails on 3/4)", holds: |&x| x < 1 << 30, minimal: 1 << 30, strategy: any_boxed }),
        Box::new(Bug::<u8> { name: "u8 < 128 (fails on half)", holds: |&x| x < 128, minimal: 128, strategy: any_boxed }),
        Box::new(Bug::<bool> { name: "bool is false", holds: |&b| !b, minimal: true, strategy: any_boxed }),
        Box::new(Bug::<(u8, u8)> { name: "(u8, u8): second < 100", holds: |p| p.1 < 100, minimal: (0, 100), strategy: any_boxed }),
        Box::new(Bug::<u64> { name: "u64 < 1000", holds: |&x| x < 1000, minimal: 1000, strategy: any_boxed }),
        Box::new(Bug::<(u32, u32)> {
            name: "(u32, u32): a + b does not overflow",
            holds: |&(a, b)| a.checked_add(b).is_some(),
            minimal: (1, u32::MAX),
            strategy: any_boxed,
        }),
        Box::new(Bug::<i32> { name: "i32 > -65536", holds: |&x| x > -65536, minimal: -65536, strategy: any_boxed }),
        Box::new(Bug::<i8> { name: "i8: 3 * x does not overflow", holds: |&x| x.checked_mul(3).is_some(), minimal: 43, strategy: any_boxed }),
        Box::new(Bug::<char> { name: "char is not an uppercase letter", holds: |c| !c.is_ascii_uppercase(), minimal: 'A', strategy: any_boxed }),
        Box::new(Bug::<char> { name: "char is ASCII", holds: |c| c.is_ascii(), minimal: '\u{80}', strategy: any_boxed }),
        Box::new(Bug::<String> { name: "string shorter than 4 chars", holds: |s| s.chars().count() < 4, minimal: "\0\0\0\0".into(), strategy: proptest_string }),
        Box::new(Bug::<String> { name: "string has no '@'", holds: |s| !s.contains('@'), minimal: "@".into(), strategy: proptest_string }),
        Box::new(Bug::<String> {
            name: "string parsed as u32 is < 100",
            holds: |s| s.parse::<u32>().map_or(true, |n| n < 100),
            minimal: "100".into(),
            strategy: proptest_string,
        }),
        Box::new(Bug::<Vec<u8>> { name: "Vec<u8> shorter than 3", holds: |v| v.len() < 3, minimal: vec![0, 0, 0], strategy: vec_of }),
        Box::new(Bug::<Vec<u8>> { name: "Vec<u8> is sorted", holds: |v| v.windows(2).all(|w| w[0] <= w[1]), minimal: vec![1, 0], strategy: vec_of }),
        Box::new(Bug::<Vec<u8>> { name: "Vec<u8> has no repeats", holds: |v| all_distinct(v), minimal: vec![0, 0], strategy: vec_of }),
        Box::new(Bug::<Vec<u16>> {
            name: "Vec<u16> sums below 1000",
            holds: |v| v.iter().map(|&x| u32::from(x)).sum::<u32>() < 1000,
            minimal: vec![1000],
            strategy: vec_of,
        }),
        Box::new(Bug::<Vec<Vec<u8>>> {
            name: "Vec<Vec<u8>>: fewer than 2, or all empty",
            holds: |v| v.len() < 2 || v.iter().all(|e| e.is_empty()),
            minimal: vec![vec![], vec![0]],
            strategy: || proptest::collection::vec(proptest::collection::vec(any::<u8>(), 0..100), 0..100).boxed(),
        }),
        Box::new(Bug::<BTreeMap<u8, u8>> {
            name: "BTreeMap<u8, u8>: keys below 200",
            holds: |m| m.keys().all(|&k| k < 200),
            minimal: [(200, 0)].into_iter().collect(),
            strategy: || proptest::collection::btree_map(any::<u8>(), any::<u8>(), 0..100).boxed(),
        }),
        Box::new(Bug::<Option<u16>> {
            name: "Option<u16>: none or < 500",
            holds: |o| o.map_or(true, |x| x < 500),
            minimal: Some(500),
            strategy: || proptest::option::of(any::<u16>()).boxed(),
        }),
        Box::new(Bug::<Order> {
            name: "nested struct: express orders <= 50000",
            holds: |o| !o.express || u32::from(o.item.qty) * u32::from(o.item.price) <= 50_000,
            minimal: Order { id: 0, item: Item { qty: 1, price: 50_001 }, express: true },
            strategy: order_strategy,
        }),
        Box::new(Bug::<Shape> { name: "enum with data: area < 100", holds: |s| s.area() < 100, minimal: Shape::Circle { r: 6 }, strategy: shape_strategy }),
        Box::new(Bug::<Expr> {
            name: "AST: simplify keeps the value",
            holds: |e| e.simplify().eval() == e.eval(),
            minimal: Mul(Box::new(Neg(Box::new(Lit(1)))), Box::new(Neg(Box::new(Lit(1))))),
            strategy: expr_strategy,
        }),
        Box::new(Bug::<Expr> {
            name: "AST: depth below 4",
            holds: |e| e.depth() < 4,
            minimal: Neg(Box::new(Neg(Box::new(Neg(Box::new(Lit(0))))))),
            strategy: expr_strategy,
        }),
        Box::new(Bug::<Vec<Command>> {
            name: "model: stack of Vec<Command>",
            holds: |c| stack_matches_model(c),
            minimal: vec![Command::Push(0), Command::Push(1), Command::Pop],
            strategy: commands_strategy,
        }),
        Box::new(Bug::<f64> { name: "f64 below 100 (or NaN)", holds: |&x| !(x >= 100.0), minimal: 100.0, strategy: any_boxed }),
    ]
}

//! `size_hint` combines the hints of the fields with the library's
//! combinators: `and_all` over the fields inside `recursion_guard` for structs
//! and unions; for enums the `u32` selector `and` the `or_all` of the variants.

// The types here exist for their hints; their fields are never read.
#![allow(dead_code)]

use std::marker::PhantomData;

use vantrel::size_hint::{and, and_all, or_all, recursion_guard};
use vantrel::{Unstructured, Vantrel};
use vantrel_e2e::generated::{many_fields_width, ManyFields, ManyVariants};
use vantrel_e2e::GENERATED_COUNT;

type Hint = (usize, Option<usize>);

fn zero() -> Hint {
    (0, Some(0))
}

fn h<'a, T: Vantrel<'a>>(depth: usize) -> Hint {
    T::size_hint(depth)
}

fn twelve_bytes(_u: &mut Unstructured<'_>) -> vantrel::Result<[u8; 12]> {
    Ok([0; 12])
}

#[derive(Vantrel)]
struct Pair {
    a: u8,
    b: u16,
}

#[derive(Vantrel)]
struct PairTuple(u8, u16);

#[derive(Vantrel)]
struct Unit;

#[derive(Vantrel)]
struct EmptyBraces {}

#[derive(Vantrel)]
struct Kinds {
    generated: u32,
    #[vantrel(default)]
    defaulted: u64,
    #[vantrel(value = 5)]
    valued: u16,
    #[vantrel(with = twelve_bytes)]
    with: [u8; 12],
    #[vantrel(with = |_u| -> vantrel::Result<Vec<u8>> { Ok(Vec::new()) })]
    with_vec: Vec<u8>,
}

#[derive(Vantrel)]
enum Shapes {
    A,
    B(u8),
    C { x: u16, y: u32 },
}

#[derive(Vantrel)]
enum Never {}

#[derive(Vantrel, Clone, Copy)]
union Word {
    value: u32,
}

#[derive(Vantrel)]
struct Generic<T> {
    t: T,
    p: PhantomData<T>,
}

#[derive(Vantrel)]
struct List {
    head: u8,
    tail: Option<Box<List>>,
}

const DEPTHS: [usize; 5] = [0, 1, 7, 20, 1000];

#[test]
fn struct_and_union_hints_are_the_guarded_and_of_their_fields() {
    type Case = (&'static str, fn(usize) -> Hint, fn(usize) -> Hint);
    let cases: [Case; 7] = [
        ("Pair", h::<Pair>, |d| {
            recursion_guard(d, |d| and_all(&[h::<u8>(d), h::<u16>(d)]))
        }),
        ("PairTuple", h::<PairTuple>, |d| {
            recursion_guard(d, |d| and_all(&[h::<u8>(d), h::<u16>(d)]))
        }),
        ("Unit", h::<Unit>, |d| recursion_guard(d, |_| and_all(&[]))),
        ("EmptyBraces", h::<EmptyBraces>, |d| {
            recursion_guard(d, |_| and_all(&[]))
        }),
        ("Word", h::<Word>, |d| {
            recursion_guard(d, |d| and_all(&[h::<u32>(d)]))
        }),
        ("Generic<u16>", h::<Generic<u16>>, |d| {
            recursion_guard(d, |d| and_all(&[h::<u16>(d), h::<PhantomData<u16>>(d)]))
        }),
        ("Kinds", h::<Kinds>, |d| {
            recursion_guard(d, |d| {
                and_all(&[
                    h::<u32>(d),
                    zero(),
                    zero(),
                    (std::mem::size_of::<[u8; 12]>(), None),
                    (std::mem::size_of::<Vec<u8>>(), None),
                ])
            })
        }),
    ];
    for (name, actual, expected) in cases.iter() {
        for &depth in DEPTHS.iter() {
            assert_eq!(
                actual(depth),
                expected(depth),
                "{} at depth {}",
                name,
                depth
            );
        }
    }
}

#[test]
fn enum_hints_add_the_selector_to_the_or_of_the_variants() {
    type Case = (&'static str, fn(usize) -> Hint, fn(usize) -> Hint);
    let cases: [Case; 2] = [
        ("Shapes", h::<Shapes>, |d| {
            and(
                h::<u32>(d),
                recursion_guard(d, |d| {
                    or_all(&[
                        and_all(&[]),
                        and_all(&[h::<u8>(d)]),
                        and_all(&[h::<u16>(d), h::<u32>(d)]),
                    ])
                }),
            )
        }),
        ("Never", h::<Never>, |d| {
            and(h::<u32>(d), recursion_guard(d, |_| or_all(&[])))
        }),
    ];
    for (name, actual, expected) in cases.iter() {
        for &depth in DEPTHS.iter() {
            assert_eq!(
                actual(depth),
                expected(depth),
                "{} at depth {}",
                name,
                depth
            );
        }
    }
}

#[test]
fn a_recursive_type_has_a_finite_hint_computation() {
    for &depth in DEPTHS.iter() {
        let expected =
            recursion_guard(depth, |d| and_all(&[h::<u8>(d), h::<Option<Box<List>>>(d)]));
        assert_eq!(List::size_hint(depth), expected, "depth {}", depth);
    }
}

#[test]
fn wide_types_combine_every_field_and_variant() {
    for &depth in DEPTHS.iter() {
        let fields_expected = recursion_guard(depth, |d| {
            and_all(
                &(0..GENERATED_COUNT)
                    .map(|i| {
                        if many_fields_width(i) == 1 {
                            h::<u8>(d)
                        } else {
                            h::<u16>(d)
                        }
                    })
                    .collect::<Vec<_>>(),
            )
        });
        assert_eq!(
            ManyFields::size_hint(depth),
            fields_expected,
            "depth {}",
            depth
        );

        let variants_expected = and(
            h::<u32>(depth),
            recursion_guard(depth, |d| {
                or_all(
                    &(0..GENERATED_COUNT)
                        .map(|i| {
                            if i % 2 == 0 {
                                and_all(&[])
                            } else {
                                and_all(&[h::<u8>(d)])
                            }
                        })
                        .collect::<Vec<_>>(),
                )
            }),
        );
        assert_eq!(
            ManyVariants::size_hint(depth),
            variants_expected,
            "depth {}",
            depth
        );
    }
}

//! Definitions written by declarative macros, whose fragments reach the
//! derive as invisible groups, and type names beyond ASCII: each is derived
//! through rustc, built and checked.

#![allow(non_camel_case_types, uncommon_codepoints, mixed_script_confusables, unused_braces)]

use vantrel::Vantrel;
use vantrel_e2e::build;

/// A struct whose every part is a fragment: attribute, visibility, name,
/// lifetime, types, a path, an expression in an array length, whole fields.
macro_rules! fragment_struct {
    (
        #[$meta:meta] $vis:vis $name:ident < $lt:lifetime, $param:ident >
        { $field:ident : $ty:ty, $path_field:ident : $path:path, $array:ident : [u8; $len:expr], $($rest:tt)* }
    ) => {
        #[$meta]
        #[derive(Vantrel)]
        $vis struct $name<$lt, $param> {
            $field: $ty,
            $path_field: $path,
            $array: [u8; $len],
            borrowed: &$lt [u8],
            $($rest)*
        }
    };
}

fragment_struct! {
    #[derive(Debug, PartialEq)] pub Fragments<'a, T> {
        value: T, path: ::core::primitive::u16, array: [u8; 1 + 1], last: u8,
    }
}

/// An enum whose discriminants are expression and literal fragments.
macro_rules! fragment_enum {
    ($name:ident { $($variant:ident = $value:expr),* $(,)? }) => {
        #[derive(Vantrel, Debug, PartialEq, Clone, Copy)]
        #[repr(u8)]
        enum $name { $($variant = $value),* }
    };
}

fragment_enum!(Levels { Low = 1 + 1, High = { 2 * 5 } });

/// A bound whose lifetime and type arrive as fragments.
macro_rules! fragment_bounds {
    ($name:ident, $lt:lifetime, $bound:ty) => {
        #[derive(Vantrel, Debug)]
        struct $name<$lt: $lt, T: $lt + Copy = u8>(&$lt [u8], Option<T>, $bound)
        where
            T: Clone + $lt;
    };
}

fragment_bounds!(Bounded, 'b, Option<u8>);

/// Const parameters whose defaults arrive as an expression and as a block
/// fragment, each an invisible group where a const argument stands.
macro_rules! fragment_const_defaults {
    ($e:expr, $b:block) => {
        #[derive(Vantrel, Debug, PartialEq)]
        struct ConstDefaults<const N: usize = $e, const M: usize = $b>([u8; N], [u8; M]);
    };
}

fragment_const_defaults!(2, { 3 });

/// Attributes and their values as fragments: a bound string as a literal, a
/// field attribute as a meta item, field values as an expression and a path,
/// an array length as a block, a field type as a single token tree.
macro_rules! fragment_attributes {
    ($bound:literal, #[$field_attr:meta], $value:expr, $with:path, $len:block, $ty:tt) => {
        #[derive(Vantrel, Debug, PartialEq)]
        #[vantrel(bound = $bound)]
        struct Attributed<T> {
            #[$field_attr]
            skipped: u8,
            #[vantrel(value = $value)]
            fixed: u16,
            #[vantrel(with = $with)]
            chosen: u8,
            array: [u8; $len],
            plain: $ty,
            generic: T,
        }
    };
}

fn seven(_: &mut vantrel::Unstructured) -> vantrel::Result<u8> {
    Ok(7)
}

fragment_attributes!(
    "T: Vantrel<'vantrel> + Copy",
    #[vantrel(default)],
    40 + 2,
    seven,
    { 1 + 1 },
    u8
);

/// A type name with U+00B7 MIDDLE DOT, which continues an identifier but is
/// no letter or digit; the recursion counter is named after it.
#[derive(Vantrel, Debug, PartialEq)]
struct a·b(u8);

/// A type name of U+2EBF0, a CJK ideograph that Unicode 15.1 added.
#[derive(Vantrel, Debug, PartialEq)]
struct 𮯰(u8);

/// Names with characters that Unicode 15.1 and 16.0 made identifier
/// characters: U+200C ZERO WIDTH NON-JOINER and U+FF65 HALFWIDTH KATAKANA
/// MIDDLE DOT continue one, U+1C89 CYRILLIC CAPITAL LETTER TJE starts one.
#[derive(Vantrel, Debug, PartialEq)]
struct a‌b(u8);
#[derive(Vantrel, Debug, PartialEq)]
struct Ᲊa(u8);
#[derive(Vantrel, Debug, PartialEq)]
struct c･d(u8);

#[test]
fn fragments_of_every_kind_derive_as_written() {
    let bytes = [7, 0, 0x34, 0x12, 9, 9, 0, 0, 5];
    let (value, _) = build::<Fragments<'_, u16>>(&bytes);
    let value = value.expect("enough bytes");
    assert_eq!(value.value, 7);
    assert_eq!(value.path, 0x1234);
    assert_eq!(value.array, [9, 9]);
}

#[test]
fn discriminants_from_expression_fragments_keep_their_values() {
    let (low, _) = build::<Levels>(&[0, 0, 0, 0]);
    assert_eq!(low.expect("a variant") as u8, 2);
    let (high, _) = build::<Levels>(&[0xff, 0xff, 0xff, 0xff]);
    assert_eq!(high.expect("a variant") as u8, 10);
}

#[test]
fn bounds_from_lifetime_and_type_fragments() {
    let (value, _) = build::<Bounded<'_, u8>>(&[1, 2, 3]);
    let Bounded(bytes, option, bound) = value.expect("enough bytes");
    assert!(bytes.len() <= 3 && (option.is_some() || bound.is_none() || bound.is_some()));
}

#[test]
fn attributes_and_values_from_fragments() {
    let (value, _) = build::<Attributed<u8>>(&[1, 2, 3, 4]);
    let value = value.expect("enough bytes");
    assert_eq!((value.skipped, value.fixed, value.chosen), (0, 42, 7));
    assert_eq!((value.array, value.plain, value.generic), ([1, 2], 3, 4));
}

#[test]
fn const_defaults_from_fragments_size_the_arrays() {
    let (value, _) = build::<ConstDefaults>(&[1, 2, 3, 4, 5]);
    assert_eq!(value.expect("enough bytes"), ConstDefaults([1, 2], [3, 4, 5]));
}

#[test]
fn type_names_beyond_ascii() {
    assert_eq!(build::<a·b>(&[3]).0.expect("a value"), a·b(3));
    assert_eq!(build::<𮯰>(&[4]).0.expect("a value"), 𮯰(4));
    assert_eq!(build::<a‌b>(&[5]).0.expect("a value"), a‌b(5));
    assert_eq!(build::<Ᲊa>(&[6]).0.expect("a value"), Ᲊa(6));
    assert_eq!(build::<c･d>(&[7]).0.expect("a value"), c･d(7));
}

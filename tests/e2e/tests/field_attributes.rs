//! `#[vantrel(default)]`, `#[vantrel(with = ...)]` and `#[vantrel(value = ...)]`
//! replace the construction of one field, in both construction methods; fields
//! without the helper attribute (other attributes and doc comments included)
//! keep the generated construction.

use vantrel::{Unstructured, Vantrel};
use vantrel_e2e::{build, build_take_rest};

/// A type with no `Vantrel` implementation: fields of it can only be built
/// through an attribute.
#[derive(Debug, Default, PartialEq, Clone, Copy)]
struct Opaque(u8);

fn double(u: &mut Unstructured<'_>) -> vantrel::Result<u16> {
    Ok(u16::from(u8::vantrel(u)?) * 2)
}

mod make {
    use vantrel::{Unstructured, Vantrel};

    pub(super) fn plus_one(u: &mut Unstructured<'_>) -> vantrel::Result<u8> {
        Ok(u8::vantrel(u)?.wrapping_add(1))
    }

    pub(super) fn opaque<'a>(u: &mut Unstructured<'a>) -> vantrel::Result<super::Opaque> {
        Ok(super::Opaque(u8::vantrel(u)? ^ 0xff))
    }
}

#[derive(Vantrel, Debug, PartialEq)]
struct Attributed {
    a: u8,
    #[vantrel(default)]
    d: u32,
    #[vantrel(with = double)]
    w: u16,
    #[vantrel(with = make::plus_one)]
    p: u8,
    #[vantrel(with = |u| make::plus_one(u).map(|x| x * 3))]
    c: u8,
    #[vantrel(value = 40 + 2)]
    v: u32,
    #[vantrel(value = String::from("fixed"))]
    s: String,
    /// Documented, with another attribute: still generated.
    #[allow(dead_code)]
    z: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
struct OpaqueFields(
    #[vantrel(default)] Opaque,
    #[vantrel(with = make::opaque)] Opaque,
    #[vantrel(with = |u: &mut Unstructured<'_>| make::opaque(u))] Opaque,
    #[vantrel(value = Opaque(7))] Opaque,
    u8,
);

#[derive(Vantrel, Debug, PartialEq)]
struct OtherDelimiters {
    #[vantrel[default]]
    a: u16,
    #[vantrel{value = 5}]
    b: u8,
    #[vantrel[with = double]]
    c: u16,
}

#[derive(Vantrel, Debug, PartialEq)]
struct DefaultIgnoresTheRest {
    #[vantrel(default, with = double)]
    a: u16,
    #[vantrel(default = 3)]
    b: u8,
    c: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
enum InVariants {
    Plain(#[vantrel(with = double)] u16, #[vantrel(value = 9)] u8, u8),
}

#[test]
fn attributes_replace_field_construction_in_both_methods() {
    let data = [1, 2, 3, 4, 5, 6];
    let expected = Attributed {
        a: 1,
        d: 0,
        w: 4,
        p: 4,
        c: 15,
        v: 42,
        s: "fixed".to_string(),
        z: 5,
    };
    let (value, left) = build::<Attributed>(&data);
    assert_eq!(value.unwrap(), expected);
    assert_eq!(left, 1);

    let z = u8::vantrel_take_rest(Unstructured::new(&data[4..])).unwrap();
    assert_eq!(
        build_take_rest::<Attributed>(&data).unwrap(),
        Attributed { z, ..expected }
    );
}

#[test]
fn attributed_fields_need_no_implementation_for_their_type() {
    let data = [0x0f, 0xf0, 0x33];
    let expected = OpaqueFields(Opaque(0), Opaque(0xf0), Opaque(0x0f), Opaque(7), 0x33);
    let (value, left) = build::<OpaqueFields>(&data);
    assert_eq!(value.unwrap(), expected);
    assert_eq!(left, 0);
    assert_eq!(build_take_rest::<OpaqueFields>(&data).unwrap(), expected);
}

#[test]
fn brackets_and_braces_delimit_the_attribute_as_well() {
    let data = [21, 22];
    let expected = OtherDelimiters { a: 0, b: 5, c: 42 };
    let (value, left) = build::<OtherDelimiters>(&data);
    assert_eq!(value.unwrap(), expected);
    assert_eq!(left, 1);
    assert_eq!(build_take_rest::<OtherDelimiters>(&data).unwrap(), expected);
}

#[test]
fn default_ignores_what_follows_it() {
    let (value, left) = build::<DefaultIgnoresTheRest>(&[8, 9]);
    assert_eq!(value.unwrap(), DefaultIgnoresTheRest { a: 0, b: 0, c: 8 });
    assert_eq!(left, 1);
}

#[test]
fn variant_fields_take_attributes_too() {
    let data = [0, 0, 0, 0, 10, 11];
    let (value, left) = build::<InVariants>(&data);
    assert_eq!(value.unwrap(), InVariants::Plain(20, 9, 11));
    assert_eq!(left, 0);
    assert_eq!(
        build_take_rest::<InVariants>(&data).unwrap(),
        InVariants::Plain(20, 9, 11)
    );
}

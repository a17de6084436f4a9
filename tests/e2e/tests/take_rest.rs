//! `vantrel_take_rest` hands the remaining bytes to the last field only when
//! that field has no helper attribute; every other field is read as in
//! `vantrel`. Expected values are built by calling the trait in the order the
//! derive must call it.

use vantrel::{Unstructured, Vantrel};
use vantrel_e2e::{build, build_take_rest};

fn read_u8(u: &mut Unstructured<'_>) -> vantrel::Result<u8> {
    u8::vantrel(u)
}

#[derive(Vantrel, Debug, PartialEq)]
struct Tail<'a> {
    a: u8,
    rest: &'a [u8],
}

#[derive(Vantrel, Debug, PartialEq)]
struct TailTuple<'a>(u8, &'a [u8]);

#[derive(Vantrel, Debug, PartialEq)]
struct Only<'a>(&'a [u8]);

#[derive(Vantrel, Debug, PartialEq)]
struct SliceFirst<'a> {
    a: &'a [u8],
    b: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
struct DefaultLast<'a> {
    a: &'a [u8],
    #[vantrel(default)]
    b: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
struct WithLast<'a> {
    a: &'a [u8],
    #[vantrel(with = read_u8)]
    b: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
struct ValueLast<'a>(&'a [u8], #[vantrel(value = 77)] u8);

#[derive(Vantrel, Debug, PartialEq)]
enum TailEnum<'a> {
    Pair(u8, &'a [u8]),
}

#[derive(Vantrel, Debug, PartialEq)]
enum TailVariants<'a> {
    Named {
        a: u8,
        rest: Vec<u8>,
    },
    Guarded {
        a: &'a [u8],
        #[vantrel(default)]
        b: u16,
    },
}

fn data() -> Vec<u8> {
    (1..=40).collect()
}

/// The slice as `vantrel` reads it after one `u8`, from the whole data.
fn slice_after_byte(data: &[u8]) -> (u8, &[u8]) {
    let mut u = Unstructured::new(data);
    let a = u8::vantrel(&mut u).unwrap();
    (a, <&[u8]>::vantrel(&mut u).unwrap())
}

/// The slice as `vantrel` reads it from the start, and the bytes left after it.
fn leading_slice(data: &[u8]) -> (&[u8], Unstructured<'_>) {
    let mut u = Unstructured::new(data);
    let a = <&[u8]>::vantrel(&mut u).unwrap();
    (a, u)
}

#[test]
fn the_fixture_tells_a_borrowed_slice_from_the_rest() {
    let data = data();
    assert_ne!(
        slice_after_byte(&data).1,
        &data[1..],
        "a borrowed slice must not take everything here"
    );
    assert_ne!(leading_slice(&data).0, &data[..]);
}

#[test]
fn a_last_field_without_attribute_takes_the_rest() {
    let data = data();
    assert_eq!(
        build_take_rest::<Tail>(&data).unwrap(),
        Tail {
            a: 1,
            rest: &data[1..]
        }
    );
    assert_eq!(
        build_take_rest::<TailTuple>(&data).unwrap(),
        TailTuple(1, &data[1..])
    );
    assert_eq!(build_take_rest::<Only>(&data).unwrap(), Only(&data[..]));

    let mut pair = vec![0, 0, 0, 0];
    pair.extend_from_slice(&data);
    assert_eq!(
        build_take_rest::<TailEnum>(&pair).unwrap(),
        TailEnum::Pair(1, &data[1..])
    );

    let mut named = vec![0, 0, 0, 0];
    named.extend_from_slice(&data);
    assert_eq!(
        build_take_rest::<TailVariants>(&named).unwrap(),
        TailVariants::Named {
            a: 1,
            rest: data[1..].to_vec()
        }
    );
}

#[test]
fn vantrel_never_takes_the_rest() {
    let data = data();
    let (a, rest) = slice_after_byte(&data);
    assert_eq!(build::<Tail>(&data).0.unwrap(), Tail { a, rest });
    assert_eq!(build::<TailTuple>(&data).0.unwrap(), TailTuple(a, rest));
    let (only, _) = leading_slice(&data);
    assert_eq!(build::<Only>(&data).0.unwrap(), Only(only));
}

#[test]
fn only_the_last_field_can_take_the_rest() {
    let data = data();
    let (a, u) = leading_slice(&data);
    let b = u8::vantrel_take_rest(u).unwrap();
    assert_eq!(
        build_take_rest::<SliceFirst>(&data).unwrap(),
        SliceFirst { a, b }
    );
}

#[test]
fn a_last_field_with_an_attribute_leaves_the_rest_alone() {
    let data = data();
    let (a, mut u) = leading_slice(&data);
    let b = read_u8(&mut u).unwrap();
    assert_eq!(
        build_take_rest::<DefaultLast>(&data).unwrap(),
        DefaultLast { a, b: 0 }
    );
    assert_eq!(
        build_take_rest::<WithLast>(&data).unwrap(),
        WithLast { a, b }
    );
    assert_eq!(
        build_take_rest::<ValueLast>(&data).unwrap(),
        ValueLast(a, 77)
    );

    let mut guarded = vec![0xff, 0xff, 0xff, 0xff];
    guarded.extend_from_slice(&data);
    assert_eq!(
        build_take_rest::<TailVariants>(&guarded).unwrap(),
        TailVariants::Guarded { a, b: 0 }
    );
}

//! Generic definitions: lifetimes (bounded by the added `'vantrel`), type
//! parameters with the default `Vantrel` bound or the bounds of
//! `#[vantrel(bound = "...")]`, const parameters, defaults and where clauses.

use std::fmt::Debug;
use std::marker::PhantomData;

use vantrel::{Unstructured, Vantrel};
use vantrel_e2e::{build, build_take_rest};

/// No `Vantrel` implementation: usable only where the default bound is replaced.
#[derive(Debug, Default, PartialEq, Clone, Copy)]
struct Opaque(u8);

#[derive(Vantrel, Debug, PartialEq)]
struct Borrowed<'a> {
    bytes: &'a [u8],
    text: &'a str,
}

#[derive(Vantrel, Debug, PartialEq)]
struct TwoLifetimes<'a, 'b: 'a> {
    short: &'a [u8],
    long: &'b [u8],
}

#[derive(Vantrel, Debug, PartialEq)]
struct Wrap<T> {
    tag: u8,
    inner: T,
}

#[derive(Vantrel, Debug, PartialEq)]
struct KeepsBounds<T: Clone + Debug, U>(T, U);

#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = "T: Default")]
struct Replaced<T> {
    #[vantrel(default)]
    t: T,
    n: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = "")]
struct Unbounded<T> {
    n: u8,
    #[vantrel(default)]
    p: PhantomData<T>,
}

#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = "A: Default")]
#[vantrel[bound = "B: vantrel::Vantrel<'vantrel> + Copy",]]
struct TwoEntries<A, B> {
    #[vantrel(default)]
    a: A,
    b: B,
}

#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = "T: Default + Copy, U: vantrel::Vantrel<'vantrel>")]
struct OneEntryTwoParams<T: Copy, U> {
    #[vantrel(default)]
    t: T,
    u: U,
}

/// An empty helper attribute on the type leaves the default bound in place.
#[derive(Vantrel, Debug, PartialEq)]
#[vantrel()]
struct EmptyContainerAttribute<T>(T);

/// Raw strings, a trailing comma, a bare name: `T` is left without bounds.
#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = r"T")]
#[allow(dead_code)]
struct BareName<T> {
    #[vantrel(value = PhantomData)]
    t: PhantomData<T>,
}

#[derive(Vantrel, Debug, PartialEq)]
#[vantrel(bound = r#"T: Default + Into<u16>"#)]
struct RawString<T> {
    #[vantrel(default)]
    t: T,
}

#[derive(Vantrel, Debug, PartialEq)]
struct Array<const N: usize> {
    items: [u8; N],
}

#[derive(Vantrel, Debug, PartialEq)]
struct Defaults<T = u8, const N: usize = 2> {
    t: T,
    a: [u16; N],
}

#[derive(Vantrel, Debug, PartialEq)]
struct Mixed<'a, T, const N: usize, U = u8>
where
    T: Copy,
    U: Default,
{
    s: &'a [u8],
    t: [T; N],
    u: U,
}

#[derive(Vantrel, Debug, PartialEq)]
enum Either<L, R> {
    Left(L),
    Right { r: R },
}

#[derive(Vantrel, Debug, PartialEq)]
enum Cow<'a, T: 'a> {
    Borrowed(&'a [u8]),
    Owned(Vec<T>),
}

/// Written without spaces, so that the definition's `<`, `,` and `>` are
/// joint to the punctuation after them; the header places them elsewhere.
#[derive(Vantrel, Debug, PartialEq)]
#[rustfmt::skip]
struct EmptyParameters<>;

#[derive(Vantrel, Debug, PartialEq)]
#[rustfmt::skip]
struct TrailingSeparators<'a,T:Copy+,>(&'a [u8], T)where T:Default,;

#[derive(Vantrel, Debug, PartialEq)]
#[rustfmt::skip]
struct ConstDefault<const N:usize=2>([u8; N]);

/// The values `vantrel` reads for `T` then `U` from `data`.
fn read2<'a, T: Vantrel<'a>, U: Vantrel<'a>>(data: &'a [u8]) -> (T, U) {
    let mut u = Unstructured::new(data);
    let t = T::vantrel(&mut u).unwrap();
    (t, U::vantrel(&mut u).unwrap())
}

fn data() -> Vec<u8> {
    (0..32).map(|i| i * 5 + 1).collect()
}

#[test]
fn lifetime_parameters_borrow_from_the_source() {
    let data = data();
    let (bytes, text) = read2::<&[u8], &str>(&data);
    assert_eq!(
        build::<Borrowed>(&data).0.unwrap(),
        Borrowed { bytes, text }
    );
    let (short, long) = read2::<&[u8], &[u8]>(&data);
    assert_eq!(
        build::<TwoLifetimes>(&data).0.unwrap(),
        TwoLifetimes { short, long }
    );
    let (e, short) = read2::<u32, &[u8]>(&data);
    assert_eq!(e, u32::from_le_bytes([1, 6, 11, 16]));
    assert_eq!(build::<Cow<u8>>(&data).0.unwrap(), Cow::Borrowed(short));
}

#[test]
fn type_parameters_get_the_default_bound() {
    let data = data();
    assert_eq!(
        build::<Wrap<u16>>(&data).0.unwrap(),
        Wrap {
            tag: 1,
            inner: u16::from_le_bytes([6, 11])
        }
    );
    assert_eq!(
        build::<Wrap<Wrap<u8>>>(&data).0.unwrap(),
        Wrap {
            tag: 1,
            inner: Wrap { tag: 6, inner: 11 }
        }
    );
    assert_eq!(
        build::<KeepsBounds<u8, (u8, u8)>>(&data).0.unwrap(),
        KeepsBounds(1, (6, 11))
    );
    let mut left = vec![0, 0, 0, 0];
    left.extend_from_slice(&data);
    assert_eq!(build::<Either<u8, u16>>(&left).0.unwrap(), Either::Left(1));
    let mut right = vec![0xff; 4];
    right.extend_from_slice(&data);
    assert_eq!(
        build_take_rest::<Either<u8, u16>>(&right).unwrap(),
        Either::Right {
            r: u16::from_le_bytes([1, 6])
        }
    );
}

#[test]
fn bound_entries_replace_the_default_bound() {
    let data = [4, 5, 6];
    assert_eq!(
        build::<Replaced<Opaque>>(&data).0.unwrap(),
        Replaced { t: Opaque(0), n: 4 }
    );
    assert_eq!(
        build::<Unbounded<Opaque>>(&data).0.unwrap(),
        Unbounded {
            n: 4,
            p: PhantomData
        }
    );
    assert_eq!(
        build::<TwoEntries<Opaque, u8>>(&data).0.unwrap(),
        TwoEntries { a: Opaque(0), b: 4 }
    );
    assert_eq!(
        build::<EmptyContainerAttribute<u16>>(&data).0.unwrap(),
        EmptyContainerAttribute(0x0504)
    );
    assert_eq!(
        build::<BareName<Opaque>>(&data),
        (Ok(BareName { t: PhantomData }), 3)
    );
    assert_eq!(build::<RawString<u8>>(&data).0.unwrap(), RawString { t: 0 });
    assert_eq!(
        build_take_rest::<OneEntryTwoParams<Opaque, u16>>(&data).unwrap(),
        OneEntryTwoParams {
            t: Opaque(0),
            u: u16::vantrel_take_rest(Unstructured::new(&data)).unwrap()
        }
    );
}

#[test]
fn const_parameters_and_defaults() {
    let data = data();
    let (items, left) = build::<Array<3>>(&data);
    assert_eq!(items.unwrap(), Array { items: [1, 6, 11] });
    assert_eq!(left, data.len() - 3);
    assert_eq!(build::<Array<0>>(&data).0.unwrap(), Array { items: [] });

    let d: Defaults = build::<Defaults>(&data).0.unwrap();
    assert_eq!(
        d,
        Defaults {
            t: 1,
            a: [u16::from_le_bytes([6, 11]), u16::from_le_bytes([16, 21])]
        }
    );
    let d: Defaults<u32, 1> = build::<Defaults<u32, 1>>(&data).0.unwrap();
    assert_eq!(
        d,
        Defaults {
            t: u32::from_le_bytes([1, 6, 11, 16]),
            a: [u16::from_le_bytes([21, 26])]
        }
    );
}

#[test]
fn punctuation_written_joint_in_the_generics() {
    let data = data();
    assert_eq!(build::<EmptyParameters>(&data).0.unwrap(), EmptyParameters);
    let (s, t) = read2::<&[u8], u8>(&data);
    assert_eq!(
        build::<TrailingSeparators<u8>>(&data).0.unwrap(),
        TrailingSeparators(s, t)
    );
    assert_eq!(build::<ConstDefault>(&data).0.unwrap(), ConstDefault([1, 6]));
}

#[test]
fn where_clauses_and_mixed_parameters() {
    let data = data();
    let mut u = Unstructured::new(&data);
    let s = <&[u8]>::vantrel(&mut u).unwrap();
    let t = <[u16; 2]>::vantrel(&mut u).unwrap();
    let last = u8::vantrel_take_rest(u).unwrap();
    assert_eq!(
        build_take_rest::<Mixed<u16, 2>>(&data).unwrap(),
        Mixed { s, t, u: last }
    );
}

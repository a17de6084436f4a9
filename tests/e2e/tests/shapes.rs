//! Struct, tuple, unit and union shapes: fields are read in declaration order,
//! and names copied from the input (raw identifiers included) keep working.

use vantrel::Vantrel;
use vantrel_e2e::generated::{many_fields_width, ManyFields};
use vantrel_e2e::{build, build_take_rest, GENERATED_COUNT};

#[derive(Vantrel, Debug, PartialEq)]
struct Named {
    z: u8,
    a: u16,
    m: u32,
}

#[derive(Vantrel, Debug, PartialEq)]
struct Tuple(u16, u8, u32);

#[derive(Vantrel, Debug, PartialEq)]
struct Unit;

#[derive(Vantrel, Debug, PartialEq)]
struct EmptyBraces {}

#[derive(Vantrel, Debug, PartialEq)]
struct EmptyTuple();

#[derive(Vantrel, Debug, PartialEq)]
struct Nested {
    head: Tuple,
    tail: Named,
}

#[derive(Vantrel, Clone, Copy)]
union Word {
    value: u32,
}

#[derive(Vantrel, Clone, Copy)]
union Wide<T: Copy> {
    inner: T,
}

#[allow(non_camel_case_types)]
#[derive(Vantrel, Debug, PartialEq)]
struct r#type {
    r#fn: u8,
    r#match: u16,
}

#[allow(non_camel_case_types)]
#[derive(Vantrel, Debug, PartialEq)]
enum r#loop {
    r#in(u8),
    out,
}

mod first {
    #[derive(vantrel::Vantrel, Debug, PartialEq)]
    pub struct Same(pub u8);
}

mod second {
    #[derive(vantrel::Vantrel, Debug, PartialEq)]
    pub struct Same(pub u16);
}

/// Fragments of a `macro_rules!` expansion reach the derive wrapped in
/// invisible groups.
macro_rules! wrapper {
    ($name:ident, $field:ident: $ty:ty, $($rest:tt)*) => {
        #[derive(Vantrel, Debug, PartialEq)]
        struct $name {
            $field: $ty,
            $($rest)*
        }
    };
}

wrapper!(FromMacro, head: Vec<u8>, tail: Option<u16>,);

const BYTES: [u8; 7] = [1, 2, 3, 4, 5, 6, 7];

#[test]
fn fields_are_read_in_declaration_order() {
    let (named, left) = build::<Named>(&BYTES);
    assert_eq!(
        named.unwrap(),
        Named {
            z: 1,
            a: 0x0302,
            m: 0x0706_0504
        }
    );
    assert_eq!(left, 0);

    let (tuple, left) = build::<Tuple>(&BYTES);
    assert_eq!(tuple.unwrap(), Tuple(0x0201, 3, 0x0706_0504));
    assert_eq!(left, 0);

    assert_eq!(
        build_take_rest::<Named>(&BYTES).unwrap(),
        Named {
            z: 1,
            a: 0x0302,
            m: 0x0706_0504
        }
    );
    assert_eq!(
        build_take_rest::<Tuple>(&BYTES).unwrap(),
        Tuple(0x0201, 3, 0x0706_0504)
    );
}

#[test]
fn nested_derived_types_continue_where_the_previous_field_stopped() {
    let data: Vec<u8> = (1..=14).collect();
    let (nested, left) = build::<Nested>(&data);
    assert_eq!(
        nested.unwrap(),
        Nested {
            head: Tuple(0x0201, 3, 0x0706_0504),
            tail: Named {
                z: 8,
                a: 0x0a09,
                m: 0x0e0d_0c0b
            },
        }
    );
    assert_eq!(left, 0);
}

#[test]
fn missing_bytes_count_as_zero() {
    let (named, left) = build::<Named>(&[9, 8]);
    assert_eq!(named.unwrap(), Named { z: 9, a: 8, m: 0 });
    assert_eq!(left, 0);
    assert_eq!(build::<Tuple>(&[]).0.unwrap(), Tuple(0, 0, 0));
}

#[test]
fn shapes_without_fields_read_nothing() {
    let (unit, left) = build::<Unit>(&BYTES);
    assert_eq!((unit.unwrap(), left), (Unit, BYTES.len()));
    let (braces, left) = build::<EmptyBraces>(&BYTES);
    assert_eq!((braces.unwrap(), left), (EmptyBraces {}, BYTES.len()));
    let (tuple, left) = build::<EmptyTuple>(&BYTES);
    assert_eq!((tuple.unwrap(), left), (EmptyTuple(), BYTES.len()));
    assert_eq!(build_take_rest::<Unit>(&BYTES).unwrap(), Unit);
    assert_eq!(build_take_rest::<EmptyBraces>(&[]).unwrap(), EmptyBraces {});
    assert_eq!(build_take_rest::<EmptyTuple>(&[]).unwrap(), EmptyTuple());
}

#[test]
fn single_field_unions_set_their_field() {
    let (word, left) = build::<Word>(&[0x78, 0x56, 0x34, 0x12, 0xff]);
    assert_eq!(unsafe { word.unwrap().value }, 0x1234_5678);
    assert_eq!(left, 1);
    let word = build_take_rest::<Word>(&[1, 0, 0, 0]).unwrap();
    assert_eq!(unsafe { word.value }, 1);

    let (wide, left) = build::<Wide<u16>>(&[0x34, 0x12]);
    assert_eq!(unsafe { wide.unwrap().inner }, 0x1234);
    assert_eq!(left, 0);
}

#[test]
fn raw_identifiers_name_types_fields_and_variants() {
    let (value, left) = build::<r#type>(&[1, 2, 3]);
    assert_eq!(
        value.unwrap(),
        r#type {
            r#fn: 1,
            r#match: 0x0302
        }
    );
    assert_eq!(left, 0);
    assert_eq!(
        build_take_rest::<r#type>(&[4]).unwrap(),
        r#type {
            r#fn: 4,
            r#match: 0
        }
    );

    assert_eq!(
        build::<r#loop>(&[0, 0, 0, 0, 7]).0.unwrap(),
        r#loop::r#in(7)
    );
    assert_eq!(build::<r#loop>(&[0xff; 4]).0.unwrap(), r#loop::out);
}

#[test]
fn a_struct_with_hundreds_of_fields_reads_each_in_order() {
    let total: usize = (0..GENERATED_COUNT).map(many_fields_width).sum();
    let data: Vec<u8> = (0..total).map(|j| (j * 7 + 3) as u8).collect();
    let mut expected = Vec::new();
    let mut offset = 0;
    for i in 0..GENERATED_COUNT {
        let value = match many_fields_width(i) {
            1 => u16::from(data[offset]),
            _ => u16::from_le_bytes([data[offset], data[offset + 1]]),
        };
        expected.push(value);
        offset += many_fields_width(i);
    }

    let (value, left) = build::<ManyFields>(&data);
    assert_eq!(value.unwrap().values(), expected);
    assert_eq!(left, 0);
    assert_eq!(
        build_take_rest::<ManyFields>(&data).unwrap().values(),
        expected
    );

    // Cut short: the fields past the end are zero.
    let (value, _) = build::<ManyFields>(&data[..10]);
    let values = value.unwrap().values();
    assert_eq!(&values[..7], &expected[..7]);
    assert!(values[7..].iter().all(|&v| v == 0), "{:?}", &values[7..]);
}

#[test]
fn derives_in_modules_functions_and_macro_expansions() {
    // Types of the same name in two modules keep separate implementations.
    assert_eq!(build::<first::Same>(&[1, 2]).0.unwrap(), first::Same(1));
    assert_eq!(
        build::<second::Same>(&[1, 2]).0.unwrap(),
        second::Same(0x0201)
    );

    #[derive(Vantrel, Debug, PartialEq)]
    struct Local {
        x: u8,
    }
    assert_eq!(build::<Local>(&[9]).0.unwrap(), Local { x: 9 });

    let data = [2, 7, 8, 1, 5, 6];
    let mut u = vantrel::Unstructured::new(&data);
    let head = Vec::<u8>::vantrel(&mut u).unwrap();
    let tail = Option::<u16>::vantrel(&mut u).unwrap();
    assert_eq!(
        build::<FromMacro>(&data).0.unwrap(),
        FromMacro { head, tail }
    );
}

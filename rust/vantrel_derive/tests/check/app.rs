//! Types whose derive inputs hold every kind of token the adapter carries:
//! raw and non-ASCII identifiers, lifetimes, literals of each kind, invisible
//! groups from macro fragments, and negative literals from another macro.
#![allow(dead_code, non_camel_case_types)]

use vantrel::{Unstructured, Vantrel};

input_maker::negative_literals!();

#[derive(Vantrel, Debug, PartialEq)]
struct r#match {
    r#type: u8,
    été: u8,
}

#[derive(Vantrel, Debug, PartialEq)]
struct Literals<'a> {
    #[vantrel(value = b"xy")]
    bytes: &'a [u8],
    #[vantrel(value = 'c')]
    ch: char,
    #[vantrel(value = r#"q"#)]
    raw: &'a str,
    #[vantrel(value = b'a' as u32 + 0x10 + 1_0u32)]
    sum: u32,
    #[vantrel(value = 1.5e1f32)]
    float: f32,
    tail: &'a [u8],
}

macro_rules! through_fragments {
    ($name:ident, $t:ty, $e:expr) => {
        #[derive(Vantrel, Debug, PartialEq)]
        struct $name<'b, T: 'b> {
            first: $t,
            #[vantrel(value = $e)]
            fixed: i64,
            rest: Option<T>,
            marker: std::marker::PhantomData<&'b ()>,
        }
    };
}
through_fragments!(Fragments, [u8; 2], -3 * 4);

mod inner {
    pub type Byte = u8;
}

macro_rules! with_crate_path {
    () => {
        #[derive(Vantrel, Debug, PartialEq)]
        struct CratePath {
            x: $crate::inner::Byte,
        }
    };
}
with_crate_path!();

fn main() {
    let negative = Negative::vantrel(&mut Unstructured::new(&[7])).unwrap();
    assert_eq!(
        negative,
        Negative {
            x: -1,
            y: -2.5,
            rest: 7
        }
    );

    let raw = r#match::vantrel(&mut Unstructured::new(&[1, 2])).unwrap();
    assert_eq!(
        raw,
        r#match {
            r#type: 1, été: 2
        }
    );

    let literals = Literals::vantrel_take_rest(Unstructured::new(&[5, 6])).unwrap();
    assert_eq!(
        literals,
        Literals {
            bytes: b"xy",
            ch: 'c',
            raw: "q",
            sum: 97 + 16 + 10,
            float: 15.0,
            tail: &[5, 6]
        }
    );

    let fragments = Fragments::<u8>::vantrel(&mut Unstructured::new(&[9, 8])).unwrap();
    assert_eq!(fragments.first, [9, 8]);
    assert_eq!(fragments.fixed, -12);
    assert_eq!(
        CratePath::vantrel(&mut Unstructured::new(&[4])).unwrap(),
        CratePath { x: 4 }
    );
    println!("every token kind crossed the bridge");
}

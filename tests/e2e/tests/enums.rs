//! Enum variant selection: one `u32` x is read first, and the variant at
//! position floor(x * count / 2^32) is built. Discriminants and attributes
//! written on variants do not take part.

use vantrel::{Error, Vantrel};
use vantrel_e2e::generated::ManyVariants;
use vantrel_e2e::{build, build_take_rest, selector, GENERATED_COUNT};

#[derive(Vantrel, Debug, PartialEq, Clone, Copy)]
enum One {
    Only,
}

#[derive(Vantrel, Debug, PartialEq, Clone, Copy)]
enum Two {
    A,
    B,
}

#[derive(Vantrel, Debug, PartialEq, Clone, Copy)]
enum Five {
    A,
    B,
    C,
    D,
    E,
}

#[derive(Vantrel, Debug, PartialEq, Clone, Copy)]
enum Seven {
    A,
    B,
    C,
    D,
    E,
    F,
    G,
}

#[derive(Vantrel, Debug, PartialEq)]
enum Shapes {
    A,
    B(u8),
    C { x: u8, y: u16 },
}

#[derive(Vantrel, Debug, PartialEq, Clone, Copy)]
#[repr(u8)]
enum Discriminants {
    A = 200,
    B = 0,
    C = 7,
}

#[derive(Vantrel, Debug, PartialEq, Clone, Copy)]
enum VariantAttributes {
    #[vantrel(default)]
    A,
    #[vantrel]
    B,
    #[vantrel(skip = "yes")]
    C,
}

#[derive(Vantrel, Debug)]
enum Never {}

impl Shapes {
    fn position(&self) -> usize {
        match self {
            Shapes::A => 0,
            Shapes::B(_) => 1,
            Shapes::C { .. } => 2,
        }
    }
}

/// The smallest x that selects position `k` of `count`: ceil(k * 2^32 / count).
fn first_selector(k: u64, count: u64) -> u32 {
    (((k << 32) + count - 1) / count) as u32
}

/// Every boundary of an enum with `count` variants: (x, expected position).
fn boundaries(count: u64) -> Vec<(u32, usize)> {
    let mut cases = vec![(0, 0), (u32::MAX, count as usize - 1)];
    for k in 1..count {
        let first = first_selector(k, count);
        cases.push((first - 1, k as usize - 1));
        cases.push((first, k as usize));
    }
    cases
}

fn position_of<T: for<'a> Vantrel<'a>>(x: u32, position: impl Fn(T) -> usize) -> (usize, usize) {
    let bytes = selector(x);
    let (value, left) = build::<T>(&bytes);
    let by_take_rest = position(build_take_rest::<T>(&bytes).unwrap());
    let by_vantrel = position(value.unwrap());
    assert_eq!(left, 0, "x = {}: the selector is one u32", x);
    (by_vantrel, by_take_rest)
}

#[test]
fn variant_is_chosen_by_multiply_and_shift_at_every_boundary() {
    type Check = (&'static str, u64, fn(u32) -> (usize, usize));
    let enums: [Check; 5] = [
        ("One", 1, |x| position_of(x, |v: One| v as usize)),
        ("Two", 2, |x| position_of(x, |v: Two| v as usize)),
        ("Shapes", 3, |x| position_of(x, |v: Shapes| v.position())),
        ("Five", 5, |x| position_of(x, |v: Five| v as usize)),
        ("Seven", 7, |x| position_of(x, |v: Seven| v as usize)),
    ];
    for (name, count, position) in enums.iter() {
        for (x, expected) in boundaries(*count) {
            assert_eq!(position(x), (expected, expected), "{} with x = {}", name, x);
        }
    }
}

#[test]
fn three_variants_split_at_the_stated_selectors() {
    let cases: [(u32, usize); 6] = [
        (0, 0),
        (1_431_655_765, 0),
        (1_431_655_766, 1),
        (2_863_311_530, 1),
        (2_863_311_531, 2),
        (u32::MAX, 2),
    ];
    for (x, expected) in cases.iter() {
        assert_eq!(
            position_of(*x, |v: Shapes| v.position()),
            (*expected, *expected),
            "x = {}",
            x
        );
    }
}

#[test]
fn the_chosen_variant_reads_its_fields_after_the_selector() {
    let mut data = selector(1_431_655_766).to_vec();
    data.extend_from_slice(&[9, 8, 7]);
    let (value, left) = build::<Shapes>(&data);
    assert_eq!(value.unwrap(), Shapes::B(9));
    assert_eq!(left, 2);

    let mut data = selector(u32::MAX).to_vec();
    data.extend_from_slice(&[9, 8, 7]);
    let (value, left) = build::<Shapes>(&data);
    assert_eq!(value.unwrap(), Shapes::C { x: 9, y: 0x0708 });
    assert_eq!(left, 0);
    assert_eq!(
        build_take_rest::<Shapes>(&data).unwrap(),
        Shapes::C { x: 9, y: 0x0708 }
    );

    // An empty source reads x = 0: the first variant.
    assert_eq!(build::<Shapes>(&[]).0.unwrap(), Shapes::A);
}

#[test]
fn discriminants_and_variant_attributes_change_nothing() {
    for (x, expected) in boundaries(3) {
        let plain = position_of(x, |v: Shapes| v.position());
        let by_discriminant = position_of(x, |v: Discriminants| match v {
            Discriminants::A => 0,
            Discriminants::B => 1,
            Discriminants::C => 2,
        });
        let by_attribute = position_of(x, |v: VariantAttributes| v as usize);
        assert_eq!(plain, (expected, expected), "x = {}", x);
        assert_eq!(by_discriminant, plain, "x = {}", x);
        assert_eq!(by_attribute, plain, "x = {}", x);
    }
}

#[test]
fn an_enum_without_variants_reads_a_u32_and_reports_an_empty_choice() {
    for data in [&[][..], &[1, 2, 3, 4, 5, 6][..], &[0xff; 4][..]].iter() {
        let (value, left) = build::<Never>(data);
        assert!(
            matches!(value, Err(Error::EmptyChoice)),
            "{:?} gave {:?}",
            data,
            value
        );
        assert_eq!(left, data.len().saturating_sub(4), "{:?}", data);
        let value = build_take_rest::<Never>(data);
        assert!(
            matches!(value, Err(Error::EmptyChoice)),
            "{:?} gave {:?}",
            data,
            value
        );
    }
}

#[test]
fn an_enum_with_hundreds_of_variants_selects_each_boundary() {
    let count = GENERATED_COUNT as u64;
    for (x, expected) in boundaries(count) {
        let mut data = selector(x).to_vec();
        data.push(0x5a);
        let (value, left) = build::<ManyVariants>(&data);
        let (position, payload) = value.unwrap().position();
        assert_eq!(position, expected, "x = {}", x);
        let wants_payload = expected % 2 == 1;
        assert_eq!(
            payload,
            if wants_payload { Some(0x5a) } else { None },
            "x = {}",
            x
        );
        assert_eq!(left, if wants_payload { 0 } else { 1 }, "x = {}", x);
        assert_eq!(
            build_take_rest::<ManyVariants>(&data).unwrap().position().0,
            expected,
            "x = {}",
            x
        );
    }
}

//! Values built by vantrel_syn_derive's implementations: what its types
//! build from given bytes, and that every type of tests/shared/types.rs
//! builds from the same bytes the same values (and errors, byte counts and
//! size hints) as the same type derived by vantrel_derive.

use std::fmt::Debug;

use vantrel::{Error, Unstructured, Vantrel};

mod by_syn {
    use vantrel_syn_derive::Vantrel;
    include!("shared/types.rs");
}

// Only the types that the comparison names are used from this one.
#[allow(dead_code)]
mod by_cpp {
    use vantrel::Vantrel;
    include!("shared/types.rs");
}

use by_syn::*;

fn build<'a, T: Vantrel<'a>>(bytes: &'a [u8]) -> vantrel::Result<T> {
    T::vantrel(&mut Unstructured::new(bytes))
}

fn build_take_rest<'a, T: Vantrel<'a>>(bytes: &'a [u8]) -> vantrel::Result<T> {
    T::vantrel_take_rest(Unstructured::new(bytes))
}

/// Byte strings that reach every variant and every read: empty, all zeros,
/// all ones, counting up, and pseudo-random ones of many lengths.
fn inputs() -> &'static [Vec<u8>] {
    let mut inputs = vec![
        vec![],
        vec![0; 4],
        vec![0; 64],
        vec![0xFF; 64],
        (0..=255).collect(),
    ];
    let mut state = 0x2545_F491_4F6C_DD1Du64;
    for length in 0..96 {
        let bytes = (0..length % 48)
            .map(|_| {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                state as u8
            })
            .collect();
        inputs.push(bytes);
    }
    Box::leak(inputs.into_boxed_slice())
}

/// `S` (vantrel_syn_derive's) and `C` (vantrel_derive's) agree on every
/// input: the value or error of both methods, the bytes `vantrel` leaves,
/// and the size hint at a few depths.
fn assert_same<S, C>(name: &str)
where
    S: Vantrel<'static> + Debug,
    C: Vantrel<'static> + Debug,
{
    for depth in 0..4 {
        assert_eq!(
            S::size_hint(depth),
            C::size_hint(depth),
            "{}: size_hint({})",
            name,
            depth
        );
    }
    for bytes in inputs() {
        assert_eq!(
            vantrel_of::<S>(bytes),
            vantrel_of::<C>(bytes),
            "{}::vantrel",
            name
        );
        let (by_syn, by_cpp) = (build_take_rest::<S>(bytes), build_take_rest::<C>(bytes));
        let (by_syn, by_cpp) = (format!("{:?}", by_syn), format!("{:?}", by_cpp));
        assert_eq!(by_syn, by_cpp, "{}::vantrel_take_rest of {:?}", name, bytes);
    }
}

/// What `T::vantrel` makes of `bytes`, printed, and how many bytes it leaves.
fn vantrel_of<T: Vantrel<'static> + Debug>(bytes: &'static [u8]) -> (&'static [u8], String, usize) {
    let mut u = Unstructured::new(bytes);
    let value = T::vantrel(&mut u);
    (bytes, format!("{:?}", value), u.len())
}

macro_rules! assert_all_same {
    ($([$($ty:tt)*]),* $(,)?) => {
        $(assert_same::<by_syn::$($ty)*, by_cpp::$($ty)*>(stringify!($($ty)*));)*
    };
}

#[test]
fn both_derives_build_the_same_values() {
    assert_all_same!(
        [Pair],
        [Tuple],
        [Unit],
        [Empty],
        [Shape],
        [Level],
        [Lengths],
        [Never],
        [Borrowed<'static, 'static, u16, 3>],
        [Borrowed<'static, 'static>],
        [Either<u8, Vec<u16>>],
        [Replaced<u32>],
        [TwoEntries<String, char>],
        [Attributed],
        [LastDefault],
        [Command],
        [Tree],
        [Chain],
        [Probe],
        [Hinted],
        [Match],
        [a·b],
    );
}

#[test]
fn fields_are_read_in_declaration_order() {
    let b = u16::from_le_bytes([2, 3]);
    assert_eq!(build::<Pair>(&[1, 2, 3, 4]), Ok(Pair { a: 1, b }));
    assert_eq!(build::<Tuple>(&[7, 1, 0]), Ok(Tuple(7, true, vec![])));
    assert_eq!(
        build_take_rest::<Tuple>(&[7, 1, 5, 6]),
        Ok(Tuple(7, true, vec![5, 6]))
    );
    assert_eq!(build::<Unit>(&[1, 2]), Ok(Unit));
    assert_eq!(build::<Empty>(&[]), Ok(Empty {}));
    assert_eq!(build::<Match>(&[9]), Ok(Match { r#type: 9 }));
    assert_eq!(build::<a·b>(&[8]), Ok(a·b(8)));
    let bits: Bits = build(&[1, 0, 0, 0]).unwrap();
    assert_eq!(unsafe { bits.raw }, 1);
}

#[test]
fn a_variant_is_chosen_by_the_position_of_a_u32_in_its_range() {
    // floor(x * 3 / 2^32): the first and last values of each third.
    let cases: [(u32, Shape); 4] = [
        (0, Shape::Nothing),
        (1_431_655_766, Shape::Point(0, 0)),
        (
            2_863_311_531,
            Shape::Circle {
                radius: 0,
                filled: false,
            },
        ),
        (
            u32::MAX,
            Shape::Circle {
                radius: 0,
                filled: false,
            },
        ),
    ];
    for (x, expected) in cases {
        assert_eq!(build::<Shape>(&x.to_le_bytes()), Ok(expected), "x = {}", x);
    }
    assert_eq!(
        build::<Shape>(&1_431_655_765u32.to_le_bytes()),
        Ok(Shape::Nothing)
    );
    // The discriminants (`Low = 10`, `High = 2`) play no part.
    assert_eq!(build::<Level>(&[0, 0, 0, 0]), Ok(Level::Low));
    assert_eq!(build::<Level>(&[0xFF; 4]), Ok(Level::High));
    assert_eq!(
        build::<Never>(&[1, 2, 3, 4]).unwrap_err(),
        Error::EmptyChoice
    );
}

#[test]
fn field_attributes_replace_the_fields_construction() {
    let bytes = [0xAA, 17, 40, 1, 2, 3];
    let value: Attributed = build_take_rest(&bytes).unwrap();
    assert_eq!(value.d, 0, "default");
    assert_eq!(
        value.w,
        small(&mut Unstructured::new(&bytes)).unwrap(),
        "with = a function path"
    );
    assert!(
        (1..=6).contains(&value.die),
        "with = a closure: {}",
        value.die
    );
    assert_eq!(value.v, 8, "value = an expression");
    assert_eq!(value.rest, bytes[2..], "the last field takes the rest");
    // A last field with an attribute: nothing takes the rest.
    let last_default: LastDefault = build_take_rest(&[0, 1, 2]).unwrap();
    assert!(last_default.1.is_empty());
    // `with` and `value` inside a variant.
    let x = 2_863_311_531u32.to_le_bytes();
    let repeat: Command = build(&[x[0], x[1], x[2], x[3], 0, 0, 0, 0]).unwrap();
    assert_eq!(repeat, Command::Repeat(3, Box::new(Command::Stop)));
    // The hints: `default` and `value` read nothing, `with` reads at least
    // the type's size, and no upper bound is known.
    assert_eq!(<Hinted as Vantrel>::size_hint(0), (1 + 2, None));
    assert_eq!(
        <LastDefault as Vantrel>::size_hint(0),
        <Vec<u8> as Vantrel>::size_hint(0)
    );
}

#[test]
fn a_container_bound_replaces_the_default_bound() {
    // `Opaque` does not implement `Vantrel`: only `T: Default` is asked.
    let value: Replaced<Opaque> = build(&[5]).unwrap();
    assert_eq!(value, Replaced { t: Opaque(0), n: 5 });
    let value: TwoEntries<Opaque, u8> = build(&[6]).unwrap();
    assert_eq!(value, TwoEntries { a: Opaque(0), b: 6 });
}

#[test]
fn generic_types_borrow_from_the_bytes() {
    let bytes: Vec<u8> = (0..64).collect();
    let value: Borrowed<u16, 3> = build(&bytes).unwrap();
    assert!(bytes.as_ptr_range().contains(&value.bytes.as_ptr()) || value.bytes.is_empty());
    let value: Either<u8, u8> = build(&[0, 0, 0, 0, 42]).unwrap();
    assert_eq!(value, Either::Left(42));
}

#[test]
fn the_recursion_guard_refuses_a_second_construction_on_empty_bytes() {
    // Every `Chain` holds another: once the bytes are gone, the next one is
    // refused, and the counter is back at zero for the next call.
    for _ in 0..3 {
        assert_eq!(build::<Chain>(&[]).unwrap_err(), Error::NotEnoughData);
        assert_eq!(
            build::<Chain>(&[1, 2, 3]).unwrap_err(),
            Error::NotEnoughData
        );
        assert_eq!(
            build_take_rest::<Chain>(&[1]).unwrap_err(),
            Error::NotEnoughData
        );
    }
    // The first construction on empty bytes runs; the one inside it is
    // refused.
    let probe = build::<Probe>(&[]).unwrap();
    assert_eq!((probe.byte, *probe.inner), (0, Err(Error::NotEnoughData)));
    let probe = build::<Probe>(&[7]).unwrap();
    let inner = probe.inner.unwrap();
    assert_eq!(
        (probe.byte, inner.byte, *inner.inner),
        (7, 0, Err(Error::NotEnoughData))
    );
    // A construction on empty bytes that does not recurse is not refused.
    assert_eq!(build::<Tree>(&[]), Ok(Tree::Leaf(0)));
    // Each thread has its own counter.
    std::thread::spawn(|| assert_eq!(build::<Tree>(&[]), Ok(Tree::Leaf(0))))
        .join()
        .unwrap();
}

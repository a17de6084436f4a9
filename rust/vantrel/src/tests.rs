//! The byte-to-value mapping of the standard types.

use std::borrow::Cow;
use std::cell::{Cell, RefCell};
use std::collections::{BTreeMap, BTreeSet, HashMap, HashSet, VecDeque};
use std::fmt::Debug;
use std::marker::PhantomData;
use std::num::{NonZeroI16, NonZeroI8, NonZeroU128, NonZeroU32, NonZeroU8, Wrapping};
use std::rc::Rc;
use std::sync::Arc;
use std::time::Duration;

use crate::{Error, Unstructured, Vantrel};

/// The value `vantrel` builds from `bytes` and the number of bytes it left.
fn read<'a, T: Vantrel<'a>>(bytes: &'a [u8]) -> (T, usize) {
    let mut u = Unstructured::new(bytes);
    let value = T::vantrel(&mut u).expect("the standard types never fail");
    (value, u.len())
}

fn take_rest<'a, T: Vantrel<'a>>(bytes: &'a [u8]) -> T {
    T::vantrel_take_rest(Unstructured::new(bytes)).expect("the standard types never fail")
}

fn assert_smallest<'a, T: Vantrel<'a> + PartialEq + Debug>(expected: T) {
    assert_eq!(read::<T>(&[]).0, expected, "vantrel of {}", std::any::type_name::<T>());
    assert_eq!(take_rest::<T>(&[]), expected, "vantrel_take_rest of {}", std::any::type_name::<T>());
}

#[test]
fn empty_input_gives_the_smallest_values() {
    assert_smallest(0u8);
    assert_smallest(0i128);
    assert_smallest(0usize);
    assert_smallest(0isize);
    assert_smallest(0.0f32);
    assert_smallest(0.0f64);
    assert_smallest(false);
    assert_smallest('\0');
    assert_smallest(());
    assert_smallest(NonZeroU8::new(1).unwrap());
    assert_smallest(NonZeroI16::new(1).unwrap());
    assert_smallest(Wrapping(0u16));
    assert_smallest(Duration::ZERO);
    assert_smallest(None::<u8>);
    assert_smallest(Ok::<u8, char>(0));
    assert_smallest(Box::new(0u32));
    assert_smallest(Rc::new(0u32));
    assert_smallest(Arc::new(0u32));
    assert_smallest(Cell::new(0u32));
    assert_smallest(RefCell::new(0u32));
    assert_smallest(PhantomData::<String>);
    assert_smallest(Cow::<str>::Owned(String::new()));
    assert_smallest((0u8, false, 0i64));
    assert_smallest([0u16; 3]);
    assert_smallest::<[u8; 0]>([]);
    assert_smallest::<&[u8]>(&[]);
    assert_smallest("");
    assert_smallest(String::new());
    assert_smallest(Vec::<u32>::new());
    assert_smallest(VecDeque::<u32>::new());
    assert_smallest(BTreeSet::<u32>::new());
    assert_smallest(HashSet::<u32>::new());
    assert_smallest(BTreeMap::<u8, u8>::new());
    assert_smallest(HashMap::<u8, u8>::new());
}

#[test]
fn numbers_are_little_endian_with_missing_bytes_zero() {
    let bytes = [0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09];
    assert_eq!(read::<u8>(&bytes), (0x01, 8));
    assert_eq!(read::<u16>(&bytes), (0x0201, 7));
    assert_eq!(read::<u32>(&bytes), (0x0403_0201, 5));
    assert_eq!(read::<u64>(&bytes), (0x0807_0605_0403_0201, 1));
    assert_eq!(read::<u128>(&bytes), (0x09_0807_0605_0403_0201, 0));
    assert_eq!(read::<i16>(&[0xFE, 0xFF]), (-2, 0));
    assert_eq!(read::<i32>(&[0xFF]), (0xFF, 0)); // the sign byte is missing, so zero
    assert_eq!(read::<u32>(&[0x01, 0x02, 0x03]), (0x03_0201, 0));
    assert_eq!(read::<usize>(&[0x10, 0x20]), (0x2010, 0));
    assert_eq!(read::<f32>(&1.5f32.to_bits().to_le_bytes()), (1.5, 0));
    assert_eq!(read::<f64>(&(-0.25f64).to_bits().to_le_bytes()), (-0.25, 0));
    assert!(read::<f32>(&[0xFF; 4]).0.is_nan());
    assert_eq!(read::<Wrapping<i8>>(&[0x80]), (Wrapping(i8::MIN), 0));
}

#[test]
fn small_types_map_every_input_onto_a_valid_value() {
    // bool: the lowest bit of one byte.
    for (byte, expected) in [(0u8, false), (1, true), (2, false), (0xFF, true)] {
        assert_eq!(read::<bool>(&[byte, 9]), (expected, 1), "bool from {}", byte);
    }
    // char: a u32 modulo 0x110000, surrogates replaced.
    let chars: &[(u32, char)] = &[
        (0x41, 'A'),
        (0x10_FFFF, '\u{10FFFF}'),
        (0x11_0041, 'A'),
        (0xD800, char::REPLACEMENT_CHARACTER),
        (0xDFFF, char::REPLACEMENT_CHARACTER),
        (0xE000, '\u{E000}'),
        (u32::MAX, '\u{FFFF}'),
    ];
    for &(code, expected) in chars {
        assert_eq!(read::<char>(&code.to_le_bytes()), (expected, 0), "char from {:#x}", code);
    }
    // Non-zero integers: zero becomes one, anything else stays.
    assert_eq!(read::<NonZeroU32>(&[0, 0, 0, 0]).0.get(), 1);
    assert_eq!(read::<NonZeroU32>(&[7, 0, 0, 0]).0.get(), 7);
    assert_eq!(read::<NonZeroI8>(&[0xFF]).0.get(), -1);
    assert_eq!(read::<NonZeroU128>(&[0; 16]), (NonZeroU128::new(1).unwrap(), 0));
    // Duration: seconds, then nanoseconds below one second.
    let mut bytes = 5u64.to_le_bytes().to_vec();
    bytes.extend_from_slice(&1_000_000_007u32.to_le_bytes());
    assert_eq!(read::<Duration>(&bytes), (Duration::new(5, 7), 0));
    let all_ones = [0xFF; 12];
    assert_eq!(read::<Duration>(&all_ones).0, Duration::new(u64::MAX, u32::MAX % 1_000_000_000));
}

#[test]
fn option_and_result_pick_their_variant_with_one_bool() {
    assert_eq!(read::<Option<u16>>(&[0, 1, 2]), (None, 2));
    assert_eq!(read::<Option<u16>>(&[1, 1, 2]), (Some(0x0201), 0));
    assert_eq!(read::<Option<u16>>(&[3]), (Some(0), 0));
    assert_eq!(read::<Result<u8, u16>>(&[0, 1, 2]), (Ok(1), 1));
    assert_eq!(read::<Result<u8, u16>>(&[1, 1, 2]), (Err(0x0201), 0));
    assert_eq!(take_rest::<Option<Vec<u8>>>(&[1, 7, 8]), Some(vec![7, 8]));
    assert_eq!(take_rest::<Result<u8, String>>(&[1, b'o', b'k']), Err("ok".to_string()));
}

#[test]
fn compound_values_read_their_parts_in_order() {
    let bytes = [1, 2, 3, 4, 5, 6, 7];
    assert_eq!(read::<(u8, u16, u32)>(&bytes), ((1, 0x0302, 0x0706_0504), 0));
    assert_eq!(read::<[u16; 3]>(&bytes), ([0x0201, 0x0403, 0x0605], 1));
    assert_eq!(read::<(bool,)>(&bytes), ((true,), 6));
    assert_eq!(read::<[Box<u8>; 2]>(&bytes), ([Box::new(1), Box::new(2)], 5));
    type Twelve = (u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8);
    let twelve: Twelve = read(&[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]).0;
    assert_eq!((twelve.0, twelve.11), (1, 12));
    // A non-Copy, non-Default element type.
    let strings: [String; 2] = take_rest(&[1, b'a', b'b', b'c']);
    assert_eq!(strings, ["a".to_string(), "bc".to_string()]);
    assert_eq!(read::<Cow<'_, str>>(&[2, b'h', b'i']).0, Cow::<str>::Owned("hi".into()));
}

#[test]
fn take_rest_consumes_everything_left() {
    let bytes = [3, 1, 2, 3, 4, 5];
    assert_eq!(take_rest::<&[u8]>(&bytes), &bytes[..]);
    assert_eq!(take_rest::<Vec<u8>>(&bytes), bytes.to_vec());
    assert_eq!(take_rest::<VecDeque<u8>>(&bytes), bytes.iter().copied().collect::<VecDeque<_>>());
    assert_eq!(take_rest::<Vec<u16>>(&bytes), [0x0103, 0x0302, 0x0504]);
    assert_eq!(take_rest::<Vec<u32>>(&[1, 0, 0, 0, 2]), [1, 2]); // the short last element
    assert_eq!(take_rest::<BTreeSet<u8>>(&[5, 3, 5, 1]), [1, 3, 5].into_iter().collect::<BTreeSet<_>>());
    assert_eq!(take_rest::<HashSet<u8>>(&[5, 3, 5]), [3, 5].into_iter().collect::<HashSet<_>>());
    assert_eq!(take_rest::<BTreeMap<u8, u8>>(&[1, 10, 2, 20, 1, 11]), [(1, 11), (2, 20)].into_iter().collect());
    assert_eq!(take_rest::<HashMap<u8, u8>>(&[1, 10, 2]), [(1, 10), (2, 0)].into_iter().collect());
    assert_eq!(take_rest::<String>(b"hello"), "hello");
    assert_eq!(take_rest::<&str>(b"ok\xFFmore"), "ok");
    assert_eq!(take_rest::<(u8, Vec<u8>)>(&bytes), (3, vec![1, 2, 3, 4, 5]));
    assert_eq!(take_rest::<[&[u8]; 2]>(&[1, 9, 8, 7]), [&[9][..], &[8, 7][..]]);
    assert_eq!(take_rest::<Box<Vec<u8>>>(&bytes), Box::new(bytes.to_vec()));
    // Elements that consume nothing end the collection instead of looping.
    assert_eq!(take_rest::<Vec<()>>(&bytes), [()]);
    assert_eq!(take_rest::<Vec<PhantomData<u8>>>(&bytes).len(), 1);
}

#[test]
fn collections_take_their_length_from_a_prefix() {
    // Prefix 2 (one byte, since at most 6 u8 fit), then two bytes.
    let bytes = [2, 10, 20, 30, 40, 50];
    assert_eq!(read::<Vec<u8>>(&bytes), (vec![10, 20], 3));
    assert_eq!(read::<&[u8]>(&bytes), (&[10, 20][..], 3));
    assert_eq!(read::<String>(&[2, b'a', b'b', b'c']), ("ab".to_string(), 1));
    // The length is reduced modulo one more than what the bytes after the
    // prefix back: five bytes back five u8 or two u16.
    assert_eq!(read::<Vec<u8>>(&[9, 1, 2, 3, 4, 5]), (vec![1, 2, 3], 2));
    assert_eq!(read::<Vec<u16>>(&[5, 1, 2, 3, 4, 5]), (vec![0x0201, 0x0403], 1));
    assert_eq!(read::<Vec<u16>>(&[9, 1, 2, 3, 4, 5]), (vec![], 5));
    // Too few bytes for one element: empty, nothing consumed.
    assert_eq!(read::<Vec<u64>>(&[5, 5, 5]), (vec![], 3));
    // Maps read (key, value) pairs; a repeated key keeps its last value.
    assert_eq!(read::<BTreeMap<u8, u8>>(&[2, 1, 10, 1, 11, 99]), ([(1, 11)].into_iter().collect(), 1));
    // A str takes the bytes of its length and keeps the valid UTF-8 prefix.
    assert_eq!(read::<&str>(&[3, b'a', 0xC3, b'b', b'c']), ("a", 1));
    assert_eq!(read::<&str>(&[2, 0xC3, 0xA9]), ("\u{e9}", 0));
}

#[test]
fn size_hints_bound_what_one_value_reads() {
    type Hint = (usize, Option<usize>);
    use crate::size_hint::MAX_DEPTH;
    let cases: &[(&str, Hint, Hint)] = &[
        ("u8", <u8>::size_hint(0), (1, Some(1))),
        ("i128", <i128>::size_hint(0), (16, Some(16))),
        ("f64", <f64>::size_hint(0), (8, Some(8))),
        ("bool", <bool>::size_hint(0), (1, Some(1))),
        ("char", <char>::size_hint(0), (4, Some(4))),
        ("()", <()>::size_hint(0), (0, Some(0))),
        ("Duration", <Duration>::size_hint(0), (12, Some(12))),
        ("Option<u32>", <Option<u32>>::size_hint(0), (1, Some(5))),
        ("Result<u8, u64>", <Result<u8, u64>>::size_hint(0), (2, Some(9))),
        ("Option<String>", <Option<String>>::size_hint(0), (1, None)),
        ("(u8, u16, bool)", <(u8, u16, bool)>::size_hint(0), (4, Some(4))),
        ("[u32; 5]", <[u32; 5]>::size_hint(0), (20, Some(20))),
        ("[String; 2]", <[String; 2]>::size_hint(0), (0, None)),
        ("[(); usize::MAX]", <[(); usize::MAX]>::size_hint(0), (0, Some(0))),
        ("Rc<NonZeroU32>", <Rc<NonZeroU32>>::size_hint(0), (4, Some(4))),
        ("Vec<u8>", <Vec<u8>>::size_hint(0), (0, None)),
        ("&str", <&str>::size_hint(0), (0, None)),
        ("PhantomData", <PhantomData<u64>>::size_hint(0), (0, Some(0))),
        ("Cow<str>", <Cow<'_, str>>::size_hint(0), (0, None)),
        ("u8 at the depth limit", <u8>::size_hint(MAX_DEPTH), (1, Some(1))),
    ];
    for (name, hint, expected) in cases {
        assert_eq!(hint, expected, "size_hint of {}", name);
    }
    // Whatever the bytes, a value never reads more than its upper bound nor,
    // given enough bytes, less than its lower bound.
    let bytes = [0xA5u8; 64];
    let exact: &[(&str, Hint, usize)] = &[
        ("(u8, u16, bool)", <(u8, u16, bool)>::size_hint(0), 64 - read::<(u8, u16, bool)>(&bytes).1),
        ("Option<u32>", <Option<u32>>::size_hint(0), 64 - read::<Option<u32>>(&bytes).1),
        ("Duration", <Duration>::size_hint(0), 64 - read::<Duration>(&bytes).1),
        ("[char; 3]", <[char; 3]>::size_hint(0), 64 - read::<[char; 3]>(&bytes).1),
    ];
    for &(name, (lower, upper), consumed) in exact {
        assert!(lower <= consumed && upper.map_or(true, |upper| consumed <= upper), "{} read {}", name, consumed);
    }
}

/// A small deterministic generator of byte strings.
struct XorShift(u64);

impl XorShift {
    fn next(&mut self) -> u64 {
        self.0 ^= self.0 << 13;
        self.0 ^= self.0 >> 7;
        self.0 ^= self.0 << 17;
        self.0
    }

    fn bytes(&mut self) -> Vec<u8> {
        let len = (self.next() % 96) as usize;
        (0..len).map(|_| self.next() as u8).collect()
    }
}

/// Builds `T` both ways from `data` and checks that the standard types never
/// fail and never read past the end.
fn never_fails<'a, T: Vantrel<'a>>(data: &'a [u8]) {
    let mut u = Unstructured::new(data);
    assert!(T::vantrel(&mut u).is_ok(), "{} from {:?}", std::any::type_name::<T>(), data);
    assert!(u.len() <= data.len());
    assert!(T::vantrel_take_rest(Unstructured::new(data)).is_ok());
}

#[test]
fn any_input_gives_a_value_without_panicking() {
    type Nested = (Option<Box<(char, f64)>>, Result<[NonZeroI8; 3], Duration>);
    let mut rng = XorShift(0x9E37_79B9_7F4A_7C15);
    for _ in 0..2000 {
        let data = rng.bytes();
        never_fails::<(u8, i16, u32, i64, u128, isize)>(&data);
        never_fails::<(bool, char, f32, NonZeroU8, NonZeroU128, Wrapping<u64>)>(&data);
        never_fails::<Nested>(&data);
        never_fails::<Vec<String>>(&data);
        never_fails::<Vec<Vec<u16>>>(&data);
        never_fails::<HashMap<u8, &str>>(&data);
        never_fails::<BTreeMap<String, Vec<char>>>(&data);
        never_fails::<(VecDeque<bool>, BTreeSet<i8>, HashSet<u32>)>(&data);
        never_fails::<(Cow<'_, str>, Rc<RefCell<u8>>, Arc<Cell<u8>>, [(); 4])>(&data);

        let mut u = Unstructured::new(&data);
        let a = u.int_in_range(i64::MIN..=i64::MAX).unwrap();
        let b = u.int_in_range(-3i8..=100).unwrap();
        assert!((-3..=100).contains(&b), "{} {}", a, b);
        let c = u.int_in_range(1000u32..=1000 + (rng.next() % 5000) as u32).unwrap();
        assert!(c >= 1000);
        let choices = ["x", "y", "z", "w", "v"];
        let picked = u.choose(&choices[..1 + (rng.next() % 5) as usize]).unwrap();
        assert!(choices.contains(picked));
        let _ = u.ratio(rng.next() % 8, 8).unwrap();
        let n = u.collection_len::<u32>().unwrap();
        assert!(n * 4 <= u.len());
        assert!(u.bytes(u.len() + 1).is_err());
    }
}

#[test]
fn errors_describe_themselves() {
    let errors = [
        (Error::NotEnoughData, "not enough data left in the byte source"),
        (Error::EmptyChoice, "a choice was asked from no options"),
        (Error::IncorrectFormat, "the arguments are out of their domain"),
        (Error::TooDeep, "the value is nested deeper than the byte source allows"),
    ];
    for (error, text) in errors {
        assert_eq!(error.to_string(), text);
        let boxed: Box<dyn std::error::Error> = Box::new(error);
        assert_eq!(boxed.to_string(), text);
    }
}

/// What both methods give for `T` from `bytes` with `limit` nesting levels.
fn at_depth<T: Vantrel<'static>>(bytes: &'static [u8], limit: u32) -> [Result<(), Error>; 2] {
    let mut u = Unstructured::new(bytes).with_max_depth(limit);
    let by_ref = T::vantrel(&mut u).map(drop);
    // The level taken is given back, whether the value was built or not.
    assert_eq!(u.depth_left(), limit, "{} left its level taken", std::any::type_name::<T>());
    let by_value = T::vantrel_take_rest(Unstructured::new(bytes).with_max_depth(limit)).map(drop);
    [by_ref, by_value]
}

#[test]
fn pointers_and_collections_each_take_one_nesting_level() {
    type Check = fn(&'static [u8], u32) -> [Result<(), Error>; 2];
    // (type, levels it takes from these bytes)
    let cases: &[(&str, Check, u32)] = &[
        ("Box<u8>", at_depth::<Box<u8>>, 1),
        ("Rc<u8>", at_depth::<Rc<u8>>, 1),
        ("Arc<u8>", at_depth::<Arc<u8>>, 1),
        ("Vec<u8>", at_depth::<Vec<u8>>, 1),
        ("VecDeque<u8>", at_depth::<VecDeque<u8>>, 1),
        ("BTreeSet<u8>", at_depth::<BTreeSet<u8>>, 1),
        ("HashSet<u8>", at_depth::<HashSet<u8>>, 1),
        ("BTreeMap<u8, u8>", at_depth::<BTreeMap<u8, u8>>, 1),
        ("HashMap<u8, u8>", at_depth::<HashMap<u8, u8>>, 1),
        ("Option<Box<u8>>", at_depth::<Option<Box<u8>>>, 1),
        ("Cow<[u8]>, owned as a Vec", at_depth::<Cow<'static, [u8]>>, 1),
        // Siblings take the same level; only nesting adds up.
        ("(Box<u8>, Rc<u8>, Vec<u8>)", at_depth::<(Box<u8>, Rc<u8>, Vec<u8>)>, 1),
        ("[Box<u8>; 3]", at_depth::<[Box<u8>; 3]>, 1),
        ("Vec<Box<u8>>", at_depth::<Vec<Box<u8>>>, 2),
        ("Box<Vec<u8>>", at_depth::<Box<Vec<u8>>>, 2),
        ("Box<Box<Box<u8>>>", at_depth::<Box<Box<Box<u8>>>>, 3),
        ("BTreeMap<u8, Vec<Vec<u8>>>", at_depth::<BTreeMap<u8, Vec<Vec<u8>>>>, 3),
        // Values held inline take none, and neither do slices and strings.
        ("(u8, Option<u16>, [u32; 2])", at_depth::<(u8, Option<u16>, [u32; 2])>, 0),
        ("(Cell<u8>, RefCell<u8>, Wrapping<u8>)", at_depth::<(Cell<u8>, RefCell<u8>, Wrapping<u8>)>, 0),
        ("(&[u8], &str, String)", at_depth::<(&[u8], &str, String)>, 0),
    ];
    let bytes: &'static [u8] = &[1u8; 32];
    for &(name, check, levels) in cases {
        assert_eq!(check(bytes, levels), [Ok(()), Ok(())], "{} at {} levels", name, levels);
        assert_eq!(check(bytes, levels + 7), [Ok(()), Ok(())], "{} at {} levels", name, levels + 7);
        if levels > 0 {
            let refused = [Err(Error::TooDeep), Err(Error::TooDeep)];
            assert_eq!(check(bytes, levels - 1), refused, "{} at {} levels", name, levels - 1);
        }
    }
    // An empty collection still takes its level: whether the limit is
    // reached does not depend on the bytes.
    assert_eq!(at_depth::<Vec<u8>>(&[], 0), [Err(Error::TooDeep), Err(Error::TooDeep)]);
    assert_eq!(at_depth::<Vec<Vec<u8>>>(&[], 1), [Ok(()), Ok(())]); // no inner one is built
}

#[test]
fn the_nesting_limit_is_carried_by_the_source() {
    use crate::unstructured::DEFAULT_MAX_DEPTH;
    let bytes = [0u8; 8];
    let u = Unstructured::new(&bytes);
    assert_eq!(u.depth_left(), DEFAULT_MAX_DEPTH);
    assert_eq!(u.clone().with_max_depth(0).depth_left(), 0);
    // Inside `nested` one level fewer is left; an error in there gives it back too.
    let mut u = u.with_max_depth(2);
    assert_eq!(u.nested(|u| Ok(u.depth_left())), Ok(1));
    assert_eq!(u.nested(|u| u.nested(|_| Err::<(), _>(Error::IncorrectFormat))), Err(Error::IncorrectFormat));
    assert_eq!(u.depth_left(), 2);
    // Refused without calling the builder or consuming a byte.
    let mut called = false;
    let mut none_left = Unstructured::new(&bytes).with_max_depth(0);
    assert_eq!(none_left.nested(|u| { called = true; u8::vantrel(u) }), Err(Error::TooDeep));
    assert_eq!(none_left.clone().nested_rest(|u| { called = true; Ok(u.len()) }), Err(Error::TooDeep));
    assert!(!called);
    assert_eq!(none_left.len(), 8);
    // A source that replaces itself inside `nested` still ends at the level it had.
    let mut u = Unstructured::new(&bytes).with_max_depth(5);
    u.nested(|u| {
        *u = Unstructured::new(&[]).with_max_depth(0);
        Ok(())
    })
    .unwrap();
    assert_eq!(u.depth_left(), 5);
}

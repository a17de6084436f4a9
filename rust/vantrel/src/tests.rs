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
    // An empty collection builds no element and takes no level, whatever
    // its type; a pointer always builds what it points to.
    assert_eq!(at_depth::<Vec<Vec<Box<u8>>>>(&[], 0), [Ok(()), Ok(())]);
    assert_eq!(at_depth::<BTreeMap<u8, Box<u8>>>(&[], 0), [Ok(()), Ok(())]);
    let one_empty = Vec::<Vec<Box<u8>>>::vantrel(&mut Unstructured::new(&[1, 0]).with_max_depth(1));
    assert_eq!(one_empty, Ok(vec![vec![]]));
    let one_empty = Vec::<Vec<Box<u8>>>::vantrel_take_rest(Unstructured::new(&[0]).with_max_depth(1));
    assert_eq!(one_empty, Ok(vec![vec![]]));
    assert_eq!(at_depth::<Box<Vec<u8>>>(&[], 0), [Err(Error::TooDeep), Err(Error::TooDeep)]);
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

#[test]
fn standard_types_added_later_read_as_what_they_hold() {
    use std::cmp::{Ordering, Reverse};
    use std::collections::{BinaryHeap, LinkedList};
    use std::ffi::{CString, OsString};
    use std::net::{IpAddr, Ipv4Addr, Ipv6Addr, SocketAddr, SocketAddrV4, SocketAddrV6};
    use std::ops::{Bound, Range, RangeInclusive};
    use std::path::PathBuf;
    use std::sync::atomic::{AtomicBool, AtomicI64, AtomicU16, AtomicUsize};
    use std::sync::{Mutex, RwLock};

    // An empty source gives the smallest value of each.
    assert_smallest::<Box<str>>("".into());
    assert_smallest::<Rc<str>>("".into());
    assert_smallest::<Arc<str>>("".into());
    assert_smallest::<Box<[u8]>>(Box::new([]));
    assert_smallest::<Rc<[u8]>>(Rc::new([]));
    assert_smallest::<Arc<[u8]>>(Arc::new([]));
    assert_smallest::<Range<u16>>(0..0);
    assert_smallest::<RangeInclusive<i8>>(0..=0);
    assert_smallest::<Bound<u8>>(Bound::Included(0));
    assert_smallest(Ordering::Less);
    assert_smallest(Reverse(0u8));
    assert_smallest(Ipv4Addr::UNSPECIFIED);
    assert_smallest(Ipv6Addr::UNSPECIFIED);
    assert_smallest(IpAddr::V4(Ipv4Addr::UNSPECIFIED));
    assert_smallest(SocketAddrV4::new(Ipv4Addr::UNSPECIFIED, 0));
    assert_smallest(SocketAddrV6::new(Ipv6Addr::UNSPECIFIED, 0, 0, 0));
    assert_smallest(SocketAddr::V4(SocketAddrV4::new(Ipv4Addr::UNSPECIFIED, 0)));
    assert_smallest(LinkedList::<u8>::new());
    assert_smallest(PathBuf::new());
    assert_smallest(OsString::new());
    assert_smallest(CString::default());
    assert!(read::<BinaryHeap<u8>>(&[]).0.is_empty());
    assert_eq!(read::<Mutex<u8>>(&[]).0.into_inner().unwrap(), 0);
    assert!(!read::<AtomicBool>(&[]).0.into_inner());

    // Pointers to strings and slices read as String and Vec; the heap and
    // the linked list hold what a Vec would.
    let bytes = [3, b'a', b'b', 0xFF, b'c'];
    assert_eq!(read::<Box<str>>(&bytes), ("ab".into(), 1));
    assert_eq!(read::<Arc<str>>(&bytes).0, Arc::from("ab"));
    assert_eq!(take_rest::<Rc<str>>(b"ok\xFFno"), Rc::from("ok"));
    assert_eq!(read::<Box<[u16]>>(&[5, 1, 2, 3, 4, 5]), (vec![0x0201, 0x0403].into_boxed_slice(), 1));
    assert_eq!(take_rest::<Rc<[u8]>>(&bytes), Rc::from(&bytes[..]));
    assert_eq!(take_rest::<Arc<[u16]>>(&[1, 0, 2]), Arc::from(&[1u16, 2][..]));
    assert_eq!(read::<LinkedList<u8>>(&bytes).0, read::<Vec<u8>>(&bytes).0.into_iter().collect::<LinkedList<_>>());
    assert_eq!(read::<BinaryHeap<u8>>(&[3, 5, 9, 1]).0.into_sorted_vec(), [1, 5, 9]);
    assert_eq!(take_rest::<BinaryHeap<u8>>(&[5, 9, 1]).into_sorted_vec(), [1, 5, 9]);
    // Paths and OS strings read as a String; a C string ends before its first zero byte.
    assert_eq!(read::<PathBuf>(&[2, b'/', b'x', b'y']), (PathBuf::from("/x"), 1));
    assert_eq!(take_rest::<OsString>(b"name"), OsString::from("name"));
    assert_eq!(read::<CString>(&[3, b'a', 0, b'b', b'c']), (CString::new("a").unwrap(), 1));
    assert_eq!(take_rest::<CString>(b"ab\0cd"), CString::new("ab").unwrap());
    assert_eq!(take_rest::<CString>(b"abc"), CString::new("abc").unwrap());
    assert_eq!(take_rest::<CString>(b"\0abc"), CString::default());

    // A range is its start and then its end, a start above the end included.
    #[allow(clippy::reversed_empty_ranges)]
    let empty = 5..2;
    assert_eq!(read::<Range<u8>>(&[5, 2, 9]), (empty, 1));
    assert_eq!(read::<RangeInclusive<u16>>(&[1, 0, 2, 0]), (1..=2, 0));
    assert_eq!(take_rest::<Range<Vec<u8>>>(&[1, 7, 8, 9]), vec![7]..vec![8, 9]);

    // Bound and Ordering pick their variant like a derived enum of three.
    let thirds: &[(u32, usize)] = &[(0, 0), (1431655765, 0), (1431655766, 1), (2863311530, 1), (2863311531, 2), (u32::MAX, 2)];
    for &(x, index) in thirds {
        let mut bytes = x.to_le_bytes().to_vec();
        bytes.push(7);
        let bound = [Bound::Included(7u8), Bound::Excluded(7), Bound::Unbounded][index];
        assert_eq!(read::<Bound<u8>>(&bytes), (bound, if index == 2 { 1 } else { 0 }), "Bound from {}", x);
        let ordering = [Ordering::Less, Ordering::Equal, Ordering::Greater][index];
        assert_eq!(read::<Ordering>(&bytes), (ordering, 1), "Ordering from {}", x);
    }
    assert_eq!(take_rest::<Bound<Vec<u8>>>(&[0, 0, 0, 0x80, 1, 2]), Bound::Excluded(vec![1, 2]));

    // Addresses are their octets in order; IpAddr and SocketAddr pick the
    // version with one bool, V4 first.
    assert_eq!(read::<Ipv4Addr>(&[192, 168, 1]), (Ipv4Addr::new(192, 168, 1, 0), 0));
    let v6: Vec<u8> = (1..=16).collect();
    assert_eq!(read::<Ipv6Addr>(&v6).0, Ipv6Addr::from([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]));
    assert_eq!(read::<IpAddr>(&[2, 10, 0, 0, 1, 9]), (IpAddr::V4(Ipv4Addr::new(10, 0, 0, 1)), 1));
    let mut tagged_v6 = vec![1];
    tagged_v6.extend_from_slice(&v6);
    assert_eq!(read::<IpAddr>(&tagged_v6), (IpAddr::V6(Ipv6Addr::from(read::<[u8; 16]>(&v6).0)), 0));
    assert_eq!(read::<SocketAddrV4>(&[127, 0, 0, 1, 0x50, 0x00, 9]), (SocketAddrV4::new(Ipv4Addr::LOCALHOST, 80), 1));
    let mut v6_socket = v6.clone();
    v6_socket.extend_from_slice(&[0xBB, 0x01, 5, 0, 0, 0, 6, 0, 0, 0]);
    let expected = SocketAddrV6::new(Ipv6Addr::from(read::<[u8; 16]>(&v6).0), 0x01BB, 5, 6);
    assert_eq!(read::<SocketAddrV6>(&v6_socket), (expected, 0));
    let mut tagged = vec![1];
    tagged.extend_from_slice(&v6_socket);
    assert_eq!(read::<SocketAddr>(&tagged).0, SocketAddr::V6(expected));

    // Locks, atomics and Reverse read the value they hold.
    assert_eq!(read::<Reverse<u16>>(&[1, 2]).0, Reverse(0x0201));
    assert_eq!(read::<RwLock<(u8, bool)>>(&[4, 3]).0.into_inner().unwrap(), (4, true));
    assert_eq!(take_rest::<Mutex<Vec<u8>>>(&[1, 2]).into_inner().unwrap(), [1, 2]);
    assert!(read::<AtomicBool>(&[0xFF]).0.into_inner());
    assert_eq!(read::<AtomicU16>(&[1, 2, 3]).0.into_inner(), 0x0201);
    assert_eq!(read::<AtomicI64>(&[0xFF; 8]).0.into_inner(), -1);
    assert_eq!(read::<AtomicUsize>(&[1]).0.into_inner(), 1);

    // Tuples of up to sixteen elements; the last takes the rest.
    type Sixteen = (u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, Vec<u8>);
    let bytes: Vec<u8> = (1..=20).collect();
    let sixteen: Sixteen = take_rest(&bytes);
    assert_eq!((sixteen.0, sixteen.14, sixteen.15), (1, 15, vec![16, 17, 18, 19, 20]));
    type Thirteen = (u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u16);
    let (thirteen, left) = read::<Thirteen>(&bytes);
    assert_eq!((thirteen.12, left), (0x0E0D, 6));
    assert_eq!(<Thirteen>::size_hint(0), (14, Some(14)));
    assert_eq!(<Sixteen>::size_hint(0), (15, None));

    type Hint = (usize, Option<usize>);
    let hints: &[(&str, Hint, Hint)] = &[
        ("Ipv4Addr", Ipv4Addr::size_hint(0), (4, Some(4))),
        ("Ipv6Addr", Ipv6Addr::size_hint(0), (16, Some(16))),
        ("IpAddr", IpAddr::size_hint(0), (5, Some(17))),
        ("SocketAddrV4", SocketAddrV4::size_hint(0), (6, Some(6))),
        ("SocketAddrV6", SocketAddrV6::size_hint(0), (26, Some(26))),
        ("SocketAddr", SocketAddr::size_hint(0), (7, Some(27))),
        ("Ordering", Ordering::size_hint(0), (4, Some(4))),
        ("Bound<u16>", <Bound<u16>>::size_hint(0), (4, Some(6))),
        ("Range<u32>", <Range<u32> as Vantrel>::size_hint(0), (8, Some(8))),
        ("Reverse<u8>", <Reverse<u8>>::size_hint(0), (1, Some(1))),
        ("AtomicU16", AtomicU16::size_hint(0), (2, Some(2))),
        ("Box<str>", <Box<str>>::size_hint(0), (0, None)),
        ("Arc<[u8]>", <Arc<[u8]>>::size_hint(0), (0, None)),
        ("CString", CString::size_hint(0), (0, None)),
        ("LinkedList<u8>", <LinkedList<u8>>::size_hint(0), (0, None)),
    ];
    for (name, hint, expected) in hints {
        assert_eq!(hint, expected, "size_hint of {}", name);
    }
}

#[cfg(vantrel_saturating)]
#[test]
fn saturating_reads_the_integer() {
    use std::num::Saturating;
    assert_smallest(Saturating(0u32));
    assert_eq!(read::<Saturating<i16>>(&[0xFF, 0x7F, 1]), (Saturating(i16::MAX), 1));
    assert_eq!(<Saturating<u64>>::size_hint(0), (8, Some(8)));
}

#[cfg(vantrel_once_cell)]
#[test]
fn once_cell_is_set_or_empty_like_an_option() {
    use std::cell::OnceCell;
    assert_smallest(OnceCell::<u8>::new());
    assert_eq!(read::<OnceCell<u16>>(&[1, 2, 3, 4]).0.get(), Some(&0x0302));
    assert_eq!(read::<OnceCell<u16>>(&[2, 2, 3]), (OnceCell::new(), 2));
    assert_eq!(take_rest::<OnceCell<Vec<u8>>>(&[3, 4, 5]).get(), Some(&vec![4, 5]));
    assert_eq!(<OnceCell<u32>>::size_hint(0), (1, Some(5)));
}

#[test]
fn the_new_collections_take_one_nesting_level() {
    use std::collections::{BinaryHeap, LinkedList};
    let bytes: &'static [u8] = &[1u8; 16];
    let refused = [Err(Error::TooDeep), Err(Error::TooDeep)];
    assert_eq!(at_depth::<LinkedList<u8>>(bytes, 0), refused);
    assert_eq!(at_depth::<BinaryHeap<u8>>(bytes, 0), refused);
    assert_eq!(at_depth::<Box<[u8]>>(bytes, 0), refused);
    assert_eq!(at_depth::<Rc<[Box<u8>]>>(bytes, 1), refused);
    assert_eq!(at_depth::<Arc<[Box<u8>]>>(bytes, 2), [Ok(()), Ok(())]);
    // Strings take none.
    assert_eq!(at_depth::<(Box<str>, Rc<str>, Arc<str>, std::ffi::CString, std::path::PathBuf)>(bytes, 0), [Ok(()), Ok(())]);
}

#[test]
fn peeking_and_filling_read_the_next_bytes() {
    let bytes = [1, 2, 3];
    let u = Unstructured::new(&bytes);
    let peeks: &[(usize, Option<&[u8]>)] = &[(0, Some(&[])), (2, Some(&[1, 2])), (3, Some(&[1, 2, 3])), (4, None)];
    for &(n, expected) in peeks {
        assert_eq!(u.peek_bytes(n), expected, "peek {}", n);
    }
    assert_eq!(u.len(), 3);

    // (buffer length, what it holds after, bytes left)
    let fills: &[(usize, &[u8], usize)] = &[(0, &[], 3), (2, &[1, 2], 1), (3, &[1, 2, 3], 0), (5, &[1, 2, 3, 0, 0], 0)];
    for &(len, expected, left) in fills {
        let mut u = Unstructured::new(&bytes);
        let mut buffer = vec![0xEE; len];
        u.fill_buffer(&mut buffer);
        assert_eq!((&buffer[..], u.len()), (expected, left), "fill {}", len);
    }
    let mut empty = Unstructured::new(&[]);
    let mut buffer = [0xEE; 2];
    empty.fill_buffer(&mut buffer);
    assert_eq!(buffer, [0, 0]);
}

#[test]
fn choose_index_splits_the_u32_range_like_an_enum() {
    // (x, len, index)
    let cases: &[(u32, usize, usize)] = &[
        (0, 1, 0),
        (u32::MAX, 1, 0),
        (0x7FFF_FFFF, 2, 0),
        (0x8000_0000, 2, 1),
        (1431655765, 3, 0),
        (1431655766, 3, 1),
        (u32::MAX, 3, 2),
        (u32::MAX, 1000, 999),
        (u32::MAX, usize::MAX, usize::MAX - (usize::MAX >> 32) - 1),
    ];
    for &(x, len, index) in cases {
        let bytes = x.to_le_bytes();
        let mut u = Unstructured::new(&bytes);
        assert_eq!(u.choose_index(len), Ok(index), "x = {} of {}", x, len);
        assert!(u.is_empty());
    }
    let mut u = Unstructured::new(&[1, 2, 3, 4, 5]);
    assert_eq!(u.choose_index(0), Err(Error::EmptyChoice));
    assert_eq!(u.len(), 5);
    assert_eq!(Unstructured::new(&[]).choose_index(7), Ok(0));
}

#[test]
fn value_iterators_give_what_a_vec_would_hold() {
    let mut rng = XorShift(0xD1B5_4A32_D192_ED03);
    for _ in 0..500 {
        let data = rng.bytes();
        // Lazily, the same elements and the same bytes left as Vec's two methods.
        let mut by_vec = Unstructured::new(&data);
        let expected = Vec::<(u8, Option<u16>)>::vantrel(&mut by_vec).unwrap();
        let mut u = Unstructured::new(&data);
        assert_eq!(u.peek_collection_len::<(u8, Option<u16>)>(), expected.len());
        assert_eq!(u.len(), data.len());
        let values = u.values::<(u8, Option<u16>)>().unwrap();
        assert_eq!(values.size_hint(), (0, Some(expected.len())));
        assert_eq!(values.collect::<crate::Result<Vec<_>>>().unwrap(), expected);
        assert_eq!(u.len(), by_vec.len());

        let rest = Vec::<String>::vantrel_take_rest(Unstructured::new(&data)).unwrap();
        let values = Unstructured::new(&data).values_rest::<String>();
        assert_eq!(values.collect::<crate::Result<Vec<_>>>().unwrap(), rest);
    }
    // A value that consumes nothing is the last one.
    assert_eq!(Unstructured::new(&[1, 2]).values_rest::<()>().count(), 1);
    assert_eq!(Unstructured::new(&[]).values_rest::<u8>().count(), 0);
    assert_eq!(Unstructured::new(&[]).values::<u8>().unwrap().count(), 0);
    // Each value is one level deeper, and the first error ends both iterators.
    let bytes = [3, 1, 1, 1];
    let mut u = Unstructured::new(&bytes).with_max_depth(1);
    let mut values = u.values::<Box<u8>>().unwrap();
    assert_eq!(values.next(), Some(Err(Error::TooDeep)));
    assert_eq!(values.next(), None);
    assert_eq!(u.depth_left(), 1);
    let mut values = Unstructured::new(&bytes).with_max_depth(1).values_rest::<Box<u8>>();
    assert_eq!(values.next(), Some(Err(Error::TooDeep)));
    assert_eq!(values.next(), None);
    let values = Unstructured::new(&bytes).with_max_depth(2).values_rest::<Box<u8>>();
    assert_eq!(values.map(|v| v.map(|b| *b)).collect::<crate::Result<Vec<_>>>(), Ok(bytes.to_vec()));
}

//! Byte slices, strings and the standard collections.
//!
//! In `vantrel` a collection first takes its length from the bytes
//! ([`Unstructured::collection_len`]) and then builds that many elements. In
//! `vantrel_take_rest` it builds elements until the source is empty. Either
//! way its elements are one nesting level deeper ([`Unstructured::nested`]);
//! an empty collection builds none and takes no level.
//!
//! An element that reads no byte leaves the source as it found it, so every
//! later element reads nothing either and is the same value. A length read
//! from the bytes may ask for up to one element per byte left, and for
//! elements that read nothing that costs time and memory that no byte pays
//! for (a `Vec<HashSet<()>>` would build each set's length anew for every
//! set). So a set or a map ends after an element that read nothing, which
//! changes nothing in it, and a sequence keeps at most
//! [`MAX_ELEMENTS_READING_NOTHING`] of them, cutting a longer run of that
//! repeated value at its end. Every other element reads at least one byte,
//! and so building a collection costs time and memory in proportion to the
//! bytes it reads.

use std::collections::{BTreeMap, BTreeSet, BinaryHeap, HashMap, HashSet, LinkedList, VecDeque};
use std::ffi::{CString, OsString};
use std::hash::{BuildHasher, Hash};
use std::path::PathBuf;
use std::rc::Rc;
use std::sync::Arc;

use crate::{Error, Result, Unstructured, Vantrel};

/// The most elements that read no byte a sequence read by `vantrel` holds
/// (`Vec`, `VecDeque`, `BinaryHeap`, `LinkedList`, and what is read as a
/// `Vec`); the sets and maps hold at most one. No input of up to 257 bytes
/// asks for more: a length never exceeds the bytes left after its prefix.
pub(crate) const MAX_ELEMENTS_READING_NOTHING: usize = 256;

/// The most elements that a collection reserves room for before they are
/// built, when their type may read nothing, and the least otherwise.
const RESERVED_AT_LEAST: usize = 16;

/// The most memory a collection reserves before its elements are built,
/// per byte left in the source.
const RESERVED_PER_BYTE: usize = 16;

/// The room to reserve for `len` elements of `T` in a source of `left`
/// bytes. When every element reads at least a byte, all of them unless they
/// take more than [`RESERVED_PER_BYTE`] bytes of memory per byte left (the
/// elements after the bytes run out read nothing, and most of them may be
/// cut); when an element may read nothing, a few. The collection grows past
/// that as its elements come.
#[inline]
fn reserved<'a, T: Vantrel<'a>>(len: usize, left: usize) -> usize {
    let most = if T::size_hint(0).0 == 0 {
        RESERVED_AT_LEAST
    } else {
        let fit = left.saturating_mul(RESERVED_PER_BYTE) / core::cmp::max(1, core::mem::size_of::<T>());
        core::cmp::max(RESERVED_AT_LEAST, fit)
    };
    core::cmp::min(len, most)
}

/// Elements built one after the other until the source is empty. An element
/// that consumes nothing would be built forever, so it ends the sequence (it
/// is still included). The elements are one nesting level deeper; with no
/// byte left there is none, and no level is taken.
#[inline(always)]
fn elements_until_empty<'a, T: Vantrel<'a>>(mut u: Unstructured<'a>, mut push: impl FnMut(T)) -> Result<()> {
    if u.is_empty() {
        return Ok(());
    }
    if u.enter().is_none() {
        return Err(Error::TooDeep);
    }
    while !u.is_empty() {
        let before = u.len();
        u.element();
        push(T::vantrel(&mut u)?);
        if u.len() == before {
            break;
        }
    }
    Ok(())
}

/// `len` elements built one after the other, one nesting level deeper,
/// ending after the `most_reading_nothing`-th element that read no byte; a
/// length of zero takes no level.
#[inline(always)]
fn elements<'a, T: Vantrel<'a>>(
    u: &mut Unstructured<'a>,
    len: usize,
    most_reading_nothing: usize,
    push: impl FnMut(T),
) -> Result<()> {
    if len == 0 {
        return Ok(());
    }
    match u.enter() {
        Some(depth_left) => {
            let built = each_element(u, len, most_reading_nothing, push);
            u.leave(depth_left);
            built
        }
        None => Err(Error::TooDeep),
    }
}

#[inline]
fn each_element<'a, T: Vantrel<'a>>(
    u: &mut Unstructured<'a>,
    len: usize,
    most_reading_nothing: usize,
    mut push: impl FnMut(T),
) -> Result<()> {
    let mut reading_nothing = 0;
    for _ in 0..len {
        let before = u.len();
        u.element();
        push(T::vantrel(u)?);
        if u.len() == before {
            reading_nothing += 1;
            if reading_nothing == most_reading_nothing {
                break;
            }
        }
    }
    Ok(())
}

/// The longest prefix of `bytes` that is valid UTF-8.
fn utf8_prefix(bytes: &[u8]) -> &str {
    match core::str::from_utf8(bytes) {
        Ok(text) => text,
        Err(error) => core::str::from_utf8(&bytes[..error.valid_up_to()]).unwrap_or_default(),
    }
}

impl<'a> Vantrel<'a> for &'a [u8] {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let len = u.collection_len::<u8>()?;
        u.bytes(len)
    }

    #[inline]
    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        Ok(u.take_rest())
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (0, None)
    }
}

// A string is a byte slice cut back to its longest valid UTF-8 prefix.
impl<'a> Vantrel<'a> for &'a str {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        <&'a [u8]>::vantrel(u).map(utf8_prefix)
    }

    #[inline]
    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        Ok(utf8_prefix(u.take_rest()))
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        <&'a [u8]>::size_hint(depth)
    }
}

impl<'a> Vantrel<'a> for String {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        <&'a str>::vantrel(u).map(String::from)
    }

    #[inline]
    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        <&'a str>::vantrel_take_rest(u).map(String::from)
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        <&'a str>::size_hint(depth)
    }
}

// Collections of one element type; `$new` makes an empty one with room for
// that many elements, and `$most_reading_nothing` is the most elements that
// read no byte it keeps.
macro_rules! impl_sequence {
    ($($collection:ident<T $(: $bound:path)?>, $new:expr, $push:ident, $most_reading_nothing:expr;)*) => {$(
        impl<'a, T: Vantrel<'a> $(+ $bound)?> Vantrel<'a> for $collection<T> {
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                let len = u.collection_len::<T>()?;
                let mut out: Self = ($new)(reserved::<T>(len, u.len()));
                elements(u, len, $most_reading_nothing, |x| { out.$push(x); })?;
                Ok(out)
            }

            fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
                let mut out: Self = ($new)(0);
                elements_until_empty(u, |x| { out.$push(x); })?;
                Ok(out)
            }

            #[inline]
            fn size_hint(_depth: usize) -> (usize, Option<usize>) {
                (0, None)
            }
        }
    )*};
}

impl_sequence! {
    Vec<T>, Vec::with_capacity, push, MAX_ELEMENTS_READING_NOTHING;
    VecDeque<T>, VecDeque::with_capacity, push_back, MAX_ELEMENTS_READING_NOTHING;
    BTreeSet<T: Ord>, |_| BTreeSet::new(), insert, 1;
    BinaryHeap<T: Ord>, BinaryHeap::with_capacity, push, MAX_ELEMENTS_READING_NOTHING;
    LinkedList<T>, |_| LinkedList::new(), push_back, MAX_ELEMENTS_READING_NOTHING;
}

impl<'a, T, S> Vantrel<'a> for HashSet<T, S>
where
    T: Vantrel<'a> + Eq + Hash,
    S: BuildHasher + Default,
{
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let len = u.collection_len::<T>()?;
        let mut out = HashSet::with_capacity_and_hasher(reserved::<T>(len, u.len()), S::default());
        elements(u, len, 1, |x| {
            out.insert(x);
        })?;
        Ok(out)
    }

    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        let mut out = HashSet::with_hasher(S::default());
        elements_until_empty(u, |x| {
            out.insert(x);
        })?;
        Ok(out)
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (0, None)
    }
}

// A map is a sequence of (key, value) pairs; a repeated key keeps the value
// of its last pair.
impl<'a, K, V> Vantrel<'a> for BTreeMap<K, V>
where
    K: Vantrel<'a> + Ord,
    V: Vantrel<'a>,
{
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let len = u.collection_len::<(K, V)>()?;
        let mut out = BTreeMap::new();
        elements(u, len, 1, |(k, v)| {
            out.insert(k, v);
        })?;
        Ok(out)
    }

    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        let mut out = BTreeMap::new();
        elements_until_empty(u, |(k, v)| {
            out.insert(k, v);
        })?;
        Ok(out)
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (0, None)
    }
}

impl<'a, K, V, S> Vantrel<'a> for HashMap<K, V, S>
where
    K: Vantrel<'a> + Eq + Hash,
    V: Vantrel<'a>,
    S: BuildHasher + Default,
{
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let len = u.collection_len::<(K, V)>()?;
        let mut out = HashMap::with_capacity_and_hasher(reserved::<(K, V)>(len, u.len()), S::default());
        elements(u, len, 1, |(k, v)| {
            out.insert(k, v);
        })?;
        Ok(out)
    }

    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        let mut out = HashMap::with_hasher(S::default());
        elements_until_empty(u, |(k, v)| {
            out.insert(k, v);
        })?;
        Ok(out)
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (0, None)
    }
}

// Strings and sequences in another form (behind a pointer, as a path or an
// OS or C string) are read as a `String`, a `Vec<T>` or a byte slice and
// then converted.
macro_rules! impl_converted {
    ($([$($generic:ident)?] $target:ty => $source:ty, $convert:expr;)*) => {$(
        impl<'a, $($generic: Vantrel<'a>)?> Vantrel<'a> for $target {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                <$source>::vantrel(u).map($convert)
            }

            #[inline]
            fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
                <$source>::vantrel_take_rest(u).map($convert)
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                <$source>::size_hint(depth)
            }
        }
    )*};
}

impl_converted! {
    [] Box<str> => String, String::into_boxed_str;
    [] Rc<str> => String, Rc::from;
    [] Arc<str> => String, Arc::from;
    [T] Box<[T]> => Vec<T>, Vec::into_boxed_slice;
    [T] Rc<[T]> => Vec<T>, Rc::from;
    [T] Arc<[T]> => Vec<T>, Arc::from;
    [] OsString => String, OsString::from;
    [] PathBuf => String, PathBuf::from;
    [] CString => &'a [u8], c_string_until_nul;
}

/// The bytes before the first zero byte, as a C string (which cannot hold one).
fn c_string_until_nul(bytes: &[u8]) -> CString {
    let end = bytes.iter().position(|&b| b == 0).unwrap_or(bytes.len());
    let mut owned = bytes[..end].to_vec();
    owned.push(0);
    CString::from_vec_with_nul(owned).unwrap_or_default()
}

#[cfg(test)]
mod tests {
    use std::cell::Cell;
    use std::collections::{BTreeMap, BTreeSet, HashMap, HashSet, VecDeque};
    use std::fmt::Debug;

    use super::MAX_ELEMENTS_READING_NOTHING as MOST;
    use crate::{Result, Unstructured, Vantrel};

    thread_local! {
        static BUILT: Cell<usize> = Cell::new(0);
    }

    /// Reads nothing, and counts how often it is built.
    #[derive(Debug, Clone, PartialEq, Eq, Hash, PartialOrd, Ord)]
    struct Nothing;

    impl<'a> Vantrel<'a> for Nothing {
        fn vantrel(_u: &mut Unstructured<'a>) -> Result<Self> {
            BUILT.with(|built| built.set(built.get() + 1));
            Ok(Nothing)
        }
    }

    fn built<R>(f: impl FnOnce() -> R) -> (R, usize) {
        let before = BUILT.with(|built| built.get());
        let result = f();
        (result, BUILT.with(|built| built.get()) - before)
    }

    /// Pseudo-random bytes, `len` of them.
    fn noise(len: usize, mut state: u64) -> Vec<u8> {
        (0..len)
            .map(|_| {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                state as u8
            })
            .collect()
    }

    /// The elements as the length read from the bytes asks for them, all of
    /// them, one level deeper: what a collection held without the bound.
    fn all_elements<'a, T: Vantrel<'a>>(bytes: &'a [u8]) -> Vec<T> {
        let mut u = Unstructured::new(bytes);
        let len = u.collection_len::<T>().unwrap();
        let mut u = u.with_max_depth(crate::unstructured::DEFAULT_MAX_DEPTH - 1);
        (0..len).map(|_| T::vantrel(&mut u).unwrap()).collect()
    }

    /// `Vec<T>` is the elements asked for, but for a run of more than
    /// [`MOST`] elements that read nothing at its end, which is a run of one
    /// value, cut to that many; `values` gives the same; and on inputs of up
    /// to 257 bytes nothing is cut.
    fn sequence_is_cut_only_in_its_repeats<T>(bytes: &[u8])
    where
        T: for<'a> Vantrel<'a> + PartialEq + Debug,
    {
        let all = all_elements::<T>(bytes);
        let vec = Vec::<T>::vantrel(&mut Unstructured::new(bytes)).unwrap();
        assert_eq!(all[..vec.len()], vec[..], "{} from {} bytes", std::any::type_name::<T>(), bytes.len());
        if vec.len() < all.len() {
            assert!(vec.len() >= MOST && all[vec.len() - MOST..].iter().all(|x| *x == all[vec.len() - 1]));
        }
        if bytes.len() <= 257 {
            assert_eq!(vec.len(), all.len());
        }
        let mut u = Unstructured::new(bytes);
        let values: Vec<T> = u.values::<T>().unwrap().collect::<Result<_>>().unwrap();
        assert_eq!(values, vec);
    }

    #[test]
    fn sequences_keep_at_most_a_bounded_run_of_elements_that_read_nothing() {
        // 0xFFFF % 1001 asks for 470 elements.
        let mut ask_470 = vec![0xFF, 0xFF];
        ask_470.resize(1002, 0);
        let (units, count) = built(|| Vec::<Nothing>::vantrel(&mut Unstructured::new(&ask_470)).unwrap());
        assert_eq!((units.len(), count), (MOST, MOST));
        let deque = VecDeque::<()>::vantrel(&mut Unstructured::new(&ask_470)).unwrap();
        assert_eq!(deque.len(), MOST);

        for seed in 1..40u64 {
            for len in [0, 3, 40, 257, 258, 600, 3000] {
                let bytes = noise(len, seed);
                sequence_is_cut_only_in_its_repeats::<()>(&bytes);
                sequence_is_cut_only_in_its_repeats::<Option<u32>>(&bytes);
                sequence_is_cut_only_in_its_repeats::<Vec<u64>>(&bytes);
                sequence_is_cut_only_in_its_repeats::<(bool, Option<[u8; 300]>)>(&bytes);
            }
        }
    }

    #[test]
    fn sets_and_maps_build_one_element_that_reads_nothing_and_hold_the_same() {
        let mut ask_470 = vec![0xFF, 0xFF];
        ask_470.resize(1002, 0);
        let (set, count) = built(|| HashSet::<Nothing>::vantrel(&mut Unstructured::new(&ask_470)).unwrap());
        assert_eq!((set.len(), count), (1, 1));
        assert!(set.capacity() < 64, "room for {}", set.capacity());
        let (map, count) = built(|| BTreeMap::<Nothing, Nothing>::vantrel(&mut Unstructured::new(&ask_470)).unwrap());
        assert_eq!((map.len(), count), (1, 2));

        for seed in 1..40u64 {
            for len in [0, 5, 300, 3000] {
                let bytes = noise(len, seed);
                let all = all_elements::<Option<u8>>(&bytes);
                let set = HashSet::<Option<u8>>::vantrel(&mut Unstructured::new(&bytes)).unwrap();
                assert_eq!(set, all.iter().copied().collect());
                let set = BTreeSet::<Option<u8>>::vantrel(&mut Unstructured::new(&bytes)).unwrap();
                assert_eq!(set, all.iter().copied().collect());
                let all = all_elements::<(Option<u8>, u16)>(&bytes);
                let map = HashMap::<Option<u8>, u16>::vantrel(&mut Unstructured::new(&bytes)).unwrap();
                assert_eq!(map, all.iter().copied().collect());
            }
        }
    }

    #[test]
    fn elements_that_read_nothing_cost_no_more_than_the_bytes_read() {
        // Sets of elements that read nothing, until the input ends: each set
        // reads its length, and builds one element for it.
        let bytes = noise(8_000, 7);
        let (sets, count) = built(|| Vec::<HashSet<Nothing>>::vantrel_take_rest(Unstructured::new(&bytes)).unwrap());
        assert!(count <= sets.len() && sets.len() <= bytes.len(), "{} sets, {} elements", sets.len(), count);
        let (lists, count) = built(|| Vec::<Vec<Nothing>>::vantrel_take_rest(Unstructured::new(&bytes)).unwrap());
        assert!(count <= MOST * lists.len(), "{} lists, {} elements", lists.len(), count);

        // Four `Some` of 4 KiB read the input; the length asks for 16 380
        // elements, the rest of which read nothing. Room is reserved for what
        // the bytes left take in memory, not for the length.
        let mut bytes = vec![0xFF, 0xFF];
        for _ in 0..4 {
            bytes.push(1);
            bytes.extend(noise(4096, 3));
        }
        let mut u = Unstructured::new(&bytes);
        let asked = u.peek_collection_len::<Option<[u8; 4096]>>();
        let pages = Vec::<Option<[u8; 4096]>>::vantrel(&mut u).unwrap();
        assert!(asked > 16_000);
        assert_eq!(pages.len(), 4 + MOST);
        assert!(pages.capacity() <= 2 * pages.len(), "room for {}", pages.capacity());
    }
}

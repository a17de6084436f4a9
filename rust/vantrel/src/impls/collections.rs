//! Byte slices, strings and the standard collections.
//!
//! In `vantrel` a collection first takes its length from the bytes
//! ([`Unstructured::collection_len`]) and then builds that many elements. In
//! `vantrel_take_rest` it builds elements until the source is empty. Either
//! way its elements are one nesting level deeper ([`Unstructured::nested`]);
//! an empty collection builds none and takes no level.

use std::collections::{BTreeMap, BTreeSet, BinaryHeap, HashMap, HashSet, LinkedList, VecDeque};
use std::ffi::{CString, OsString};
use std::hash::{BuildHasher, Hash};
use std::path::PathBuf;
use std::rc::Rc;
use std::sync::Arc;

use crate::{Error, Result, Unstructured, Vantrel};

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

/// `len` elements built one after the other, one nesting level deeper; a
/// length of zero takes no level.
#[inline(always)]
fn elements<'a, T: Vantrel<'a>>(u: &mut Unstructured<'a>, len: usize, push: impl FnMut(T)) -> Result<()> {
    if len == 0 {
        return Ok(());
    }
    match u.enter() {
        Some(depth_left) => {
            let built = each_element(u, len, push);
            u.leave(depth_left);
            built
        }
        None => Err(Error::TooDeep),
    }
}

#[inline]
fn each_element<'a, T: Vantrel<'a>>(u: &mut Unstructured<'a>, len: usize, mut push: impl FnMut(T)) -> Result<()> {
    for _ in 0..len {
        u.element();
        push(T::vantrel(u)?);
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
// the length read from the bytes.
macro_rules! impl_sequence {
    ($($collection:ident<T $(: $bound:path)?>, $new:expr, $push:ident;)*) => {$(
        impl<'a, T: Vantrel<'a> $(+ $bound)?> Vantrel<'a> for $collection<T> {
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                let len = u.collection_len::<T>()?;
                let mut out: Self = ($new)(len);
                elements(u, len, |x| { out.$push(x); })?;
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
    Vec<T>, Vec::with_capacity, push;
    VecDeque<T>, VecDeque::with_capacity, push_back;
    BTreeSet<T: Ord>, |_| BTreeSet::new(), insert;
    BinaryHeap<T: Ord>, BinaryHeap::with_capacity, push;
    LinkedList<T>, |_| LinkedList::new(), push_back;
}

impl<'a, T, S> Vantrel<'a> for HashSet<T, S>
where
    T: Vantrel<'a> + Eq + Hash,
    S: BuildHasher + Default,
{
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let len = u.collection_len::<T>()?;
        let mut out = HashSet::with_capacity_and_hasher(len, S::default());
        elements(u, len, |x| {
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
        elements(u, len, |(k, v)| {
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
        let mut out = HashMap::with_capacity_and_hasher(len, S::default());
        elements(u, len, |(k, v)| {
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

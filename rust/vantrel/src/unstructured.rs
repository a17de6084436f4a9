//! The byte source that values are built from.

use core::iter::FusedIterator;
use core::marker::PhantomData;
use core::ops::RangeInclusive;

use crate::check::record;
use crate::{Error, Result, Vantrel};

/// What a read of an [`Unstructured`] is for, as the property runner's draw
/// record notes it: the runner makes bytes that give useful values of the
/// kind, and shrinks each read by its value. A plain source ignores it.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub(crate) enum Read {
    /// An integer of the read's width, little-endian.
    Int { signed: bool },
    /// A `bool`: the lowest bit of one byte.
    Bool,
    /// A `char`: a `u32` reduced modulo 0x110000.
    Char,
    /// A float: the bits of the unsigned integer of its width.
    Float,
    /// A collection length: `x % (most + 1)`.
    Length { most: u64 },
    /// An offset into a range of `width + 1` values: `x % (width + 1)`,
    /// added to `base`, the range's least value as a 128-bit word
    /// (sign-extended when `signed`, the range's type being signed).
    Range { width: u128, base: u128, signed: bool },
    /// An index below `count`: `floor(x * count / 2^32)` of a `u32`.
    Choice { count: u64 },
    /// Bytes taken as they are: a byte slice or a string.
    Bytes,
    /// Bytes of another kind.
    Raw,
}

/// A cursor over a borrowed byte slice from which values are built.
///
/// Every read takes bytes from the front. Reading never fails for the
/// primitive types: bytes missing at the end read as zero, so an exhausted
/// source keeps giving the smallest values.
///
/// The source also counts how many pointers and collections the value being
/// built is nested in ([`nested`](Self::nested)): past
/// [`DEFAULT_MAX_DEPTH`] levels, or the limit set with
/// [`with_max_depth`](Self::with_max_depth), building fails with
/// [`Error::TooDeep`] instead of growing the stack without bound.
///
/// ```
/// use vantrel::Unstructured;
///
/// let mut u = Unstructured::new(&[1, 0, 2]);
/// let a: u16 = u.vantrel()?;
/// let b: u16 = u.vantrel()?; // only one byte left: the missing one is zero
/// assert_eq!((a, b), (1, 2));
/// assert!(u.is_empty());
/// # Ok::<(), vantrel::Error>(())
/// ```
#[derive(Debug, Clone)]
pub struct Unstructured<'a> {
    data: &'a [u8],
    /// How many more levels of pointers and collections may be entered.
    depth_left: u32,
    /// The property runner's draw record that watches the reads, taken when
    /// the source was made, so that the source reads the same on any thread
    /// and inside a nested run: a plain source has none and pays one
    /// untaken branch a read for it.
    sink: record::SinkRef,
    /// Whether the draw record also notes the nesting (it does when it
    /// records an input, not while it generates one).
    marked: bool,
}

/// The nesting limit of a new [`Unstructured`]: how many pointers and
/// collections (`Box`, `Rc`, `Arc`, `Vec`, the maps and sets, ...) a value
/// may be nested in before building it fails with [`Error::TooDeep`]. A
/// pointer takes a level for the value it points to, a collection one for
/// its elements when it has any.
///
/// Each level costs the stack frames of the types between two pointers. In
/// a debug build, a level of a recursive enum of three variants
/// (`Number(u8)`, `Neg(Box<_>)`, `Add(Box<_>, Box<_>)`) takes 640 bytes of
/// stack, of a tree of `Vec` children 912 and of a list through
/// `Option<Box<_>>` 528 (about a third of that optimised;
/// `bench/runtime-cost/stack.sh` measures them): the 256 levels then take at
/// most 228 KiB, a ninth of a 2 MiB thread (the default of a spawned thread
/// and of a test). The limit counts pointers and collections only, not the
/// derived structs and enums, tuples, arrays and `Option`s between two of
/// them, whose frames make up a level: a level of 16 small structs chained
/// between two pointers takes 8.6 KB in a debug build, and 256 such levels
/// overflow a 2 MiB thread. A type whose levels need more than 6 KiB each
/// (long chains of types held by value, very large fields) needs a lower
/// limit on such a thread: set it with [`Unstructured::with_max_depth`], or
/// a higher one on a larger stack.
///
/// ```
/// use vantrel::{Error, Unstructured, Vantrel};
///
/// // Three collections deep: the outer `Vec` is the first level.
/// let bytes = [0xFF; 64];
/// let u = Unstructured::new(&bytes);
/// assert!(Vec::<Vec<Vec<u8>>>::vantrel(&mut u.clone()).is_ok());
/// assert_eq!(Vec::<Vec<Vec<u8>>>::vantrel(&mut u.with_max_depth(2)), Err(Error::TooDeep));
/// ```
pub const DEFAULT_MAX_DEPTH: u32 = 256;

/// The integer types that [`Unstructured::int_in_range`] and
/// [`Unstructured::ratio`] accept.
///
/// The methods map a value onto the ring of 128-bit words (sign-extending
/// signed types) and back (truncating), which is all that choosing an integer
/// in a range needs.
///
/// ```
/// use vantrel::unstructured::Int;
///
/// assert_eq!((-1i8).to_wrapping_u128(), u128::MAX);
/// assert_eq!(i8::from_wrapping_u128(u128::MAX), -1);
/// ```
pub trait Int: Copy + PartialOrd {
    /// The value as a 128-bit word: sign-extended for signed types.
    fn to_wrapping_u128(self) -> u128;
    /// The low bits of a 128-bit word as a value of this type.
    fn from_wrapping_u128(word: u128) -> Self;
}

macro_rules! impl_int {
    ($($unsigned:ty, $signed:ty;)*) => {$(
        impl Int for $unsigned {
            #[inline]
            fn to_wrapping_u128(self) -> u128 { self as u128 }
            #[inline]
            fn from_wrapping_u128(word: u128) -> Self { word as Self }
        }
        impl Int for $signed {
            #[inline]
            fn to_wrapping_u128(self) -> u128 { self as i128 as u128 }
            #[inline]
            fn from_wrapping_u128(word: u128) -> Self { word as Self }
        }
    )*};
}

impl_int! { u8, i8; u16, i16; u32, i32; u64, i64; u128, i128; usize, isize; }

/// The number of bytes needed to write `value` in little-endian order without
/// its leading zero bytes (0 for zero).
#[inline]
fn byte_width(value: u128) -> usize {
    ((128 - value.leading_zeros() as usize) + 7) / 8
}

impl<'a> Unstructured<'a> {
    /// A byte source over `data`, positioned at its first byte.
    ///
    /// ```
    /// let u = vantrel::Unstructured::new(b"abc");
    /// assert_eq!(u.len(), 3);
    /// ```
    #[inline]
    pub fn new(data: &'a [u8]) -> Self {
        Unstructured { data, depth_left: DEFAULT_MAX_DEPTH, sink: record::SinkRef::NONE, marked: false }
    }

    /// A source over `data` whose reads go through the property runner's
    /// draw record on this thread now, which notes them or, while it
    /// generates a case, makes their bytes (see `check::record`); with
    /// `marked`, it notes the nesting too. With no draw record on, a plain
    /// source.
    #[inline]
    pub(crate) fn drawn(data: &'a [u8], marked: bool) -> Self {
        let sink = record::SinkRef::current();
        Unstructured { data, depth_left: DEFAULT_MAX_DEPTH, sink, marked: marked && sink.is_some() }
    }

    /// Whether the reads go through a draw record.
    #[inline(always)]
    fn drawn_reads(&self) -> bool {
        self.sink.is_some()
    }

    /// Consumes the next `n` bytes (fewer at the end) for a read of `kind`
    /// through the draw record: the bytes it made when it generates, else
    /// those of the source.
    ///
    /// Only the bytes go to the draw record's (cold) call, not the source,
    /// so that a plain source stays in registers in the loops that read it.
    #[inline(always)]
    fn draw(&mut self, n: usize, kind: Read) -> &'a [u8] {
        let want = n;
        let n = core::cmp::min(n, self.data.len());
        let (taken, rest) = self.data.split_at(n);
        self.data = rest;
        record::draw(self.sink, taken, want, kind).unwrap_or(taken)
    }

    /// The next `N` bytes for a read of `kind`, zero where missing at the
    /// end.
    #[inline]
    pub(crate) fn draw_array<const N: usize>(&mut self, kind: Read) -> [u8; N] {
        if self.drawn_reads() {
            let (out, rest) = Self::drawn_array(self.sink, self.data, kind);
            self.data = rest;
            return out;
        }
        self.plain_array()
    }

    /// [`draw_array`](Self::draw_array) through the draw record, out of
    /// line, on the bytes alone: the bytes read and the bytes left.
    #[cold]
    #[inline(never)]
    fn drawn_array<const N: usize>(sink: record::SinkRef, data: &'a [u8], kind: Read) -> ([u8; N], &'a [u8]) {
        let (taken, rest) = data.split_at(core::cmp::min(N, data.len()));
        let taken = record::draw(sink, taken, N, kind).unwrap_or(taken);
        let mut out = [0u8; N];
        out[..taken.len()].copy_from_slice(taken);
        (out, rest)
    }

    /// Marks the start of an element of a collection for the draw record.
    #[inline(always)]
    pub(crate) fn element(&mut self) {
        if self.marked {
            record::mark(self.sink, self.data, record::Mark::Element, self.depth_left);
        }
    }

    /// The same source, allowing values to be nested in at most `max_depth`
    /// more pointers and collections from here on ([`DEFAULT_MAX_DEPTH`] for
    /// a new source). Past that, building fails with [`Error::TooDeep`].
    ///
    /// ```
    /// use vantrel::{Error, Unstructured, Vantrel};
    ///
    /// let bytes = [1, 1, 1, 1];
    /// let u = Unstructured::new(&bytes).with_max_depth(1);
    /// assert_eq!(u.depth_left(), 1);
    /// assert_eq!(Box::<u8>::vantrel(&mut u.clone()), Ok(Box::new(1)));
    /// assert_eq!(Box::<Box<u8>>::vantrel(&mut u.clone()), Err(Error::TooDeep));
    /// assert_eq!(Vec::<Vec<u8>>::vantrel_take_rest(u), Err(Error::TooDeep));
    /// ```
    #[inline]
    pub fn with_max_depth(mut self, max_depth: u32) -> Self {
        self.depth_left = max_depth;
        self
    }

    /// How many more pointers and collections a value built from here may
    /// be nested in.
    ///
    /// ```
    /// let u = vantrel::Unstructured::new(&[]);
    /// assert_eq!(u.depth_left(), vantrel::unstructured::DEFAULT_MAX_DEPTH);
    /// ```
    #[inline]
    pub fn depth_left(&self) -> u32 {
        self.depth_left
    }

    /// Builds a value one nesting level deeper: `build(self)` with one level
    /// fewer left, which is given back afterwards; [`Error::TooDeep`], without
    /// calling `build` or consuming anything, when no level is left.
    ///
    /// The pointers and collections of this crate build what they hold this
    /// way, and so should an implementation of [`Vantrel`](trait@crate::Vantrel)
    /// for a type that can hold itself.
    ///
    /// ```
    /// use vantrel::{Error, Unstructured, Vantrel};
    ///
    /// /// A singly linked stack of bytes.
    /// struct Stack(Option<std::rc::Rc<(u8, Stack)>>);
    ///
    /// impl<'a> Vantrel<'a> for Stack {
    ///     fn vantrel(u: &mut Unstructured<'a>) -> vantrel::Result<Self> {
    ///         if !bool::vantrel(u)? {
    ///             return Ok(Stack(None));
    ///         }
    ///         u.nested(|u| Ok(Stack(Some(std::rc::Rc::new((u8::vantrel(u)?, Stack::vantrel(u)?))))))
    ///     }
    /// }
    ///
    /// let mut u = Unstructured::new(&[1, 7, 1, 8, 0]).with_max_depth(2);
    /// assert!(Stack::vantrel(&mut u).is_ok());
    /// assert_eq!(u.depth_left(), 2);
    /// let mut u = Unstructured::new(&[1, 7, 1, 8, 1, 9, 0]).with_max_depth(2);
    /// assert!(matches!(Stack::vantrel(&mut u), Err(Error::TooDeep)));
    /// ```
    #[inline(always)]
    pub fn nested<T>(&mut self, build: impl FnOnce(&mut Self) -> Result<T>) -> Result<T> {
        let depth_left = match self.enter() {
            Some(depth_left) => depth_left,
            None => return Err(Error::TooDeep),
        };
        let result = build(self);
        self.leave(depth_left);
        result
    }

    /// Takes one nesting level, giving the levels that were left for
    /// [`leave`](Self::leave); `None` when none is left. The pointers and
    /// collections of this crate call the two around what they build: in a
    /// debug build that costs neither a closure frame nor a call of the `?`
    /// machinery per level.
    #[inline(always)]
    pub(crate) fn enter(&mut self) -> Option<u32> {
        let depth_left = self.depth_left;
        if depth_left == 0 {
            return None;
        }
        self.depth_left = depth_left - 1;
        if self.marked {
            record::mark(self.sink, self.data, record::Mark::Enter, depth_left - 1);
        }
        Some(depth_left)
    }

    /// Gives back the level taken by [`enter`](Self::enter), which returned
    /// `depth_left`.
    #[inline(always)]
    pub(crate) fn leave(&mut self, depth_left: u32) {
        self.depth_left = depth_left;
        if self.marked {
            record::mark(self.sink, self.data, record::Mark::Leave, depth_left);
        }
    }

    /// [`nested`](Self::nested) for a source taken by value, as in
    /// [`Vantrel::vantrel_take_rest`]:
    /// `build` gets the source with one level fewer left.
    ///
    /// ```
    /// use vantrel::{Error, Unstructured};
    ///
    /// let u = Unstructured::new(&[1, 2]).with_max_depth(1);
    /// assert_eq!(u.clone().nested_rest(|u| Ok(u.depth_left())), Ok(0));
    /// let inner = u.nested_rest(|u| u.nested_rest(|u| Ok(u.take_rest())));
    /// assert_eq!(inner, Err(Error::TooDeep));
    /// ```
    #[inline(always)]
    pub fn nested_rest<T>(mut self, build: impl FnOnce(Self) -> Result<T>) -> Result<T> {
        match self.enter() {
            Some(_) => build(self),
            None => Err(Error::TooDeep),
        }
    }

    /// The number of bytes not yet consumed.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[0; 5]);
    /// let _: u32 = u.vantrel()?;
    /// assert_eq!(u.len(), 1);
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    #[inline]
    pub fn len(&self) -> usize {
        self.data.len()
    }

    /// Whether every byte has been consumed.
    ///
    /// ```
    /// assert!(vantrel::Unstructured::new(&[]).is_empty());
    /// assert!(!vantrel::Unstructured::new(&[0]).is_empty());
    /// ```
    #[inline]
    pub fn is_empty(&self) -> bool {
        self.data.is_empty()
    }

    /// Builds a value of any type that implements [`Vantrel`](trait@crate::Vantrel), reading from
    /// this source; the same as `T::vantrel(self)`.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[0x34, 0x12, 1]);
    /// let pair: (u16, bool) = u.vantrel()?;
    /// assert_eq!(pair, (0x1234, true));
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    #[inline]
    pub fn vantrel<T: Vantrel<'a>>(&mut self) -> Result<T> {
        T::vantrel(self)
    }

    /// The next `n` bytes, consumed; [`Error::NotEnoughData`] and nothing
    /// consumed when fewer than `n` remain.
    ///
    /// ```
    /// use vantrel::{Error, Unstructured};
    ///
    /// let mut u = Unstructured::new(&[1, 2, 3]);
    /// assert_eq!(u.bytes(2), Ok(&[1, 2][..]));
    /// assert_eq!(u.bytes(2), Err(Error::NotEnoughData));
    /// assert_eq!(u.len(), 1);
    /// ```
    #[inline]
    pub fn bytes(&mut self, n: usize) -> Result<&'a [u8]> {
        if n > self.data.len() {
            return Err(Error::NotEnoughData);
        }
        if self.drawn_reads() {
            return Ok(self.draw(n, Read::Bytes));
        }
        let (taken, rest) = self.data.split_at(n);
        self.data = rest;
        Ok(taken)
    }

    /// The next `n` bytes without consuming them; `None` when fewer than `n`
    /// remain.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[1, 2, 3]);
    /// assert_eq!(u.peek_bytes(2), Some(&[1, 2][..]));
    /// assert_eq!(u.peek_bytes(4), None);
    /// assert_eq!(u.len(), 3);
    /// ```
    #[inline]
    pub fn peek_bytes(&self, n: usize) -> Option<&'a [u8]> {
        if self.drawn_reads() && n <= self.data.len() {
            return Some(self.clone().draw(n, Read::Raw));
        }
        self.data.get(..n)
    }

    /// Fills `buffer` with the next `buffer.len()` bytes, consumed; the
    /// bytes missing at the end are zero, as for the integers. Never fails.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[1, 2, 3]);
    /// let mut buffer = [0xAA; 2];
    /// u.fill_buffer(&mut buffer);
    /// assert_eq!(buffer, [1, 2]);
    /// let mut buffer = [0xAA; 4];
    /// u.fill_buffer(&mut buffer);
    /// assert_eq!(buffer, [3, 0, 0, 0]);
    /// assert!(u.is_empty());
    /// ```
    #[inline]
    pub fn fill_buffer(&mut self, buffer: &mut [u8]) {
        if self.drawn_reads() {
            let taken = self.draw(buffer.len(), Read::Raw);
            buffer[..taken.len()].copy_from_slice(taken);
            buffer[taken.len()..].fill(0);
            return;
        }
        let n = core::cmp::min(buffer.len(), self.data.len());
        let (taken, rest) = self.data.split_at(n);
        buffer[..n].copy_from_slice(taken);
        buffer[n..].fill(0);
        self.data = rest;
    }

    /// All bytes not yet consumed, ending the source.
    ///
    /// From a `&mut Unstructured`, `u.bytes(u.len())` does the same.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[9, 8, 7]);
    /// let _: u8 = u.vantrel()?;
    /// assert_eq!(u.take_rest(), &[8, 7]);
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    #[inline]
    pub fn take_rest(mut self) -> &'a [u8] {
        if self.drawn_reads() {
            let n = self.data.len();
            return self.draw(n, Read::Bytes);
        }
        self.data
    }

    /// The next `N` bytes, consumed, with zeros in place of the bytes that
    /// are missing at the end. Never fails.
    #[inline]
    pub(crate) fn fill_array<const N: usize>(&mut self) -> [u8; N] {
        self.draw_array(Read::Raw)
    }

    /// [`fill_array`](Self::fill_array) of a plain source.
    #[inline]
    fn plain_array<const N: usize>(&mut self) -> [u8; N] {
        let mut out = [0u8; N];
        if let Some(whole) = self.data.get(..N) {
            // A copy of a constant length: a move or two, not a call.
            out.copy_from_slice(whole);
            self.data = &self.data[N..];
            return out;
        }
        let n = self.data.len();
        out[..n].copy_from_slice(self.data);
        self.data = &[];
        out
    }

    /// A little-endian word from the next `width` bytes (at most 16), the
    /// missing ones at the end read as zero.
    #[inline]
    fn word(&mut self, width: usize, kind: Read) -> u128 {
        let n = core::cmp::min(width, self.data.len());
        let bytes = if self.drawn_reads() { self.draw(width, kind) } else { &self.data[..n] };
        let value = bytes.iter().rev().fold(0u128, |acc, &byte| (acc << 8) | u128::from(byte));
        if !self.drawn_reads() {
            self.data = &self.data[n..];
        }
        value
    }

    /// The number of elements of a collection of `T` to build from what is
    /// left.
    ///
    /// Rule: let `r` be the remaining bytes and `e` the lower bound of
    /// `T::size_hint(0)`, at least 1. If `r / e` is 0 the length is 0 and
    /// nothing is consumed. Otherwise a prefix of as many bytes as it takes to
    /// write `r / e` (1 byte below 256, 2 below 65536, ...) is read
    /// little-endian as `x`, and the length is `x % (m + 1)`, where `m` is the
    /// bytes left after the prefix divided by `e`. So the length never
    /// exceeds the elements that the remaining bytes can back.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[2, 0xAA, 0xBB, 0xCC, 0xDD]);
    /// // four u16 would need eight bytes: at most 2 fit in the four left after the prefix
    /// assert_eq!(u.collection_len::<u16>()?, 2);
    /// assert_eq!(u.len(), 4);
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn collection_len<T: Vantrel<'a>>(&mut self) -> Result<usize> {
        let element = core::cmp::max(1, T::size_hint(0).0);
        let most = self.len() / element;
        if most == 0 {
            return Ok(0);
        }
        let width = byte_width(most as u128);
        let most_backed = (self.len().saturating_sub(width) / element) as u64;
        let x = self.word(width, Read::Length { most: most_backed });
        let backed = (self.len() / element) as u128;
        Ok((x % (backed + 1)) as usize)
    }

    /// The length that [`collection_len::<T>`](Self::collection_len) would
    /// give now, without consuming anything.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[2, 0xAA, 0xBB, 0xCC, 0xDD]);
    /// assert_eq!(u.peek_collection_len::<u16>(), 2);
    /// assert_eq!(u.len(), 5);
    /// assert_eq!(u.collection_len::<u16>()?, 2);
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn peek_collection_len<T: Vantrel<'a>>(&self) -> usize {
        // Reading a length never fails.
        self.clone().collection_len::<T>().unwrap_or(0)
    }

    /// The values of a collection of `T`, built one by one as they are
    /// asked for: a collection length as [`collection_len`](Self::collection_len)
    /// reads it now, then that many values, each one nesting level deeper,
    /// exactly the elements that `Vec::<T>::vantrel` would hold. After an
    /// error the iterator ends.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[3, 10, 20, 30, 40]);
    /// let values: Vec<u8> = u.values::<u8>()?.collect::<vantrel::Result<_>>()?;
    /// assert_eq!(values, [10, 20, 30]);
    /// assert_eq!(u.len(), 1);
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn values<'u, T: Vantrel<'a>>(&'u mut self) -> Result<Values<'u, 'a, T>> {
        let left = self.collection_len::<T>()?;
        let reading_nothing_left = crate::impls::MAX_ELEMENTS_READING_NOTHING;
        Ok(Values { u: self, left, reading_nothing_left, marker: PhantomData })
    }

    /// The values of a collection of `T` built from all that is left, one by
    /// one as they are asked for: exactly the elements that
    /// `Vec::<T>::vantrel_take_rest` would hold (values until the source is
    /// empty, ending after one that consumed nothing), each one nesting
    /// level deeper. After an error the iterator ends.
    ///
    /// ```
    /// let u = vantrel::Unstructured::new(&[1, 0, 2, 0, 3]);
    /// let values: Vec<u16> = u.values_rest::<u16>().collect::<vantrel::Result<_>>()?;
    /// assert_eq!(values, [1, 2, 3]);
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn values_rest<T: Vantrel<'a>>(self) -> RestValues<'a, T> {
        RestValues { u: Some(self), marker: PhantomData }
    }

    /// An integer in `range`, both ends included.
    ///
    /// Rule: with `w` = end - start, the next bytes needed to write `w` (none
    /// when the range holds one value) are read little-endian as `x`, missing
    /// bytes as zero, and the result is `start + x % (w + 1)`. An exhausted
    /// source gives `start`. A range whose start lies above its end is
    /// [`Error::IncorrectFormat`].
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[7, 0xFF]);
    /// assert_eq!(u.int_in_range(10..=14)?, 12); // 10 + 7 % 5
    /// assert_eq!(u.int_in_range(-1i8..=1)?, -1); // -1 + 255 % 3
    /// assert_eq!(u.int_in_range(3u64..=9)?, 3); // nothing left
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn int_in_range<T: Int>(&mut self, range: RangeInclusive<T>) -> Result<T> {
        let (start, end) = range.into_inner();
        if start > end {
            return Err(Error::IncorrectFormat);
        }
        let base = start.to_wrapping_u128();
        let width = end.to_wrapping_u128().wrapping_sub(base);
        let signed = T::from_wrapping_u128(u128::MAX) < T::from_wrapping_u128(0);
        let x = self.word(byte_width(width), Read::Range { width, base, signed });
        let offset = match width.checked_add(1) {
            Some(count) => x % count,
            None => x,
        };
        Ok(T::from_wrapping_u128(base.wrapping_add(offset)))
    }

    /// An index below `len`, picked the way a derived enum picks its
    /// variant: a `u32` `x` is read and the index is
    /// `floor(x * len / 2^32)`, so `x = 0` gives 0 and `x = u32::MAX` gives
    /// `len - 1`. A `len` of zero is [`Error::EmptyChoice`], and nothing is
    /// consumed.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[0x00, 0x00, 0x00, 0x80]);
    /// assert_eq!(u.choose_index(10)?, 5); // x = 2^31
    /// assert_eq!(u.choose_index(10)?, 0); // exhausted: x = 0
    /// assert_eq!(u.choose_index(0), Err(vantrel::Error::EmptyChoice));
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn choose_index(&mut self, len: usize) -> Result<usize> {
        if len == 0 {
            return Err(Error::EmptyChoice);
        }
        let x = u32::from_le_bytes(self.draw_array(Read::Choice { count: len as u64 }));
        Ok(((u128::from(x) * len as u128) >> 32) as usize)
    }

    /// One element of `choices`, picked the way a derived enum picks its
    /// variant: a `u32` `x` is read and the element at
    /// `floor(x * choices.len() / 2^32)` is returned
    /// ([`choose_index`](Self::choose_index)). An empty slice is
    /// [`Error::EmptyChoice`], and nothing is consumed.
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[0xFF, 0xFF, 0xFF, 0xFF]);
    /// assert_eq!(u.choose(&["a", "b", "c"])?, &"c");
    /// assert_eq!(u.choose(&["a", "b", "c"])?, &"a"); // exhausted: x = 0
    /// assert_eq!(u.choose::<u8>(&[]), Err(vantrel::Error::EmptyChoice));
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn choose<'b, T>(&mut self, choices: &'b [T]) -> Result<&'b T> {
        let index = self.choose_index(choices.len())?;
        choices.get(index).ok_or(Error::EmptyChoice)
    }

    /// `true` with a probability of `numerator / denominator` over uniform
    /// bytes: an integer `x` is taken with
    /// [`int_in_range(1..=denominator)`](Self::int_in_range) and the answer
    /// is `x <= numerator`. A zero or negative denominator, a negative
    /// numerator or one above the denominator is [`Error::IncorrectFormat`].
    ///
    /// ```
    /// let mut u = vantrel::Unstructured::new(&[2, 3]);
    /// assert_eq!(u.ratio(1u8, 3)?, false); // x = 1 + 2 % 3 = 3
    /// assert_eq!(u.ratio(1u8, 3)?, true);  // x = 1 + 3 % 3 = 1
    /// # Ok::<(), vantrel::Error>(())
    /// ```
    pub fn ratio<T: Int>(&mut self, numerator: T, denominator: T) -> Result<bool> {
        let zero = T::from_wrapping_u128(0);
        let one = T::from_wrapping_u128(1);
        if denominator <= zero || numerator < zero || numerator > denominator {
            return Err(Error::IncorrectFormat);
        }
        let x = self.int_in_range(one..=denominator)?;
        Ok(x <= numerator)
    }
}

/// The values of a collection, built as they are asked for: see
/// [`Unstructured::values`].
#[derive(Debug)]
pub struct Values<'u, 'a, T> {
    u: &'u mut Unstructured<'a>,
    left: usize,
    /// How many more values that read no byte may come, as in `Vec<T>`.
    reading_nothing_left: usize,
    marker: PhantomData<fn() -> T>,
}

impl<'u, 'a, T: Vantrel<'a>> Iterator for Values<'u, 'a, T> {
    type Item = Result<T>;

    fn next(&mut self) -> Option<Result<T>> {
        if self.left == 0 {
            return None;
        }
        let before = self.u.len();
        self.u.element();
        let value = self.u.nested(T::vantrel);
        self.left = if value.is_ok() { self.left - 1 } else { 0 };
        if self.u.len() == before {
            self.reading_nothing_left -= 1;
            if self.reading_nothing_left == 0 {
                self.left = 0;
            }
        }
        Some(value)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (0, Some(self.left))
    }
}

impl<'u, 'a, T: Vantrel<'a>> FusedIterator for Values<'u, 'a, T> {}

/// The values built from the rest of a source, as they are asked for: see
/// [`Unstructured::values_rest`].
#[derive(Debug)]
pub struct RestValues<'a, T> {
    /// `None` once the values have ended.
    u: Option<Unstructured<'a>>,
    marker: PhantomData<fn() -> T>,
}

impl<'a, T: Vantrel<'a>> Iterator for RestValues<'a, T> {
    type Item = Result<T>;

    fn next(&mut self) -> Option<Result<T>> {
        let u = self.u.as_mut().filter(|u| !u.is_empty())?;
        let before = u.len();
        u.element();
        let value = u.nested(T::vantrel);
        // A value that consumed nothing would be built forever: it is the last.
        if value.is_err() || u.len() == before {
            self.u = None;
        }
        Some(value)
    }
}

impl<'a, T: Vantrel<'a>> FusedIterator for RestValues<'a, T> {}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn byte_width_counts_significant_bytes() {
        for (value, width) in [(0u128, 0), (1, 1), (255, 1), (256, 2), (65535, 2), (65536, 3), (u128::MAX, 16)] {
            assert_eq!(byte_width(value), width, "{}", value);
        }
    }

    #[test]
    fn int_in_range_maps_bytes_onto_the_range() {
        // (bytes, start, end, expected, bytes consumed)
        let cases: &[(&[u8], i128, i128, i128, usize)] = &[
            (&[], 5, 9, 5, 0),
            (&[9, 9], 5, 5, 5, 0),
            (&[4], 5, 9, 9, 1),
            (&[5], 5, 9, 5, 1),
            (&[0x01, 0x01], 0, 300, 257, 2),
            (&[0x2D, 0x01], 0, 300, 0, 2),
            (&[0x01], 0, 300, 1, 1),
            (&[0xFF], -128, 127, 127, 1),
            (&[0x00], -128, 127, -128, 1),
        ];
        for &(bytes, start, end, expected, consumed) in cases {
            let mut u = Unstructured::new(bytes);
            assert_eq!(u.int_in_range(start..=end), Ok(expected), "{:?} in {}..={}", bytes, start, end);
            assert_eq!(bytes.len() - u.len(), consumed, "{:?} in {}..={}", bytes, start, end);
        }
    }

    #[test]
    fn int_in_range_covers_full_and_narrow_types() {
        let ones = [0xFF; 16];
        assert_eq!(Unstructured::new(&ones).int_in_range(0..=u128::MAX), Ok(u128::MAX));
        assert_eq!(Unstructured::new(&ones).int_in_range(i128::MIN..=i128::MAX), Ok(i128::MAX));
        assert_eq!(Unstructured::new(&[]).int_in_range(i128::MIN..=i128::MAX), Ok(i128::MIN));
        assert_eq!(Unstructured::new(&ones).int_in_range(i8::MIN..=i8::MAX), Ok(i8::MAX));
        assert_eq!(Unstructured::new(&[0x80]).int_in_range(i8::MIN..=i8::MAX), Ok(0));
        assert_eq!(Unstructured::new(&[200]).int_in_range(-3i16..=-1), Ok(-1)); // -3 + 200 % 3
        #[allow(clippy::reversed_empty_ranges)]
        let reversed = Unstructured::new(&ones).int_in_range(3u8..=2);
        assert_eq!(reversed, Err(Error::IncorrectFormat));
    }

    #[test]
    fn collection_len_never_exceeds_what_the_bytes_back() {
        let mut u = Unstructured::new(&[]);
        assert_eq!(u.collection_len::<u8>(), Ok(0));
        let mut u = Unstructured::new(&[3, 4, 5]);
        assert_eq!(u.collection_len::<u32>(), Ok(0)); // three bytes back no u32
        assert_eq!(u.len(), 3);
        let mut u = Unstructured::new(&[200, 1, 2, 3]);
        assert_eq!(u.collection_len::<u8>(), Ok(200 % 4));
        assert_eq!(u.len(), 3);
        let mut u = Unstructured::new(&[7]);
        assert_eq!(u.collection_len::<u8>(), Ok(0)); // the prefix used the only byte
        let data = [0xFFu8; 300];
        let mut u = Unstructured::new(&data);
        let n = u.collection_len::<u8>().unwrap();
        assert_eq!(u.len(), 298); // 300 needs a two-byte prefix
        assert_eq!(n, 0xFFFF % 299);
        for len in 0..64 {
            let data: Vec<u8> = (0..len as u8).map(|b| b.wrapping_mul(37)).collect();
            for element in [1usize, 2, 3, 8] {
                let mut u = Unstructured::new(&data);
                let count = match element {
                    1 => u.collection_len::<u8>(),
                    2 => u.collection_len::<u16>(),
                    3 => u.collection_len::<(u8, u16)>(),
                    _ => u.collection_len::<u64>(),
                }
                .unwrap();
                assert!(count * element <= u.len(), "{} elements of {} in {} bytes", count, element, u.len());
            }
        }
    }

    #[test]
    fn choose_splits_the_u32_range_evenly() {
        let cases: &[(u32, usize, usize)] = &[
            (0, 3, 0),
            (1431655765, 3, 0),
            (1431655766, 3, 1),
            (2863311530, 3, 1),
            (2863311531, 3, 2),
            (u32::MAX, 3, 2),
            (u32::MAX, 1, 0),
            (0x8000_0000, 2, 1),
            (0x7FFF_FFFF, 2, 0),
        ];
        let items: Vec<usize> = (0..8).collect();
        for &(x, len, index) in cases {
            let bytes = x.to_le_bytes();
            let mut u = Unstructured::new(&bytes);
            assert_eq!(u.choose(&items[..len]), Ok(&index), "x = {} of {}", x, len);
            assert!(u.is_empty());
        }
        let mut u = Unstructured::new(&[1, 2, 3, 4]);
        assert_eq!(u.choose::<u8>(&[]), Err(Error::EmptyChoice));
        assert_eq!(u.len(), 4);
    }

    #[test]
    fn ratio_checks_its_domain_and_reads_like_int_in_range() {
        let domain: &[(i32, i32)] = &[(1, 0), (0, -1), (-1, 2), (3, 2)];
        for &(numerator, denominator) in domain {
            let mut u = Unstructured::new(&[0]);
            assert_eq!(u.ratio(numerator, denominator), Err(Error::IncorrectFormat), "{}/{}", numerator, denominator);
        }
        let mut u = Unstructured::new(&[]);
        assert_eq!(u.ratio(0u32, 5), Ok(false));
        assert_eq!(u.ratio(5u32, 5), Ok(true));
        assert_eq!(u.ratio(1u32, 5), Ok(true)); // exhausted: x = 1
        let mut u = Unstructured::new(&[1]);
        assert_eq!(u.ratio(1u32, 5), Ok(false)); // x = 2
    }
}

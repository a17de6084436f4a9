//! The draw record: what each part of an input was read for.
//!
//! A source made with `Unstructured::drawn` tells this module about every
//! read (its bytes and what it is for: an integer, a bool, a length, ...)
//! and about the nesting of the value being built (a pointer or a
//! collection entered and left, an element started). The runner sets, for
//! the one call of the property on its thread, what to do with that:
//!
//! - [`Watch::Record`] notes the reads and marks of a given input: the
//!   shrinker works on that record, and the value order of the report is
//!   read from it ([`Record::key`]);
//! - [`Watch::Generate`] makes the bytes of each read as it happens, from a
//!   random generator that knows what the read is for
//!   ([`generate::fill`](super::generate::fill)). The bytes go to an output
//!   buffer that, given to a plain source, builds the same value: every read
//!   takes as many bytes as it would from any input of the same length, and
//!   the value is decoded from the bytes that were made;
//! - [`Watch::Replay`] makes them, as that does, from the reads of another
//!   input as the fuzzer's mutator edited them (`mutate`).
//!
//! A drawn source keeps the record of the call it was made in, so that it
//! reads the same on another thread or inside a nested run; a source over
//! other bytes, or made outside a call, reads as a plain one.

use std::cell::Cell;
use std::sync::atomic::{AtomicBool, Ordering};

use super::generate::{self, Rng};
use crate::unstructured::Read;

/// A change of nesting, as the source notes it.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub(crate) enum Mark {
    /// A pointer or a collection's elements are entered.
    Enter,
    /// They are left.
    Leave,
    /// An element of a collection starts.
    Element,
}

/// One read: `len` bytes at `start`, of the `want` it asked for (fewer
/// when the input ended first: the missing bytes read as zero).
#[derive(Clone, Copy, Debug)]
pub(crate) struct Draw {
    pub(crate) start: usize,
    pub(crate) len: usize,
    pub(crate) kind: Read,
    pub(crate) want: usize,
}

impl Draw {
    /// Whether the input ended before the read had all its bytes.
    pub(crate) fn cut(&self) -> bool {
        self.len < self.want
    }
}

/// A mark at `at`; `depth` is the levels left inside what it marks.
#[derive(Clone, Copy, Debug)]
pub(crate) struct Event {
    pub(crate) at: usize,
    pub(crate) mark: Mark,
    pub(crate) depth: u32,
}

/// A part of the input that holds one sub-value.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub(crate) struct Span {
    pub(crate) start: usize,
    pub(crate) end: usize,
    /// An element of a collection (`true`) or what a pointer or a
    /// collection holds.
    pub(crate) element: bool,
    /// The index, among the draws, of the length read that counts the
    /// elements, for an element of a collection that read one.
    pub(crate) length: Option<usize>,
    /// The index of the enclosing group's span among the spans (an
    /// element's collection), for siblings.
    pub(crate) parent: Option<usize>,
}

/// The reads and marks of one call of the property.
#[derive(Clone, Debug, Default)]
pub(crate) struct Record {
    pub(crate) draws: Vec<Draw>,
    pub(crate) events: Vec<Event>,
    /// The input's length.
    pub(crate) len: usize,
}

/// What the runner does with the reads of its thread's drawn sources.
pub(crate) enum Watch {
    Record { base: *const u8, record: Record },
    Generate(Generating),
    Replay(super::mutate::Replay),
}

/// The state of a case being generated: the source reads a buffer of
/// `len` bytes at `base` only for their places; the bytes are made into
/// the `len` bytes at `out`, of which the first `decided` are made.
pub(crate) struct Generating {
    base: *const u8,
    len: usize,
    out: *mut u8,
    decided: usize,
    rng: Rng,
    /// The integers made so far in the case, which a later one may repeat.
    earlier: generate::Earlier,
    /// The reads made, when the run gathers statistics.
    pub(crate) noted: Option<Vec<Draw>>,
}

impl Generating {
    /// Generates into `out` the bytes that a source over `shape` (which
    /// gives only the input's length and places) reads. Both must outlive
    /// the watch, and `out` must not be touched while it is on: the reads
    /// hand out slices of it.
    pub(crate) fn new(shape: &[u8], out: &mut [u8], rng: Rng) -> Self {
        assert_eq!(shape.len(), out.len());
        Generating {
            base: shape.as_ptr(),
            len: shape.len(),
            out: out.as_mut_ptr(),
            decided: 0,
            rng,
            earlier: generate::Earlier::new(),
            noted: None,
        }
    }

    /// Makes the bytes `start..start + n` for a read of `kind` (those made
    /// already, by a read of a clone of the source, stay), and hands them
    /// out.
    fn make<'a>(&mut self, start: usize, n: usize, want: usize, kind: Read) -> &'a [u8] {
        let end = start + n;
        if end > self.decided {
            let from = self.decided.max(start);
            // SAFETY: `out` holds `len` bytes (`end <= len`); no slice handed
            // out covers a byte at or past `decided`, so this is the only
            // reference to them.
            let undecided = unsafe { std::slice::from_raw_parts_mut(self.out.add(from), end - from) };
            if from == start {
                generate::fill_again(&mut self.rng, kind, undecided, &mut self.earlier);
            } else {
                generate::fill(&mut self.rng, kind, n, from - start, undecided);
            }
            self.decided = end;
        }
        if let Some(noted) = &mut self.noted {
            noted.push(Draw { start, len: n, kind, want });
        }
        // SAFETY: the bytes are made and never written again; `out` lives as
        // long as the source's bytes, as `new` requires.
        unsafe { std::slice::from_raw_parts(self.out.add(start), n) }
    }
}

/// The watch of one call of the property, shared by every drawn source made
/// during the call, on whatever thread they read: a lock makes their reads
/// one at a time. Reads from two threads at once are rare, so the lock
/// spins: taking it is one atomic exchange, giving it back a store.
pub(crate) struct Sink {
    busy: AtomicBool,
    /// The watch that `with_watch` was given, for the length of its call.
    watch: *mut Watch,
}

impl Sink {
    /// Runs `f` on the watch, alone.
    fn with<R>(&self, f: impl FnOnce(&mut Watch) -> R) -> R {
        while self.busy.compare_exchange_weak(false, true, Ordering::Acquire, Ordering::Relaxed).is_err() {
            std::thread::yield_now();
        }
        struct Release<'s>(&'s AtomicBool);
        impl Drop for Release<'_> {
            fn drop(&mut self) {
                self.0.store(false, Ordering::Release);
            }
        }
        let _release = Release(&self.busy);
        // SAFETY: the watch lives while its sink does (`with_watch` holds
        // the `&mut Watch` it came from), and the lock makes this the only
        // reference to it.
        f(unsafe { &mut *self.watch })
    }
}

/// A drawn source's handle to its sink; none for a plain source.
#[derive(Clone, Copy, Debug)]
pub(crate) struct SinkRef(*const Sink);

// SAFETY: the sink's watch is reached only under its lock; a source made during a
// call of the property cannot outlive the call (it borrows bytes that the
// call's caller owns, under a lifetime the property cannot name), and the
// sink lives on the stack of `with_watch` for the whole call.
unsafe impl Send for SinkRef {}
unsafe impl Sync for SinkRef {}

thread_local! {
    static CURRENT: Cell<*const Sink> = const { Cell::new(std::ptr::null()) };
}

impl SinkRef {
    pub(crate) const NONE: SinkRef = SinkRef(std::ptr::null());

    /// The sink of the call of the property running on this thread.
    #[cold]
    #[inline(never)]
    pub(crate) fn current() -> SinkRef {
        SinkRef(CURRENT.try_with(|cell| cell.get()).unwrap_or(std::ptr::null()))
    }

    #[inline(always)]
    pub(crate) fn is_some(self) -> bool {
        !self.0.is_null()
    }
}

/// Runs `f` with `watch` on for the drawn sources made meanwhile on this
/// thread, wherever they then read.
pub(crate) fn with_watch<R>(watch: &mut Watch, f: impl FnOnce() -> R) -> R {
    struct Restore(*const Sink);
    impl Drop for Restore {
        fn drop(&mut self) {
            let _ = CURRENT.try_with(|cell| cell.set(self.0));
        }
    }
    let sink = Sink { busy: AtomicBool::new(false), watch: watch as *mut Watch };
    let previous = CURRENT.with(|cell| cell.replace(&sink as *const Sink));
    let _restore = Restore(previous);
    f()
}

/// Runs `f` on the watch of `sink` and the offset of `at` in its input, if
/// `at` lies in it.
fn watched<R>(sink: SinkRef, at: *const u8, n: usize, f: impl FnOnce(&mut Watch, usize) -> R) -> Option<R> {
    if sink.0.is_null() {
        return None;
    }
    // SAFETY: a non-null handle points to a sink that outlives its sources
    // (see `SinkRef`).
    let sink = unsafe { &*sink.0 };
    sink.with(|watch| {
        let (base, len) = match watch {
            Watch::Record { base, record } => (*base, record.len),
            Watch::Generate(g) => (g.base, g.len),
            Watch::Replay(r) => r.place(),
        };
        let offset = (at as usize).wrapping_sub(base as usize);
        if offset > len || n > len - offset {
            return None;
        }
        Some(f(watch, offset))
    })
}

/// A read of `kind` that took `taken` of the `want` bytes it asked for:
/// noted, or its bytes made. `None` keeps the bytes of the source.
#[cold]
#[inline(never)]
pub(crate) fn draw(sink: SinkRef, taken: &[u8], want: usize, kind: Read) -> Option<&[u8]> {
    watched(sink, taken.as_ptr(), taken.len(), |watch, start| match watch {
        Watch::Record { record, .. } => {
            record.draws.push(Draw { start, len: taken.len(), kind, want });
            None
        }
        Watch::Generate(g) => Some(g.make(start, taken.len(), want, kind)),
        Watch::Replay(r) => Some(r.make(start, taken.len(), kind)),
    })
    .flatten()
}

/// A mark at the front of `rest`, the bytes left.
#[cold]
#[inline(never)]
pub(crate) fn mark(sink: SinkRef, rest: &[u8], mark: Mark, depth: u32) {
    watched(sink, rest.as_ptr(), rest.len(), |watch, at| match watch {
        Watch::Record { record, .. } => record.events.push(Event { at, mark, depth }),
        Watch::Replay(r) => r.mark(mark, depth),
        Watch::Generate(_) => {}
    });
}

/// Runs `f` on a drawn source's input `bytes` and returns the record.
pub(crate) fn recorded<R>(bytes: &[u8], f: impl FnOnce() -> R) -> (R, Record) {
    let mut watch = Watch::Record { base: bytes.as_ptr(), record: Record { len: bytes.len(), ..Record::default() } };
    let result = with_watch(&mut watch, f);
    match watch {
        Watch::Record { record, .. } => (result, record),
        _ => unreachable!("the watch stays a record"),
    }
}

/// The integer that an integer read builds, when it fits an `i128`: an
/// integer's value (a signed one cut off by the end of the input is the
/// positive number of the bytes it got, the missing high bytes being
/// zero), a range's value (its least value plus the offset), a length, a
/// choice's index, a bool, a char's code point. `None` for other reads.
pub(crate) fn built(bytes: &[u8], draw: &Draw) -> Option<i128> {
    let raw = read_le(bytes.get(draw.start..draw.start + draw.len)?);
    let bits = 8 * draw.len as u32;
    let unsigned = |x: u128| i128::try_from(x).ok();
    match draw.kind {
        Read::Int { signed } => {
            if signed && !draw.cut() && bits > 0 && bits <= 128 && raw >> (bits - 1) & 1 == 1 {
                // Sign-extended from the read's width.
                Some((raw | if bits == 128 { 0 } else { u128::MAX << bits }) as i128)
            } else {
                unsigned(raw)
            }
        }
        Read::Range { width, base, signed } => {
            let offset = match width.checked_add(1) {
                Some(count) => raw % count,
                None => raw,
            };
            let word = base.wrapping_add(offset);
            if signed {
                Some(word as i128)
            } else {
                unsigned(word)
            }
        }
        Read::Length { most } => unsigned(raw % (u128::from(most) + 1)),
        Read::Choice { count } => unsigned((raw * u128::from(count)) >> 32),
        Read::Bool => Some((raw & 1) as i128),
        Read::Char => Some(i128::from(raw as u32 % 0x11_0000)),
        Read::Float | Read::Bytes | Read::Raw => None,
    }
}

/// The rank of an integer that may be negative: by magnitude, the positive
/// before its negative (0, 1, -1, 2, -2, ...).
pub(crate) fn signed_rank(value: i128) -> u128 {
    let magnitude = value.unsigned_abs();
    if value > 0 {
        magnitude * 2 - 1
    } else {
        magnitude.saturating_mul(2)
    }
}

pub(crate) fn read_le(bytes: &[u8]) -> u128 {
    bytes.iter().rev().fold(0u128, |acc, &b| (acc << 8) | u128::from(b))
}

/// How a read's value compares in the order of the report: `primary` is
/// the rank of the value the read builds (unsigned integers by value,
/// signed ones and floats by magnitude with the positive first, a length
/// by the length, a range's value as its type's, ...), `secondary` the
/// bytes' for reads of one value. A read cut off by the end of the input
/// ranks by the value its bytes build, not as a narrower integer.
fn rank(bytes: &[u8], draw: &Draw) -> (u128, u128) {
    let raw = read_le(&bytes[draw.start..draw.start + draw.len]);
    let primary = match draw.kind {
        Read::Int { signed: true } | Read::Range { signed: true, .. } => match built(bytes, draw) {
            Some(value) => signed_rank(value),
            None => raw,
        },
        Read::Range { width, base, signed: false } => {
            let offset = match width.checked_add(1) {
                Some(count) => raw % count,
                None => raw,
            };
            base.wrapping_add(offset)
        }
        Read::Int { signed: false } | Read::Raw => raw,
        Read::Bool => raw & 1,
        Read::Char => {
            let code = (raw as u32) % 0x11_0000;
            u128::from(if (0xD800..0xE000).contains(&code) { 0xFFFD } else { code })
        }
        Read::Float => float_rank(raw, draw.want.max(draw.len)),
        Read::Length { most } => raw % (u128::from(most) + 1),
        Read::Choice { count } => (raw * u128::from(count)) >> 32,
        Read::Bytes => draw.len as u128,
    };
    (primary, raw)
}

/// Floats by magnitude, the positive before its negative; NaNs last.
fn float_rank(raw: u128, len: usize) -> u128 {
    let (magnitude, negative, nan) = match len {
        4 => {
            let x = f32::from_bits(raw as u32);
            ((x.abs().to_bits()) as u128, x.is_sign_negative(), x.is_nan())
        }
        8 => {
            let x = f64::from_bits(raw as u64);
            ((x.abs().to_bits()) as u128, x.is_sign_negative(), x.is_nan())
        }
        _ => (raw, false, false),
    };
    if nan {
        u128::MAX
    } else {
        magnitude * 2 + u128::from(negative)
    }
}

/// The key that orders inputs by the value they give: fewer reads first
/// (fewer elements, nodes and fields), then read by read by rank, then by
/// the bytes of a byte read, then shorter inputs, then the lower
/// little-endian number.
#[derive(Clone, Debug, PartialEq, Eq, PartialOrd, Ord)]
pub(crate) struct Key {
    reads: usize,
    ranks: Vec<(u128, u128, Vec<u8>)>,
    len: usize,
    reversed: Vec<u8>,
}

impl Record {
    /// The value order key of `bytes`, of which this is the record.
    pub(crate) fn key(&self, bytes: &[u8]) -> Key {
        let ranks = self
            .draws
            .iter()
            .filter(|draw| draw.start + draw.len <= bytes.len())
            .map(|draw| {
                let (primary, secondary) = rank(bytes, draw);
                let text = match draw.kind {
                    Read::Bytes => bytes[draw.start..draw.start + draw.len].to_vec(),
                    _ => Vec::new(),
                };
                let secondary = if draw.kind == Read::Bytes { 0 } else { secondary };
                (primary, secondary, text)
            })
            .collect();
        Key { reads: self.draws.len(), ranks, len: bytes.len(), reversed: bytes.iter().rev().cloned().collect() }
    }

    /// The sub-values: what each pointer or collection holds and each
    /// element of a collection, in the order they start (an enclosing span
    /// before those inside it); some may be empty. `bytes` are those this
    /// is the record of: a length read of zero counts no elements, so the
    /// collection entered right after it (that of a later field) is not
    /// the one it counts.
    pub(crate) fn spans(&self, bytes: &[u8]) -> Vec<Span> {
        // Open groups: (span index, depth inside).
        let mut open: Vec<(usize, u32)> = Vec::new();
        // The element open in each group: (span index, depth).
        let mut element: Vec<(usize, u32)> = Vec::new();
        let mut spans: Vec<Span> = Vec::new();
        let mut draw = 0;
        for event in &self.events {
            while draw < self.draws.len() && self.draws[draw].start < event.at {
                draw += 1;
            }
            match event.mark {
                Mark::Enter => {
                    let length = match draw.checked_sub(1).map(|i| (i, self.draws[i])) {
                        Some((i, d))
                            if matches!(d.kind, Read::Length { .. })
                                && d.start + d.len == event.at
                                && built(bytes, &d).map_or(false, |count| count > 0) =>
                        {
                            Some(i)
                        }
                        _ => None,
                    };
                    let parent = open.last().map(|&(i, _)| i);
                    spans.push(Span { start: event.at, end: self.len, element: false, length, parent });
                    open.push((spans.len() - 1, event.depth));
                }
                Mark::Leave => {
                    while let Some(&(i, depth)) = element.last() {
                        if depth < event.depth {
                            spans[i].end = event.at;
                            element.pop();
                        } else {
                            break;
                        }
                    }
                    while let Some(&(i, depth)) = open.last() {
                        if depth < event.depth {
                            spans[i].end = event.at;
                            open.pop();
                        } else {
                            break;
                        }
                    }
                }
                Mark::Element => {
                    while let Some(&(i, depth)) = element.last() {
                        if depth <= event.depth {
                            spans[i].end = event.at;
                            element.pop();
                        } else {
                            break;
                        }
                    }
                    let group = open.iter().rev().find(|&&(_, depth)| depth == event.depth).map(|&(i, _)| i);
                    let length = group.and_then(|i| spans[i].length);
                    spans.push(Span { start: event.at, end: self.len, element: true, length, parent: group });
                    element.push((spans.len() - 1, event.depth));
                }
            }
        }
        spans
    }
}

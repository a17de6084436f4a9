//! The fuzzer's mutations along the structure of the value an input gives.
//!
//! libFuzzer changes an input's bytes blind to what they are for: flipping
//! a collection's length or an enum's variant reshuffles everything read
//! after it. [`fuzz_target!`](crate::fuzz_target) also defines libFuzzer's
//! custom mutator and crossover, which call [`fuzz_mutate`] and
//! [`fuzz_crossover`] here. Those build the value from the input under the
//! draw record, which tells which bytes each read took, what it was for, and
//! which reads make up each element of a collection and what each pointer
//! holds. The input becomes a list of tokens, one per read and one per mark
//! of the nesting, and one edit changes the list:
//!
//! - one integer, char, bool, float, range or length is drawn again as the
//!   runner's generation draws it (small values and edges often);
//! - an enum's variant (a choice) becomes another;
//! - an element of a collection is deleted, copied to another place of it,
//!   or swapped with another, and the length read that counts them follows;
//! - a sub-value (an element, what a pointer holds) is replaced by another
//!   that starts with the same reads, from elsewhere in the input, which
//!   is how a recursive value grows or loses a level;
//! - libFuzzer's own byte mutation changes the bytes of one read only (so
//!   its table of compared values reaches one field without moving the
//!   others);
//!
//! and the crossover puts a sub-value of the other input in place of one of
//! this input's, or adds one of its elements to a collection.
//!
//! The new input is written by building the value again over a buffer of
//! the new length, with the bytes of each read made from the next token
//! (the draw record's [`Watch::Replay`](super::record::Watch)), as the
//! runner generates a case: every read takes the bytes it would take from
//! any input of that length, so a plain source over the bytes made builds
//! the same value. A token whose read no longer comes (a deleted field of
//! the old variant) is passed over at the next mark of the nesting; a read
//! with no token (a new element, a new variant's fields) is drawn fresh.
//! Length, range and choice reads keep their value (a length its count, a
//! choice its index) at whatever place and width they now have. So the
//! rest of the input decodes as it did, and every input the mutator makes
//! is one a plain `Unstructured` builds a value from: corpora and crashes
//! mean the same to every tool.
//!
//! Most mutations stay libFuzzer's own: three in four for a small input,
//! more for a longer one (see [`structural_odds`]), and every one where no
//! edit applies (an input that gives no value); all of them with
//! `VANTREL_MUTATOR=off` (see [`enabled`]). The mutator is built into a
//! target only on request (`cargo vantrel fuzz build --mutator`). A panic of the value's construction
//! (user code) is caught, and the input then gets a byte mutation.

use std::sync::atomic::{AtomicU8, Ordering};

use super::generate::{self, Rng};
use super::panics;
use super::record::{self, Mark, Record, Watch};
use crate::unstructured::Read;
use crate::{Unstructured, Vantrel};

/// libFuzzer's own mutation (`LLVMFuzzerMutate`): changes the `size` bytes
/// at `data`, which has room for `max_size`, and gives the new size.
pub type ByteMutator = unsafe extern "C" fn(data: *mut u8, size: usize, max_size: usize) -> usize;

/// Whether the structural mutations are on: in a target built with the
/// mutator, unless `VANTREL_MUTATOR=off` (or `0`, `false`, `no`); read once.
fn enabled() -> bool {
    // 0: not read yet, 1: on, 2: off.
    static STATE: AtomicU8 = AtomicU8::new(0);
    match STATE.load(Ordering::Relaxed) {
        1 => true,
        2 => false,
        _ => {
            let off = std::env::var_os("VANTREL_MUTATOR")
                .map_or(false, |v| matches!(v.to_str().map(str::trim), Some("off" | "0" | "false" | "no")));
            STATE.store(if off { 2 } else { 1 }, Ordering::Relaxed);
            !off
        }
    }
}

/// One mutation in this many is structural, and one crossover, for a small
/// input; the others are libFuzzer's own.
const STRUCTURAL_SHARE: u64 = 4;

/// For an input of `size` bytes, one structural mutation in this many plus
/// one: fewer the longer the input, as [`STRUCTURAL_SHARE`] and then one
/// less in each 32 bytes. A structural mutation builds the value two or
/// three times under the draw record, in code that a fuzz build instruments
/// as it does the target's, which costs more the more reads the value has
/// (a `Vec<u8>` one a byte): about as much as several executions of a small
/// target. So the mutator takes a share of the time that stays about the
/// same whatever the length.
fn structural_odds(size: usize) -> u64 {
    STRUCTURAL_SHARE - 1 + (size / 32) as u64
}

/// The generator of one mutation, from libFuzzer's seed.
fn seeded(seed: u32, salt: u64) -> Rng {
    let mut rng = Rng::new(u64::from(seed).wrapping_mul(0x9E37_79B9_7F4A_7C15) ^ salt);
    rng.next_u64();
    rng
}

/// The body of the custom mutator that [`fuzz_target!`](crate::fuzz_target)
/// defines (`LLVMFuzzerCustomMutator`): changes the `size` bytes at `data`
/// (room for `max_size`) along the structure of the `T` they give, or with
/// `byte_mutate` (libFuzzer's own mutation), and gives the new size.
/// `property` is only for the type. The same seed gives the same mutation.
///
/// # Safety
///
/// `data` must point at `max_size` writable bytes, of which the first
/// `size` are the input, as libFuzzer guarantees; `byte_mutate` must be
/// libFuzzer's `LLVMFuzzerMutate` or as safe to call.
#[doc(hidden)]
pub unsafe fn fuzz_mutate<T, F>(
    data: *mut u8,
    size: usize,
    max_size: usize,
    seed: u32,
    byte_mutate: ByteMutator,
    property: &F,
) -> usize
where
    T: for<'a> Vantrel<'a>,
    F: Fn(T),
{
    let _ = property;
    if data.is_null() || size > max_size {
        return size;
    }
    let mut rng = seeded(seed, 0x6D75_7461_7465);
    if enabled() && rng.up_to(structural_odds(size)) == 0 {
        // SAFETY: `size` bytes at `data` are the input.
        let input = std::slice::from_raw_parts(data, size).to_vec();
        let bytes = |buffer: &mut Vec<u8>, room: usize| call_byte_mutator(byte_mutate, buffer, room);
        if let Ok(Some(out)) = panics::catch(|| mutate::<T>(&input, max_size, &mut rng, &bytes)) {
            if out.len() <= max_size {
                // SAFETY: `data` has room for `max_size` bytes.
                std::ptr::copy_nonoverlapping(out.as_ptr(), data, out.len());
                return out.len();
            }
        }
    }
    byte_mutate(data, size, max_size)
}

/// The body of the custom crossover that [`fuzz_target!`](crate::fuzz_target)
/// defines (`LLVMFuzzerCustomCrossOver`): writes to `out` (room for
/// `max_out_size`) the first input with a sub-value of the second put in,
/// and gives its size; 0 when none fits, which has libFuzzer mutate
/// otherwise (and always with `VANTREL_MUTATOR=off`).
///
/// # Safety
///
/// `data1` and `data2` must point at `size1` and `size2` readable bytes,
/// `out` at `max_out_size` writable ones, as libFuzzer guarantees.
#[doc(hidden)]
#[allow(clippy::too_many_arguments)]
pub unsafe fn fuzz_crossover<T, F>(
    data1: *const u8,
    size1: usize,
    data2: *const u8,
    size2: usize,
    out: *mut u8,
    max_out_size: usize,
    seed: u32,
    property: &F,
) -> usize
where
    T: for<'a> Vantrel<'a>,
    F: Fn(T),
{
    let _ = property;
    if !enabled() || data1.is_null() || data2.is_null() || out.is_null() {
        return 0;
    }
    // SAFETY: as the caller guarantees.
    let (first, second) = (std::slice::from_raw_parts(data1, size1), std::slice::from_raw_parts(data2, size2));
    let mut rng = seeded(seed, 0x0063_726F_7373);
    if rng.up_to(structural_odds(size1.max(size2))) != 0 {
        return 0;
    }
    match panics::catch(|| crossover::<T>(first, second, max_out_size, &mut rng)) {
        Ok(Some(made)) if made.len() <= max_out_size && !made.is_empty() => {
            // SAFETY: `out` has room for `max_out_size` bytes.
            std::ptr::copy_nonoverlapping(made.as_ptr(), out, made.len());
            made.len()
        }
        _ => 0,
    }
}

/// One structural mutation of `input` as a `T` (at most `max_size` bytes),
/// with `seed`, byte mutations of a single read being a bit flip: the new
/// input, none when no edit applies, or the message of a panic of the
/// mutator's own code. For testing the mutator (its fuzz target).
#[doc(hidden)]
pub fn mutate_structure<T: for<'a> Vantrel<'a>>(
    input: &[u8],
    max_size: usize,
    seed: u32,
) -> std::result::Result<Option<Vec<u8>>, String> {
    let flip = |buffer: &mut Vec<u8>, _: usize| {
        if let Some(first) = buffer.first_mut() {
            *first ^= 1;
        }
    };
    own_panics(|| mutate::<T>(input, max_size, &mut seeded(seed, 0), &flip))
}

/// [`mutate_structure`] for the crossover of `first` and `second`.
#[doc(hidden)]
pub fn crossover_structure<T: for<'a> Vantrel<'a>>(
    first: &[u8],
    second: &[u8],
    max_size: usize,
    seed: u32,
) -> std::result::Result<Option<Vec<u8>>, String> {
    own_panics(|| crossover::<T>(first, second, max_size, &mut seeded(seed, 0)))
}

/// `f`'s result, or the message of a panic of the mutator's own code in it.
fn own_panics<R>(f: impl FnOnce() -> R) -> std::result::Result<R, String> {
    OWN_PANIC.with(|own| own.borrow_mut().take());
    let result = panics::catch(f)?;
    match OWN_PANIC.with(|own| own.borrow_mut().take()) {
        Some(panic) => Err(panic),
        None => Ok(result),
    }
}

/// Runs libFuzzer's mutation on `buffer`, which may grow to `room` bytes.
fn call_byte_mutator(byte_mutate: ByteMutator, buffer: &mut Vec<u8>, room: usize) {
    let size = buffer.len();
    buffer.resize(room.max(size), 0);
    // SAFETY: the buffer holds `room` bytes, of which the first `size` are
    // the input.
    let made = unsafe { byte_mutate(buffer.as_mut_ptr(), size, buffer.len()) };
    buffer.truncate(made.min(room.max(size)));
}

/// A byte mutation of a buffer that may grow to the given room.
pub(crate) type Bytes<'m> = dyn Fn(&mut Vec<u8>, usize) + 'm;

/// The record of the value of `T` that `bytes` give, or none when they
/// give none (or its construction panics).
fn record_of<T: for<'a> Vantrel<'a>>(bytes: &[u8]) -> Option<Record> {
    let (built, record) =
        record::recorded(bytes, || panics::catch(|| T::vantrel_take_rest(Unstructured::drawn(bytes, true)).is_ok()));
    match built {
        Ok(true) => Some(record),
        _ => None,
    }
}

/// What a read is, for telling whether a token's bytes suit a read: its
/// class (reads of one class take the same kind of bytes).
fn class(kind: Read) -> u8 {
    match kind {
        Read::Int { .. } | Read::Raw => 0,
        Read::Bool => 1,
        Read::Char => 2,
        Read::Float => 3,
        Read::Length { .. } => 4,
        Read::Range { .. } => 5,
        Read::Choice { .. } => 6,
        Read::Bytes => 7,
    }
}

/// Whether a read of `kind` is of a value that its place decides how to
/// read (a length, range or choice): such a token keeps its value.
fn counted(kind: Read) -> bool {
    matches!(kind, Read::Length { .. } | Read::Range { .. } | Read::Choice { .. })
}

fn read_le(bytes: &[u8]) -> u128 {
    bytes.iter().take(16).rev().fold(0u128, |acc, &b| (acc << 8) | u128::from(b))
}

/// The value a length, range or choice read of `kind` gives from `bytes`.
fn decode(kind: Read, bytes: &[u8]) -> u128 {
    let raw = read_le(bytes);
    match kind {
        Read::Length { most } => raw % (u128::from(most) + 1),
        Read::Range { width, .. } => match width.checked_add(1) {
            Some(count) => raw % count,
            None => raw,
        },
        Read::Choice { count } => ((raw & 0xFFFF_FFFF) * u128::from(count)) >> 32,
        _ => raw,
    }
}

/// Writes to `out` the bytes by which a read of `kind` gives `value` (the
/// nearest it can).
fn encode(kind: Read, value: u128, out: &mut [u8]) {
    let raw = match kind {
        Read::Length { most } => value.min(u128::from(most)),
        Read::Range { width, .. } => value.min(width),
        Read::Choice { count } => {
            let count = u128::from(count.max(1));
            let index = value.min(count - 1);
            // The least x whose index is `index`: ceil(index * 2^32 / count).
            ((index << 32) + count - 1) / count
        }
        _ => value,
    };
    let bytes = raw.to_le_bytes();
    for (i, byte) in out.iter_mut().enumerate() {
        *byte = bytes.get(i).copied().unwrap_or(0);
    }
}

/// Where a read token's bytes come from.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
enum Data {
    /// Its bytes in the arena, as they were read (or as an edit made them).
    Kept,
    /// The value of a length, range or choice, set by an edit.
    Value(u128),
    /// Drawn again when the read comes.
    Fresh,
}

/// One read or mark of an input.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
enum Tok {
    Mark(Mark, u32),
    /// A read of `kind` whose bytes are the arena's `start..start + len`.
    Draw {
        kind: Read,
        start: usize,
        len: usize,
        data: Data,
    },
}

/// An input as tokens, with the bytes they point into.
#[derive(Clone, Debug)]
struct Plan {
    arena: Vec<u8>,
    toks: Vec<Tok>,
    /// The arena's bytes after the last read, which no read took.
    tail: (usize, usize),
    /// The tokens before a read that the input's end may have cut short.
    whole: usize,
}

/// A collection or a pointer in a token list: the mark that enters it, the
/// depth inside, the length read before it, its elements (each from its
/// mark to the next), and the index where it ends.
#[derive(Clone, Debug)]
struct Group {
    enter: usize,
    depth: u32,
    length: Option<usize>,
    elements: Vec<(usize, usize)>,
    end: usize,
}

/// The tokens of `bytes`, of which `record` is the record, appended to
/// `arena`; the bytes after the last read; and how many tokens come before
/// that read when it ends at the input's end (which may have cut it short),
/// else all.
fn tokens(bytes: &[u8], record: &Record, arena: &mut Vec<u8>) -> (Vec<Tok>, (usize, usize), usize) {
    let offset = arena.len();
    arena.extend_from_slice(bytes);
    let mut toks = Vec::with_capacity(record.draws.len() + record.events.len());
    let (mut end, mut next) = (0usize, 0usize);
    let mut draws_before = |limit: usize, toks: &mut Vec<Tok>| {
        while next < record.draws.len() && record.draws[next].start < limit {
            let draw = record.draws[next];
            next += 1;
            // A read of bytes read already is a peek, or a clone's read:
            // the first read of them stands for them.
            if draw.len == 0 || draw.start < end || draw.start + draw.len > bytes.len() {
                continue;
            }
            toks.push(Tok::Draw { kind: draw.kind, start: offset + draw.start, len: draw.len, data: Data::Kept });
            end = draw.start + draw.len;
        }
    };
    for event in &record.events {
        draws_before(event.at, &mut toks);
        toks.push(Tok::Mark(event.mark, event.depth));
    }
    draws_before(usize::MAX, &mut toks);
    let last = toks.iter().rposition(|t| matches!(t, Tok::Draw { .. }));
    let whole = match last {
        Some(last) if end == bytes.len() => last,
        _ => toks.len(),
    };
    (toks, (offset + end, bytes.len() - end), whole)
}

/// The collections and pointers of a token list.
fn groups(toks: &[Tok]) -> Vec<Group> {
    let mut groups: Vec<Group> = Vec::new();
    let mut open: Vec<usize> = Vec::new();
    let close_element = |group: &mut Group, at: usize| {
        if let Some(last) = group.elements.last_mut() {
            if last.1 == usize::MAX {
                last.1 = at;
            }
        }
    };
    for (i, tok) in toks.iter().enumerate() {
        let (mark, depth) = match *tok {
            Tok::Mark(mark, depth) => (mark, depth),
            Tok::Draw { .. } => continue,
        };
        // Groups inside the level of this mark end here (a group built to
        // the end of its source has no mark that leaves it).
        let inside = |group: &Group| match mark {
            Mark::Leave => group.depth < depth,
            Mark::Element => group.depth < depth,
            Mark::Enter => group.depth <= depth,
        };
        while let Some(&g) = open.last() {
            if inside(&groups[g]) {
                groups[g].end = i;
                close_element(&mut groups[g], i);
                open.pop();
            } else {
                break;
            }
        }
        match mark {
            Mark::Enter => {
                let length = i.checked_sub(1).filter(
                    |&j| matches!(toks[j], Tok::Draw { kind: Read::Length { .. }, data, .. } if data != Data::Fresh),
                );
                groups.push(Group { enter: i, depth, length, elements: Vec::new(), end: toks.len() });
                open.push(groups.len() - 1);
            }
            Mark::Element => {
                if let Some(&g) = open.last() {
                    if groups[g].depth == depth {
                        close_element(&mut groups[g], i);
                        groups[g].elements.push((i, usize::MAX));
                    }
                }
            }
            Mark::Leave => {}
        }
    }
    for group in &mut groups {
        let end = group.end;
        close_element(group, end);
    }
    groups
}

/// The first read of the tokens `range`, and the marks before it:
/// sub-values that start alike are taken for values of one type (an enum's
/// choice among as many variants, an integer of one width, ...).
fn signature(toks: &[Tok], range: (usize, usize)) -> Option<(u8, u128, u32)> {
    let mut marks = 0;
    for tok in toks.get(range.0..range.1)?.iter() {
        match *tok {
            Tok::Mark(mark, _) => marks = marks * 3 + 1 + mark as u32,
            Tok::Draw { kind, len, .. } => {
                let detail = match kind {
                    Read::Choice { count } => u128::from(count),
                    Read::Range { width, .. } => width,
                    Read::Length { .. } | Read::Bytes => 0,
                    _ => len as u128,
                };
                return Some((class(kind), detail, marks));
            }
        }
    }
    None
}

/// Whether the tokens `range` hold a read.
fn has_reads(toks: &[Tok], range: (usize, usize)) -> bool {
    toks.get(range.0..range.1).map_or(false, |toks| toks.iter().any(|t| matches!(t, Tok::Draw { .. })))
}

/// A copy of `toks[range]` placed `shift` levels shallower (its marks'
/// depths raised by `shift`); none if a depth would fall below zero.
fn moved(toks: &[Tok], range: (usize, usize), shift: i64) -> Option<Vec<Tok>> {
    toks.get(range.0..range.1)?
        .iter()
        .map(|tok| match *tok {
            Tok::Mark(mark, depth) => u32::try_from(i64::from(depth) + shift).ok().map(|d| Tok::Mark(mark, d)),
            draw => Some(draw),
        })
        .collect()
}

/// A sub-value of a token list: an element (of a group at `depth`) or what
/// a pointer or collection holds.
#[derive(Clone, Copy, Debug)]
struct Sub {
    range: (usize, usize),
    depth: u32,
    element: bool,
}

/// The tokens that sub-values are copied from, with their groups: `same`
/// when they are the input's own; `whole` of them come before the last
/// read, which the input's end may have cut short.
struct Source<'s> {
    toks: &'s [Tok],
    groups: &'s [Group],
    whole: usize,
    same: bool,
}

impl Source<'_> {
    /// Whether the tokens `range` make a sub-value that is whole: one that
    /// has reads, none of them cut short by the input's end.
    fn whole(&self, range: (usize, usize)) -> bool {
        range.1 <= self.whole && has_reads(self.toks, range)
    }
}

fn subs(groups: &[Group]) -> Vec<Sub> {
    let mut out = Vec::new();
    for group in groups {
        if group.elements.is_empty() {
            if group.end > group.enter + 1 {
                out.push(Sub { range: (group.enter + 1, group.end), depth: group.depth, element: false });
            }
        } else {
            out.extend(group.elements.iter().map(|&range| Sub { range, depth: group.depth, element: true }));
        }
    }
    out
}

fn pick<X: Copy>(rng: &mut Rng, items: &[X]) -> Option<X> {
    if items.is_empty() {
        None
    } else {
        Some(items[rng.up_to(items.len() as u64 - 1) as usize])
    }
}

impl Plan {
    fn of(bytes: &[u8], record: &Record) -> Plan {
        let mut arena = Vec::with_capacity(bytes.len() + 64);
        let (toks, tail, whole) = tokens(bytes, record, &mut arena);
        Plan { arena, toks, tail, whole }
    }

    /// The bytes of the tokens in order, then the tail: the new input as
    /// it would be if every read kept its place.
    fn image(&self) -> Vec<u8> {
        let mut out = Vec::with_capacity(self.arena.len());
        for tok in &self.toks {
            if let Tok::Draw { kind, start, len, data } = *tok {
                let at = out.len();
                out.extend_from_slice(&self.arena[start..start + len]);
                if let Data::Value(value) = data {
                    encode(kind, value, &mut out[at..]);
                }
            }
        }
        out.extend_from_slice(&self.arena[self.tail.0..self.tail.0 + self.tail.1]);
        out
    }

    /// The count of elements that the length read at `index` gives.
    fn count_at(&self, index: usize) -> Option<u128> {
        match self.toks.get(index)? {
            Tok::Draw { kind, start, len, data } => Some(match *data {
                Data::Value(value) => value,
                _ => decode(*kind, &self.arena[*start..*start + *len]),
            }),
            Tok::Mark(..) => None,
        }
    }

    fn set_value(&mut self, index: usize, value: u128) {
        if let Some(Tok::Draw { data, .. }) = self.toks.get_mut(index) {
            *data = Data::Value(value);
        }
    }

    /// Draws one read again.
    fn redraw(&mut self, rng: &mut Rng) -> Option<()> {
        let index = pick_token(rng, &self.toks, |t| matches!(t, Tok::Draw { kind, .. } if class(*kind) != 6))?;
        if let Tok::Draw { data, .. } = &mut self.toks[index] {
            *data = Data::Fresh;
        }
        Some(())
    }

    /// Gives an enum another variant.
    fn change_variant(&mut self, rng: &mut Rng) -> Option<()> {
        let index = pick_token(
            rng,
            &self.toks,
            |t| matches!(t, Tok::Draw { kind: Read::Choice { count }, .. } if *count >= 2),
        )?;
        let (count, now) = match self.toks[index] {
            Tok::Draw { kind: Read::Choice { count }, .. } => (count, self.count_at(index)?),
            _ => return None,
        };
        let other = (now as u64 + 1 + rng.up_to(count - 2)) % count;
        self.set_value(index, u128::from(other));
        Some(())
    }

    /// Deletes an element, with its collection's length one lower.
    fn delete_element(&mut self, rng: &mut Rng, groups: &[Group]) -> Option<()> {
        let group = pick_group(rng, groups, 1)?;
        let (start, end) = pick(rng, &group.elements)?;
        self.recount(group, -1)?;
        self.toks.drain(start..end);
        Some(())
    }

    /// Sets the length read of `group` to its count of elements plus
    /// `change`; a group without one is counted by the bytes it has left.
    fn recount(&mut self, group: &Group, change: i64) -> Option<()> {
        if let Some(length) = group.length {
            let count = self.count_at(length)?.max(group.elements.len() as u128);
            let count = if change < 0 { count.checked_sub(1)? } else { count + change as u128 };
            self.set_value(length, count);
        }
        Some(())
    }

    /// A place for a new element in `group`: before one of its elements, or
    /// at its end, but not after an element that read nothing or was cut
    /// short by the input's end (those stay at the end, where they read so).
    fn place(&self, rng: &mut Rng, group: &Group) -> usize {
        let whole =
            group.elements.iter().take_while(|&&(s, e)| e <= self.whole && has_reads(&self.toks, (s, e))).count();
        let place = rng.up_to(whole as u64) as usize;
        group.elements.get(place).map_or(group.end, |e| e.0)
    }

    /// Copies an element to another place of its collection.
    fn copy_element(&mut self, rng: &mut Rng, groups: &[Group]) -> Option<()> {
        let group = pick_group(rng, groups, 1)?;
        // An element that read nothing or was cut short by the input's end
        // has no whole reads to copy.
        let read: Vec<(usize, usize)> =
            group.elements.iter().copied().filter(|&(s, e)| e <= self.whole && has_reads(&self.toks, (s, e))).collect();
        let source = pick(rng, &read)?;
        let at = self.place(rng, group);
        let copy = self.toks.get(source.0..source.1)?.to_vec();
        self.recount(group, 1)?;
        self.toks.splice(at..at, copy);
        Some(())
    }

    /// Swaps two elements of a collection.
    fn swap_elements(&mut self, rng: &mut Rng, groups: &[Group]) -> Option<()> {
        let group = pick_group(rng, groups, 2)?;
        // Elements that read nothing, or were cut short, are read so only
        // at the end.
        let whole: Vec<(usize, usize)> =
            group.elements.iter().copied().filter(|&(s, e)| e <= self.whole && has_reads(&self.toks, (s, e))).collect();
        if whole.len() < 2 {
            return None;
        }
        let first = rng.up_to(whole.len() as u64 - 2) as usize;
        let second = first + 1 + rng.up_to((whole.len() - first - 2) as u64) as usize;
        let (a, b) = (whole[first], whole[second]);
        let mut swapped = self.toks[b.0..b.1].to_vec();
        swapped.extend_from_slice(&self.toks[a.1..b.0]);
        swapped.extend_from_slice(&self.toks[a.0..a.1]);
        self.toks.splice(a.0..b.1, swapped);
        Some(())
    }

    /// Replaces a sub-value by another of `from` (this input as it was, or
    /// another input in the same arena) that starts with the same reads.
    fn replace_sub(&mut self, rng: &mut Rng, groups: &[Group], from: &Source<'_>) -> Option<()> {
        let targets: Vec<Sub> =
            subs(groups).into_iter().filter(|t| t.range.1 <= self.whole && has_reads(&self.toks, t.range)).collect();
        let sources: Vec<Sub> = subs(from.groups).into_iter().filter(|s| from.whole(s.range)).collect();
        for _ in 0..4 {
            let target = pick(rng, &targets)?;
            let shape = signature(&self.toks, target.range);
            if shape.is_none() {
                continue;
            }
            let alike: Vec<Sub> = sources
                .iter()
                .filter(|s| {
                    s.element == target.element
                        && (s.range != target.range || !from.same)
                        && signature(from.toks, s.range) == shape
                })
                .copied()
                .collect();
            if let Some(source) = pick(rng, &alike) {
                let copy = moved(from.toks, source.range, i64::from(target.depth) - i64::from(source.depth))?;
                self.toks.splice(target.range.0..target.range.1, copy);
                return Some(());
            }
        }
        None
    }

    /// Adds an element of another input's collection to a collection of
    /// this one whose elements start alike.
    fn add_element_from(&mut self, rng: &mut Rng, groups: &[Group], from: &Source<'_>) -> Option<()> {
        let group = pick_group(rng, groups, 1)?;
        let shape = group.elements.iter().map(|&e| signature(&self.toks, e)).find(Option::is_some)??;
        let alike: Vec<((usize, usize), u32)> = from
            .groups
            .iter()
            .flat_map(|g| g.elements.iter().map(move |&e| (e, g.depth)))
            .filter(|&(e, _)| from.whole(e) && signature(from.toks, e) == Some(shape))
            .collect();
        let (range, depth) = pick(rng, &alike)?;
        let copy = moved(from.toks, range, i64::from(group.depth) - i64::from(depth))?;
        let at = self.place(rng, group);
        self.recount(group, 1)?;
        self.toks.splice(at..at, copy);
        Some(())
    }

    /// Has libFuzzer's mutation change the bytes of one read; a string's
    /// length read follows its bytes.
    fn mutate_read(&mut self, rng: &mut Rng, bytes: &Bytes<'_>) -> Option<()> {
        let reads: Vec<usize> = (0..self.toks.len())
            .filter(|&i| match self.toks[i] {
                Tok::Draw { kind: Read::Int { .. } | Read::Raw | Read::Float, len, .. } => len >= 2,
                Tok::Draw { kind: Read::Bytes, .. } => true,
                _ => false,
            })
            .collect();
        let index = pick(rng, &reads)?;
        let (kind, start, len) = match self.toks[index] {
            Tok::Draw { kind, start, len, .. } => (kind, start, len),
            Tok::Mark(..) => return None,
        };
        let mut buffer = self.arena[start..start + len].to_vec();
        let room = if kind == Read::Bytes { len + 16 } else { len };
        bytes(&mut buffer, room);
        if kind != Read::Bytes {
            buffer.resize(len, 0);
        }
        let length = index.checked_sub(1).filter(|&i| {
            matches!(self.toks[i], Tok::Draw { kind: Read::Length { .. }, .. })
                && kind == Read::Bytes
                && self.count_at(i) == Some(len as u128)
        });
        if let Some(length) = length {
            self.set_value(length, buffer.len() as u128);
        }
        let at = self.arena.len();
        self.arena.extend_from_slice(&buffer);
        self.toks[index] = Tok::Draw { kind, start: at, len: buffer.len(), data: Data::Kept };
        Some(())
    }
}

/// A token that `suits`: the first from a place drawn at random on, round
/// to the start (a pass over the tokens only when few suit).
fn pick_token(rng: &mut Rng, toks: &[Tok], suits: impl Fn(&Tok) -> bool) -> Option<usize> {
    if toks.is_empty() {
        return None;
    }
    let from = rng.up_to(toks.len() as u64 - 1) as usize;
    (from..toks.len()).chain(0..from).find(|&i| suits(&toks[i]))
}

/// A group with at least `least` elements.
fn pick_group<'g>(rng: &mut Rng, groups: &'g [Group], least: usize) -> Option<&'g Group> {
    let with: Vec<usize> = (0..groups.len()).filter(|&g| groups[g].elements.len() >= least).collect();
    pick(rng, &with).map(|g| &groups[g])
}

/// The state of an input being written from tokens: the source reads a
/// buffer of `len` bytes at `base` only for their places; each read's bytes
/// are made into the `len` bytes at `out` from the next token, of which the
/// first `decided` are made.
pub(crate) struct Replay {
    base: *const u8,
    len: usize,
    out: *mut u8,
    decided: usize,
    rng: Rng,
    plan: Plan,
    /// The next token.
    at: usize,
    /// Set while the reads have no tokens (a group or an element that the
    /// input did not have): until a mark of an element at or above the
    /// first depth, or of a leave at or above the second; the third tells
    /// that such a leave is the one of a group entered meanwhile.
    fresh: Option<(u32, u32, bool)>,
    /// The bytes of the read tokens passed over at marks.
    passed: usize,
    /// The bytes of read tokens missing at the end of the input.
    short: usize,
    /// How many lengths were cut to what the bytes left can hold.
    clamped: usize,
    /// Set while the replay's own code runs inside the construction: a
    /// panic caught while it is set is the mutator's, not the type's.
    busy: bool,
}

impl Replay {
    pub(crate) fn place(&self) -> (*const u8, usize) {
        (self.base, self.len)
    }

    /// Makes the bytes `start..start + n` for a read of `kind` (those made
    /// already, by a read of a clone of the source, stay), and hands them
    /// out.
    pub(crate) fn make<'a>(&mut self, start: usize, n: usize, kind: Read) -> &'a [u8] {
        self.busy = true;
        let made = self.make_bytes(start, n, kind);
        self.busy = false;
        made
    }

    fn make_bytes<'a>(&mut self, start: usize, n: usize, kind: Read) -> &'a [u8] {
        let end = start + n;
        if n > 0 && end > self.decided {
            let from = self.decided.max(start);
            // SAFETY: `out` holds `len` bytes (`end <= len`); no slice handed
            // out covers a byte at or past `decided`.
            let undecided = unsafe { std::slice::from_raw_parts_mut(self.out.add(from), end - from) };
            let token = if from > start || self.fresh.is_some() { None } else { self.next_read() };
            if let Some(Tok::Draw { len, .. }) = token {
                if end == self.len {
                    self.short += len.saturating_sub(n);
                }
            }
            self.write(token, kind, from - start, undecided);
            self.decided = end;
            if let (Some(_), Read::Length { .. }) = (token, kind) {
                // SAFETY: as above; the bytes are made.
                let made = unsafe { std::slice::from_raw_parts(self.out.add(start), n) };
                if decode(kind, made) == 0 {
                    self.pass_empty_group();
                }
            }
        } else if n == 0 && start == self.len && start >= self.decided && self.fresh.is_none() {
            // A read past the end: its token's bytes are missing.
            if let Some(Tok::Draw { len, .. }) = self.next_read() {
                self.short += len;
            }
        }
        // SAFETY: the bytes are made and never written again; `out` lives as
        // long as the source's bytes.
        unsafe { std::slice::from_raw_parts(self.out.add(start), n) }
    }

    /// Passes over the group that the next token enters, if it does: its
    /// length is now zero, and an empty collection enters no level.
    fn pass_empty_group(&mut self) {
        let depth = match self.plan.toks.get(self.at) {
            Some(&Tok::Mark(Mark::Enter, depth)) => depth,
            _ => return,
        };
        let mut j = self.at + 1;
        while let Some(&tok) = self.plan.toks.get(j) {
            match tok {
                Tok::Mark(Mark::Leave, d) if d == depth + 1 => {
                    j += 1;
                    break;
                }
                Tok::Mark(Mark::Leave, d) | Tok::Mark(Mark::Element, d) if d > depth => break,
                _ => j += 1,
            }
        }
        self.pass_to(j);
    }

    /// The bytes of the read tokens `from..to`.
    fn bytes_between(&self, from: usize, to: usize) -> usize {
        let toks = self.plan.toks.get(from..to).unwrap_or(&[]);
        toks.iter().map(|t| if let Tok::Draw { len, .. } = *t { len } else { 0 }).sum()
    }

    /// Moves to the token `to`, passing over those before it.
    fn pass_to(&mut self, to: usize) {
        self.passed += self.bytes_between(self.at, to);
        self.at = to;
    }

    fn next_read(&mut self) -> Option<Tok> {
        match self.plan.toks.get(self.at) {
            Some(&tok @ Tok::Draw { .. }) => {
                self.at += 1;
                Some(tok)
            }
            _ => None,
        }
    }

    /// The bytes of a read of `kind` (from its byte `skip`) from `token`.
    fn write(&mut self, token: Option<Tok>, kind: Read, skip: usize, out: &mut [u8]) {
        let n = skip + out.len();
        let (old, start, len, data) = match token {
            Some(Tok::Draw { kind, start, len, data }) if skip == 0 => (kind, start, len, data),
            _ => return generate::fill(&mut self.rng, kind, n, skip, out),
        };
        if class(old) != class(kind) || data == Data::Fresh {
            return generate::fill(&mut self.rng, kind, n, skip, out);
        }
        let bytes = &self.plan.arena[start..start + len];
        if counted(kind) {
            let value = match data {
                Data::Value(value) => value,
                _ => decode(old, bytes),
            };
            if let Read::Length { most } = kind {
                self.clamped += usize::from(value > u128::from(most));
            }
            if data == Data::Kept && len == n && decode(kind, bytes) == value {
                out.copy_from_slice(bytes);
            } else {
                encode(kind, value, out);
            }
            return;
        }
        let kept = len.min(n);
        out[..kept].copy_from_slice(&bytes[..kept]);
        if kept < n {
            generate::fill(&mut self.rng, kind, n, kept, &mut out[kept..]);
        }
    }

    /// A mark of the nesting: the tokens follow it, passing over those of
    /// reads that no longer come.
    pub(crate) fn mark(&mut self, mark: Mark, depth: u32) {
        self.busy = true;
        self.follow(mark, depth);
        self.busy = false;
    }

    fn follow(&mut self, mark: Mark, depth: u32) {
        if let Some((element, leave, entered)) = self.fresh {
            let ends = match mark {
                Mark::Enter => false,
                Mark::Element => depth >= element,
                Mark::Leave => depth >= leave,
            };
            if !ends {
                return;
            }
            self.fresh = None;
            if entered && mark == Mark::Leave && depth == leave {
                return;
            }
        }
        let toks = &self.plan.toks;
        match mark {
            Mark::Enter => {
                if toks.get(self.at) == Some(&Tok::Mark(Mark::Enter, depth)) {
                    self.at += 1;
                } else {
                    self.fresh = Some((depth + 1, depth + 1, true));
                }
            }
            Mark::Leave => {
                let mut j = self.at;
                while let Some(&tok) = toks.get(j) {
                    match tok {
                        Tok::Mark(Mark::Leave, d) if d == depth => {
                            self.pass_to(j);
                            self.at = j + 1;
                            return;
                        }
                        Tok::Mark(Mark::Leave, d) if d > depth => return,
                        Tok::Mark(_, d) if d >= depth => return,
                        _ => j += 1,
                    }
                }
            }
            Mark::Element => {
                let mut j = self.at;
                while let Some(&tok) = toks.get(j) {
                    match tok {
                        Tok::Mark(Mark::Element, d) if d == depth => {
                            self.pass_to(j);
                            self.at = j + 1;
                            return;
                        }
                        Tok::Mark(Mark::Leave, d) if d > depth => break,
                        Tok::Mark(Mark::Element, d) if d > depth => break,
                        Tok::Mark(Mark::Enter, d) if d >= depth => break,
                        _ => j += 1,
                    }
                }
                // The input had no more elements here: this one is new.
                self.pass_to(j);
                self.fresh = Some((depth, depth + 1, false));
            }
        }
    }
}

/// Writes the input `plan` gives, at most `max_size` bytes, by building a
/// `T` over it: the bytes, when they give a value. The new input is as long
/// as the tokens' bytes, and then, when reads were drawn fresh (a larger
/// variant) or passed over (a smaller one), as long again as the tokens
/// left at its end or cut short there, less what was passed over, so that the reads at
/// the end keep their bytes and no bytes are left over for new elements.
fn replay<T: for<'a> Vantrel<'a>>(plan: Plan, max_size: usize, rng: Rng) -> Option<Vec<u8>> {
    let image = plan.image();
    let first = replay_once::<T>(plan, image.clone(), max_size, rng.clone());
    if first.passed == 0 && first.left == 0 {
        return if first.built { Some(first.out) } else { None };
    }
    let mut image = image;
    image.resize((image.len() + first.left).saturating_sub(first.passed), 0);
    let second = replay_once::<T>(first.plan, image, max_size, rng);
    // Fewer bytes may hold fewer elements than a length asks for: then the
    // bytes left over are better.
    let best = if second.clamped > first.clamped { first.out } else { second.out };
    if (second.clamped > first.clamped && first.built) || (second.clamped <= first.clamped && second.built) {
        Some(best)
    } else {
        None
    }
}

/// What one replay made.
struct Replayed {
    /// Whether the bytes built a value.
    built: bool,
    /// The plan, given back.
    plan: Plan,
    /// The bytes of the tokens passed over, and of those left at the end
    /// or cut short there.
    passed: usize,
    left: usize,
    /// How many lengths were cut to what the bytes could hold.
    clamped: usize,
    out: Vec<u8>,
}

thread_local! {
    /// The message of a panic of the mutator's own code during a replay
    /// (which the construction's catch took for the type's).
    static OWN_PANIC: std::cell::RefCell<Option<String>> = const { std::cell::RefCell::new(None) };
}

/// One replay of `plan` over `out` (cut to `max_size`).
fn replay_once<T: for<'a> Vantrel<'a>>(plan: Plan, mut out: Vec<u8>, max_size: usize, rng: Rng) -> Replayed {
    out.truncate(max_size);
    let shape = vec![0u8; out.len()];
    let replay = Replay {
        base: shape.as_ptr(),
        len: shape.len(),
        out: out.as_mut_ptr(),
        decided: 0,
        rng,
        plan,
        at: 0,
        fresh: None,
        passed: 0,
        short: 0,
        clamped: 0,
        busy: false,
    };
    let mut watch = Watch::Replay(replay);
    let built = record::with_watch(&mut watch, || {
        panics::catch(|| T::vantrel_take_rest(Unstructured::drawn(&shape, true)).is_ok())
    });
    match watch {
        Watch::Replay(replay) => {
            let left = replay.short + replay.bytes_between(replay.at, replay.plan.toks.len());
            let (passed, clamped) = (replay.passed, replay.clamped);
            if replay.busy {
                if let Err(panic) = &built {
                    OWN_PANIC.with(|own| *own.borrow_mut() = Some(panic.clone()));
                }
            }
            Replayed { built: built == Ok(true), plan: replay.plan, passed, left, clamped, out }
        }
        _ => unreachable!("the watch stays a replay"),
    }
}

/// A structural mutation of `input` as a `T`: none when the input gives no
/// value or no edit made a new one.
pub(crate) fn mutate<T: for<'a> Vantrel<'a>>(
    input: &[u8],
    max_size: usize,
    rng: &mut Rng,
    bytes: &Bytes<'_>,
) -> Option<Vec<u8>> {
    let record = record_of::<T>(input)?;
    let plan = Plan::of(input, &record);
    // The groups, found when an edit needs them.
    let mut found: Option<Vec<Group>> = None;
    for _ in 0..4 {
        let mut edited = plan.clone();
        let edit = rng.up_to(15);
        if (6..=12).contains(&edit) && found.is_none() {
            found = Some(groups(&plan.toks));
        }
        let groups = found.as_deref().unwrap_or(&[]);
        let done = match edit {
            0..=3 => edited.redraw(rng),
            4..=5 => edited.change_variant(rng),
            6..=7 => edited.delete_element(rng, groups),
            8..=9 => edited.copy_element(rng, groups),
            10 => edited.swap_elements(rng, groups),
            11..=12 => {
                let from = Source { toks: &plan.toks, groups, whole: plan.whole, same: true };
                edited.replace_sub(rng, groups, &from)
            }
            _ => edited.mutate_read(rng, bytes),
        };
        if done.is_some() {
            if let Some(out) = replayed_if_new::<T>(edited, input, max_size, rng) {
                return Some(out);
            }
        }
    }
    None
}

/// A crossover of `first` and `second` as values of `T`: the first with a
/// sub-value or an element of the second put in.
pub(crate) fn crossover<T: for<'a> Vantrel<'a>>(
    first: &[u8],
    second: &[u8],
    max_size: usize,
    rng: &mut Rng,
) -> Option<Vec<u8>> {
    let (record1, record2) = (record_of::<T>(first)?, record_of::<T>(second)?);
    let mut plan = Plan::of(first, &record1);
    let (other, _, whole) = tokens(second, &record2, &mut plan.arena);
    let (groups1, groups2) = (groups(&plan.toks), groups(&other));
    let from = Source { toks: &other, groups: &groups2, whole, same: false };
    for _ in 0..4 {
        let mut edited = plan.clone();
        let done = if rng.up_to(1) == 0 {
            edited.replace_sub(rng, &groups1, &from)
        } else {
            edited.add_element_from(rng, &groups1, &from)
        };
        if done.is_some() {
            if let Some(out) = replayed_if_new::<T>(edited, first, max_size, rng) {
                return Some(out);
            }
        }
    }
    None
}

/// The input that the edited plan builds, with fresh reads drawn from a
/// seed of `rng`; none when it builds nothing or gives `original` back.
fn replayed_if_new<T: for<'a> Vantrel<'a>>(
    edited: Plan,
    original: &[u8],
    max_size: usize,
    rng: &mut Rng,
) -> Option<Vec<u8>> {
    let seed = rng.next_u64();
    replay::<T>(edited, max_size, Rng::new(seed)).filter(|out| out != original)
}

#[cfg(test)]
mod tests;

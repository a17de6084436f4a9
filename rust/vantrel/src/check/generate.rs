//! Generation: the inputs of a run, from a seed.
//!
//! A case's input has a length drawn once ([`case_len`]); its bytes are made
//! read by read while the value is built (the draw record's
//! [`Watch::Generate`](super::record::Watch)), each by what the read is
//! for ([`fill`]). The same seed gives the same inputs in the same order.

use super::record::Draw;
use crate::unstructured::Read;

/// A small, fast generator (SplitMix64): the same seed gives the same
/// numbers on every platform.
#[derive(Clone, Debug)]
pub(crate) struct Rng {
    state: u64,
}

impl Rng {
    pub(crate) fn new(seed: u64) -> Self {
        Rng { state: seed }
    }

    /// The state, from which [`Rng::new`] makes this generator again.
    pub(crate) fn state(&self) -> u64 {
        self.state
    }

    pub(crate) fn next_u64(&mut self) -> u64 {
        self.state = self.state.wrapping_add(0x9E37_79B9_7F4A_7C15);
        let mut z = self.state;
        z = (z ^ (z >> 30)).wrapping_mul(0xBF58_476D_1CE4_E5B9);
        z = (z ^ (z >> 27)).wrapping_mul(0x94D0_49BB_1331_11EB);
        z ^ (z >> 31)
    }

    /// A number in `0..=bound`.
    pub(crate) fn up_to(&mut self, bound: u64) -> u64 {
        match bound.checked_add(1) {
            Some(count) => ((u128::from(self.next_u64()) * u128::from(count)) >> 64) as u64,
            None => self.next_u64(),
        }
    }
}

/// The generator of case `index` of a run with `seed`.
pub(crate) fn case_rng(seed: u64, index: u64) -> Rng {
    // The generator's own mixing makes neighbouring states independent.
    Rng::new(seed ^ index.wrapping_mul(0xD1B5_4A32_D192_ED03))
}

/// The length of a case's input: the whole of `sizes` is open to every
/// case. A type that reads at most `longest` bytes gets that many (within
/// `sizes`), so every read has its bytes; any other gets a length drawn
/// from the whole range half the time, from its first quarter otherwise.
pub(crate) fn case_len(rng: &mut Rng, sizes: (usize, usize), longest: Option<usize>) -> usize {
    let (min, max) = sizes;
    if let Some(longest) = longest {
        return longest.max(min).min(max);
    }
    let span = (max - min) as u64;
    let top = if rng.next_u64() & 1 == 0 { span } else { span / 4 };
    min + rng.up_to(top) as usize
}

/// Makes the bytes `skip..skip + out.len()` of a read of `kind` that takes
/// `n` bytes, so that they decode to a useful value: small values and the
/// edges of the type often, ASCII for chars and strings, lengths spread
/// over what the bytes left can hold.
pub(crate) fn fill(rng: &mut Rng, kind: Read, n: usize, skip: usize, out: &mut [u8]) {
    // The common case, in 64 bits: a whole integer of up to 8 bytes.
    if let Read::Int { signed } = kind {
        if n <= 8 && skip == 0 && out.len() == n {
            let bits = 8 * n as u32;
            let all = u64::MAX >> (64 - bits);
            let value = word_integer(rng, bits, all, if signed { all >> 1 } else { all }, signed);
            for (i, byte) in out.iter_mut().enumerate() {
                *byte = (value >> (8 * i)) as u8;
            }
            return;
        }
    }
    if kind == Read::Bytes {
        text(rng, out);
        return;
    }
    let value: u128 = match kind {
        Read::Int { signed } => integer(rng, n, signed),
        Read::Bool => u128::from(rng.next_u64() & 1),
        Read::Char => u128::from(code_point(rng)),
        Read::Float => float(rng, n),
        Read::Length { most } => u128::from(length(rng, most)),
        Read::Range { width, .. } => range_offset(rng, width),
        Read::Choice { count } => {
            let index = rng.up_to(count.saturating_sub(1));
            // The least x whose index is `index`: ceil(index * 2^32 / count).
            ((u128::from(index) << 32) + u128::from(count) - 1) / u128::from(count.max(1))
        }
        Read::Raw | Read::Bytes => u128::from(rng.next_u64()) | u128::from(rng.next_u64()) << 64,
    };
    let bytes = value.to_le_bytes();
    match bytes.get(skip..skip + out.len()) {
        Some(part) => out.copy_from_slice(part),
        None => {
            for (i, byte) in out.iter_mut().enumerate() {
                *byte = bytes.get(skip + i).copied().unwrap_or_else(|| rng.next_u64() as u8);
            }
        }
    }
}

/// The integers made so far in a case (the last [`Earlier::SLOTS`]), for
/// a later integer of the same kind to repeat: a property that needs two
/// equal values, or one that is another plus a little (`c == a + b` with a
/// small `b`), is then found far more often than from independent values.
pub(crate) struct Earlier {
    /// The kind of each value ([`Earlier::kind`]).
    kinds: [u64; Earlier::SLOTS],
    /// The values: an integer's bits, or an offset into its range.
    values: [u128; Earlier::SLOTS],
    count: usize,
}

impl Earlier {
    const SLOTS: usize = 8;

    pub(crate) fn new() -> Self {
        Earlier { kinds: [u64::MAX; Earlier::SLOTS], values: [0; Earlier::SLOTS], count: 0 }
    }

    /// A read of `kind` and `n` bytes as one word: the width and the sign
    /// of an integer, the width of a range (two ranges of widths that
    /// differ only past 63 bits are taken as of one kind).
    fn kind(kind: Read, n: usize) -> u64 {
        match kind {
            Read::Int { signed } => (n as u64) << 1 | u64::from(signed),
            Read::Range { width, .. } => 1 << 63 | (width as u64 & (u64::MAX >> 1)),
            _ => u64::MAX,
        }
    }
}

/// Makes the bytes of a whole read of `kind` into `out`, as [`fill`] does,
/// but for an integer (or a ranged integer) three times in sixteen takes one
/// of the `earlier` values of the same kind and width: as it is three times in
/// eight, one above or below it one in eight, one to sixteen above or below
/// it one in four, and else that far from it as another earlier value (a
/// sum or a difference of two); within its type (wrapping) or its range.
pub(crate) fn fill_again(rng: &mut Rng, kind: Read, out: &mut [u8], earlier: &mut Earlier) {
    let n = out.len();
    let count = match kind {
        Read::Int { .. } if n <= 16 => None,
        Read::Range { width, .. } if n <= 16 => width.checked_add(1),
        _ => return fill(rng, kind, n, 0, out),
    };
    let key = Earlier::kind(kind, n);
    let seen = earlier.count.min(Earlier::SLOTS);
    let same = earlier.kinds[..seen].iter().filter(|&&k| k == key).count();
    let mut value = None;
    if same > 0 {
        let word = rng.next_u64();
        if word & 15 < 3 {
            let nth = |pick: u64| {
                let at = earlier.kinds[..seen].iter().enumerate().filter(|(_, &k)| k == key).nth(pick as usize % same);
                at.map_or(0, |(i, _)| earlier.values[i])
            };
            let again = nth(word >> 4);
            let step = match word >> 8 & 7 {
                0..=2 => 0,
                3 => 1,
                4 | 5 => 1 + u128::from(word >> 11 & 15),
                _ => nth(word >> 20),
            };
            let up = word >> 16 & 1 == 1;
            value = Some(match count {
                // A ranged integer stays in its range.
                Some(count) => {
                    let offset = if up { again.saturating_add(step) } else { again.saturating_sub(step) };
                    offset.min(count - 1)
                }
                None => {
                    let moved = if up { again.wrapping_add(step) } else { again.wrapping_sub(step) };
                    moved & mask(8 * n as u32)
                }
            });
        }
    }
    let value = match value {
        Some(value) => {
            out.copy_from_slice(&value.to_le_bytes()[..n]);
            value
        }
        None => {
            fill(rng, kind, n, 0, out);
            let raw = out.iter().rev().fold(0u128, |acc, &b| acc << 8 | u128::from(b));
            match count {
                Some(count) => raw % count,
                None => raw,
            }
        }
    };
    earlier.kinds[earlier.count % Earlier::SLOTS] = key;
    earlier.values[earlier.count % Earlier::SLOTS] = value;
    earlier.count += 1;
}

/// The mask of the low `bits` bits.
fn mask(bits: u32) -> u128 {
    if bits >= 128 {
        u128::MAX
    } else {
        (1u128 << bits) - 1
    }
}

/// An integer of `n` bytes: five times in eight uniform (so that a `u32`
/// that picks an enum's variant picks each often), one in eight small
/// (below 16, or above -16), one in eight an edge (0, 1, the greatest and
/// least and their neighbours), one in eight of a random number of bits
/// (for an unsigned integer, half of those counted down from the greatest);
/// negative half the time when signed.
fn integer(rng: &mut Rng, n: usize, signed: bool) -> u128 {
    let bits = (8 * n.min(16)) as u32;
    if bits == 0 {
        return 0;
    }
    let all = mask(bits);
    let negate = |x: u128| x.wrapping_neg() & all;
    // One word decides: the choice, the sign, a small value, an edge, a
    // number of bits.
    let decide = rng.next_u64();
    let flip = decide >> 3 & 1 == 1;
    match decide & 7 {
        0..=4 => random(rng, n) & all,
        5 => {
            let x = u128::from(decide >> 4 & 15);
            if flip && signed {
                negate(x)
            } else {
                x
            }
        }
        6 => {
            let top = if signed { all >> 1 } else { all };
            let edges = [0, 1, top, top - 1, top.wrapping_add(1) & all, top.wrapping_add(2) & all, all];
            edges[(decide >> 8) as usize % edges.len()]
        }
        _ => {
            let width = 1 + (decide >> 16) as u32 % bits;
            let x = random(rng, n) & mask(width) & if signed { all >> 1 } else { all };
            match (flip, signed) {
                (false, _) => x,
                (true, true) => negate(x),
                (true, false) => all - x,
            }
        }
    }
}

/// [`integer`] for `bits` of 8 to 64 (`all` their mask, `top` the greatest
/// value), from one word of the generator when that is enough: its sixteen
/// low bits choose the kind of value (3), the sign (1), a small value or an
/// edge or a number of bits (the rest); the others are the uniform bits.
#[inline(always)]
fn word_integer(rng: &mut Rng, bits: u32, all: u64, top: u64, signed: bool) -> u64 {
    let word = rng.next_u64();
    let decide = word & 0xFFFF;
    let random = if bits <= 48 { word >> 16 } else { rng.next_u64() };
    let flip = decide >> 3 & 1 == 1;
    let negate = |x: u64| x.wrapping_neg() & all;
    match decide & 7 {
        0..=4 => random & all,
        5 => {
            let x = decide >> 4 & 15;
            if flip && signed {
                negate(x)
            } else {
                x
            }
        }
        6 => match (decide >> 8) % 7 {
            0 => 0,
            1 => 1,
            2 => top,
            3 => top - 1,
            4 => top.wrapping_add(1) & all,
            5 => top.wrapping_add(2) & all,
            _ => all,
        },
        _ => {
            let width = 1 + (decide >> 8) as u32 % bits;
            let x = random & (u64::MAX >> (64 - width)) & top;
            match (flip, signed) {
                (false, _) => x,
                (true, true) => negate(x),
                (true, false) => all - x,
            }
        }
    }
}

/// Uniform bits for an integer of `n` bytes.
#[inline]
fn random(rng: &mut Rng, n: usize) -> u128 {
    if n <= 8 {
        u128::from(rng.next_u64())
    } else {
        u128::from(rng.next_u64()) | u128::from(rng.next_u64()) << 64
    }
}

/// The reads a value of a fixed-size type made in an earlier case, ready
/// to make the next cases' bytes without the draw record: the runner's fast
/// path for types whose every value reads the same bytes.
pub(crate) struct Template {
    slots: Vec<Slot>,
    len: usize,
}

/// One read of a template: an integer of up to 8 bytes with its masks
/// worked out, or any other read.
enum Slot {
    Word {
        start: usize,
        bits: u32,
        all: u64,
        top: u64,
        signed: bool,
    },
    /// A word after others of the same kind, at `earlier`, which it may
    /// repeat or move from (as [`fill_again`] does).
    Again {
        start: usize,
        bits: u32,
        all: u64,
        top: u64,
        signed: bool,
        earlier: Vec<usize>,
    },
    Other(Draw),
}

/// Room past the end of a template's input, so that an integer of up to 8
/// bytes is written as one word.
pub(crate) const TEMPLATE_SLACK: usize = 8;

impl Template {
    /// The template of the reads `draws` of an input of `len` bytes; `None`
    /// unless they come in order, one after the other.
    pub(crate) fn new(draws: &[Draw], len: usize) -> Option<Self> {
        if draws.windows(2).any(|pair| pair[1].start < pair[0].start + pair[0].len) {
            return None;
        }
        let mut words: Vec<&Draw> = Vec::new();
        let slots = draws
            .iter()
            .filter(|draw| draw.start + draw.len <= len)
            .map(|draw| match draw.kind {
                Read::Int { signed } if (1..=8).contains(&draw.len) => {
                    let bits = 8 * draw.len as u32;
                    let all = u64::MAX >> (64 - bits);
                    let top = if signed { all >> 1 } else { all };
                    let earlier: Vec<usize> = words
                        .iter()
                        .filter(|word| word.kind == draw.kind && word.len == draw.len)
                        .map(|word| word.start)
                        .collect();
                    words.push(draw);
                    match earlier.is_empty() {
                        true => Slot::Word { start: draw.start, bits, all, top, signed },
                        false => Slot::Again { start: draw.start, bits, all, top, signed, earlier },
                    }
                }
                _ => Slot::Other(*draw),
            })
            .collect();
        Some(Template { slots, len })
    }

    /// Makes a case's bytes into `out`, which holds the input's `len` bytes
    /// and [`TEMPLATE_SLACK`] more: each read's as [`fill`] would, bytes
    /// that no read covers as they were.
    pub(crate) fn fill(&self, rng: &mut Rng, out: &mut [u8]) {
        assert!(out.len() >= self.len + TEMPLATE_SLACK);
        for slot in &self.slots {
            match *slot {
                Slot::Word { start, bits, all, top, signed } => {
                    let value = word_integer(rng, bits, all, top, signed);
                    // The bytes past this integer belong to a later read
                    // (reads come in order), to no read, or to the slack.
                    out[start..start + 8].copy_from_slice(&value.to_le_bytes());
                }
                Slot::Again { start, bits, all, top, signed, ref earlier } => {
                    let word = rng.next_u64();
                    let value = if word & 15 < 3 {
                        // The earlier word's bytes are its own: later
                        // reads start past them.
                        let nth = |pick: u64| {
                            let from = earlier[pick as usize % earlier.len()];
                            let mut bytes = [0u8; 8];
                            bytes.copy_from_slice(&out[from..from + 8]);
                            u64::from_le_bytes(bytes) & all
                        };
                        let again = nth(word >> 4);
                        let step = match word >> 8 & 7 {
                            0..=2 => 0,
                            3 => 1,
                            4 | 5 => 1 + (word >> 11 & 15),
                            _ => nth(word >> 20),
                        };
                        let moved =
                            if word >> 16 & 1 == 1 { again.wrapping_add(step) } else { again.wrapping_sub(step) };
                        moved & all
                    } else {
                        word_integer(rng, bits, all, top, signed)
                    };
                    out[start..start + 8].copy_from_slice(&value.to_le_bytes());
                }
                Slot::Other(draw) => fill(rng, draw.kind, draw.len, 0, &mut out[draw.start..draw.start + draw.len]),
            }
        }
    }
}
/// A code point: printable ASCII most of the time, any ASCII, the Basic
/// Multilingual Plane or anything up to U+10FFFF otherwise.
fn code_point(rng: &mut Rng) -> u32 {
    match rng.up_to(15) {
        0..=10 => 0x20 + rng.up_to(0x5E) as u32,
        11..=12 => rng.up_to(0x7F) as u32,
        13..=14 => rng.up_to(0xFFFF) as u32,
        _ => rng.up_to(0x10_FFFF) as u32,
    }
}

/// A float's bits (`n` = 4 or 8): a simple number or an edge most of the
/// time, any bits otherwise.
fn float(rng: &mut Rng, n: usize) -> u128 {
    let choice = rng.up_to(7);
    let simple = |x: f64| {
        if n == 4 {
            u128::from((x as f32).to_bits())
        } else {
            u128::from(x.to_bits())
        }
    };
    match choice {
        0..=2 => {
            let x = rng.up_to(200) as f64 - 100.0;
            simple(if rng.next_u64() & 1 == 0 { x } else { x / 8.0 })
        }
        3..=4 => {
            let edges = [0.0, -0.0, 1.0, -1.0, 0.5, f64::INFINITY, f64::NEG_INFINITY, f64::NAN, f64::MIN_POSITIVE];
            simple(edges[rng.up_to(edges.len() as u64 - 1) as usize])
        }
        _ => u128::from(rng.next_u64()),
    }
}

/// A length of at most `most`: none one time in 32, 1 to 8 two in 32, else
/// up to 40 or up to `most`, so that lengths spread over their range and
/// strings have several characters.
fn length(rng: &mut Rng, most: u64) -> u64 {
    match rng.up_to(31) {
        0 => 0,
        1..=2 => 1 + rng.up_to(most.min(8).saturating_sub(1)).min(most.saturating_sub(1)),
        3..=18 => rng.up_to(most.min(40)),
        _ => rng.up_to(most),
    }
    .min(most)
}

/// An offset into a range of `width + 1` values: uniform half the time,
/// else small, or one of the ends.
fn range_offset(rng: &mut Rng, width: u128) -> u128 {
    match rng.up_to(7) {
        0..=3 => {
            let random = u128::from(rng.next_u64()) | u128::from(rng.next_u64()) << 64;
            match width.checked_add(1) {
                Some(count) => random % count,
                None => random,
            }
        }
        4..=5 => u128::from(rng.up_to(15)).min(width),
        6 => 0,
        _ => width,
    }
}

/// UTF-8 text filling `out`: mostly printable ASCII, now and then a
/// character of two, three or four bytes; one read in eight is a number
/// (digits, then a byte that ends a string), one in 32 any bytes.
fn text(rng: &mut Rng, out: &mut [u8]) {
    if rng.up_to(31) == 0 {
        out.iter_mut().for_each(|b| *b = rng.next_u64() as u8);
        return;
    }
    if rng.up_to(7) == 0 {
        // A number to parse: up to 12 digits, now and then after a sign,
        // then a byte that no UTF-8 text holds, where a string built from
        // the bytes ends however many follow.
        let digits = out.len().min(1 + rng.up_to(11) as usize);
        out.iter_mut().for_each(|b| *b = 0xFF);
        out[..digits].iter_mut().for_each(|b| *b = b'0' + rng.up_to(9) as u8);
        if digits > 1 && rng.up_to(3) == 0 {
            out[0] = b'-';
        }
        return;
    }
    let mut at = 0;
    while at < out.len() {
        let c = match rng.up_to(31) {
            0..=26 => char::from(0x20 + rng.up_to(0x5E) as u8),
            27 => char::from(rng.up_to(0x7F) as u8),
            28..=29 => char::from_u32(0x80 + rng.up_to(0x77F) as u32).unwrap_or('a'),
            30 => char::from_u32(0x800 + rng.up_to(0xD000) as u32).unwrap_or('a'),
            _ => char::from_u32(0x1_0000 + rng.up_to(0xF_FFFF) as u32).unwrap_or('a'),
        };
        let c = if c.len_utf8() <= out.len() - at { c } else { 'a' };
        c.encode_utf8(&mut out[at..]);
        at += c.len_utf8();
    }
}

/// A seed for a run that was given none: different on every run.
pub(crate) fn fresh_seed() -> u64 {
    use std::sync::atomic::{AtomicU64, Ordering};
    use std::time::{SystemTime, UNIX_EPOCH};
    static RUNS: AtomicU64 = AtomicU64::new(0);
    let nanos = SystemTime::now().duration_since(UNIX_EPOCH).map(|d| d.as_nanos() as u64).unwrap_or(0);
    let run = RUNS.fetch_add(1, Ordering::Relaxed);
    let mixed = nanos ^ (u64::from(std::process::id()) << 32) ^ run.wrapping_mul(0xD6E8_FEB8_6659_FD93);
    Rng::new(mixed).next_u64()
}

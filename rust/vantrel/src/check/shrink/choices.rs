//! The pass on choices: an enum's variant lowered together with the reads
//! of its fields.
//!
//! Lowering a variant's choice alone (as the integer passes do) leaves the
//! bytes after it as they were, which the new variant reads as fields of
//! its own: `Div(0, Div(0, 1))` lowered to `Add` is `Add(0, 1)`, which may
//! pass where `Add(0, 0)` fails. So each choice is tried at each lower
//! index with the rest of the value it starts (the innermost sub-value that
//! holds it, or the whole input) made anew: first as zeros, from which the
//! new variant reads its fields; then, learning from that candidate's
//! record where those fields lie, with each of them set to its least value
//! (a range's nearest to zero is not zero bytes) and the bytes the new
//! variant no longer reads dropped.
//!
//! A choice is a read of `choose_index` or the `u32` with which a derived
//! enum picks its variant, which the record notes as an integer: one at
//! the least value of a variant of an enum of up to 64 is taken for one
//! (the integer passes leave it there: the least value of the lowest
//! variant that still fails), and so is one at zero for the passes that
//! lift and move values.

use super::super::record::{read_le, Draw};
use super::integers::{encode, least};
use super::{put_raw, Shrinker};
use crate::unstructured::Read;

/// The variant a derived enum reads from `x` of `count`, and the least `x`
/// that reads variant `index`.
fn variant_of(x: u128, count: u128) -> u128 {
    (x * count) >> 32
}

fn least_of(index: u128, count: u128) -> u128 {
    ((index << 32) + count - 1) / count
}

/// The variants below the one `draw` picks, as the bytes of each: of a
/// choice read, or of a `u32` that reads as the least of a variant of an
/// enum of up to 64 (a derived enum picks its variant with a `u32`, which
/// the record notes as an integer; a shrink lowers it to the least value
/// of the lowest variant that fails, so those are the ones it sees).
pub(super) fn variants_below(bytes: &[u8], draw: &Draw) -> Vec<u128> {
    let raw = match bytes.get(draw.start..draw.start + draw.len) {
        Some(taken) => read_le(taken),
        None => return Vec::new(),
    };
    let count = match draw.kind {
        Read::Choice { count } => u128::from(count.max(1)),
        Read::Int { signed: false } if draw.len == 4 => match (2..=64u128).find(|&n| {
            let index = variant_of(raw, n);
            index > 0 && least_of(index, n) == raw
        }) {
            Some(count) => count,
            None => return Vec::new(),
        },
        _ => return Vec::new(),
    };
    (0..variant_of(raw, count)).map(|index| least_of(index, count)).collect()
}

/// Whether `draw` may pick a variant: a choice read, or a `u32` at zero or
/// at the least value of a variant.
pub(super) fn choice_like(bytes: &[u8], draw: &Draw) -> bool {
    match draw.kind {
        Read::Choice { .. } => true,
        Read::Int { signed: false } if draw.len == 4 => {
            bytes.get(draw.start..draw.start + 4).map_or(false, |b| read_le(b) == 0)
                || !variants_below(bytes, draw).is_empty()
        }
        _ => false,
    }
}

impl Shrinker<'_, '_> {
    /// Lowers each choice with its fields, as the module says.
    pub(super) fn lower_with_fields(&mut self) -> bool {
        let mut index = 0;
        while index < self.record.draws.len() && !self.exhausted() {
            let draw = self.record.draws[index];
            let below = variants_below(&self.best, &draw);
            if below.is_empty() {
                index += 1;
                continue;
            }
            let end = draw.start + draw.len;
            let holder = self.innermost(draw.start, end);
            let region_end = holder.map_or(self.best.len(), |s| s.end);
            for raw in below {
                if self.exhausted() {
                    return false;
                }
                let mut zeroed = self.best.clone();
                if put_raw(&mut zeroed, &draw, raw).is_none() {
                    continue;
                }
                zeroed[end..region_end].iter_mut().for_each(|b| *b = 0);
                let record = match self.run(zeroed.clone()) {
                    Some((true, _)) => return true,
                    Some((false, Some(record))) => record,
                    _ => continue,
                };
                // Where the new variant ends: its holder's span in the new
                // record, or the whole input.
                let new_end = match holder {
                    Some(holder) => record
                        .spans(&zeroed)
                        .iter()
                        .find(|s| s.start == holder.start && s.element == holder.element)
                        .map_or(region_end, |s| s.end.min(region_end)),
                    None => record.draws.iter().map(|d| d.start + d.len).max().unwrap_or(end).max(end),
                };
                let mut fixed = zeroed[..new_end].to_vec();
                for d in record.draws.iter().filter(|d| d.start >= end && d.start + d.len <= new_end) {
                    if let Some(raw) = least(d).and_then(|target| encode(d, target)) {
                        put_raw(&mut fixed, d, raw);
                    }
                }
                fixed.extend_from_slice(&self.best[region_end..]);
                if self.attempt(fixed) {
                    return true;
                }
            }
            index += 1;
        }
        false
    }
}

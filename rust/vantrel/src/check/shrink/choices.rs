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

use super::integers::{encode, least};
use super::{put_raw, Shrinker};
use crate::unstructured::Read;

impl Shrinker<'_, '_> {
    /// Lowers each choice with its fields, as the module says.
    pub(super) fn lower_with_fields(&mut self) -> bool {
        let mut index = 0;
        while index < self.record.draws.len() && !self.exhausted() {
            let draw = self.record.draws[index];
            let current = match (draw.kind, super::integers::value(&self.best, &draw)) {
                (Read::Choice { .. }, Some(current)) if current > 0 => current,
                _ => {
                    index += 1;
                    continue;
                }
            };
            let end = draw.start + draw.len;
            let holder = self.innermost(draw.start, end);
            let region_end = holder.map_or(self.best.len(), |s| s.end);
            for lower in 0..current {
                if self.exhausted() {
                    return false;
                }
                let raw = match encode(&draw, lower) {
                    Some(raw) => raw,
                    None => continue,
                };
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

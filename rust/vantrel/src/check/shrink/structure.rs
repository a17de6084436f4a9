//! The passes on the structure of a value: sub-values lifted out of the
//! values that hold them, and moved to later places.
//!
//! - Replace a sub-value, or the whole value, by a sub-value inside it
//!   ([`replace_by_inner`](Shrinker::replace_by_inner)): what a pointer or
//!   a collection holds, which is how a recursive value reaches a smaller
//!   node of its own type.
//! - Replace a sub-value, or the whole value, by a value that starts at a
//!   choice inside it ([`lift_from_choices`](Shrinker::lift_from_choices)),
//!   up to the end of the innermost sub-value that holds the choice: a
//!   value of an enum held by a field of a struct, which no pointer marks
//!   (`Object([Member { key: "", value: Int(MIN) }])` to `Int(MIN)`).
//! - Move a value to a later place of the same type
//!   ([`move_to_later`](Shrinker::move_to_later)): a read of a choice or a
//!   bool and what follows it, swapped with the next value that starts
//!   with a read of the same kind ranked lower (`(0, Some(x), None)` to
//!   `(0, None, Some(x))`).

use super::choices::choice_like;
use super::integers::value;
use super::Shrinker;
use crate::unstructured::Read;

/// How many choices inside one sub-value [`lift_from_choices`]
/// (Shrinker::lift_from_choices) tries to lift.
const LIFTED_PER_SPAN: usize = 16;

impl Shrinker<'_, '_> {
    /// The bytes of the `outer`th place a sub-value may be lifted into: the
    /// whole input first (0), then each span.
    fn outer_bounds(&self, outer: usize) -> (usize, usize) {
        match outer {
            0 => (0, self.best.len()),
            n => (self.spans[n - 1].start, self.spans[n - 1].end),
        }
    }

    /// Replaces a sub-value, or the whole value, by one inside it.
    pub(super) fn replace_by_inner(&mut self) -> bool {
        let mut progress = false;
        let mut outer = 0;
        // The whole input first, then each span.
        while outer <= self.spans.len() && !self.exhausted() {
            let (start, end) = self.outer_bounds(outer);
            let mut replaced = false;
            for inner in 0..self.spans.len() {
                let span = self.spans[inner];
                if span.element || span.start < start || span.end > end || span.end <= span.start {
                    continue;
                }
                if (span.start, span.end) == (start, end) || self.exhausted() {
                    continue;
                }
                let mut candidate = self.best[..start].to_vec();
                candidate.extend_from_slice(&self.best[span.start..span.end]);
                candidate.extend_from_slice(&self.best[end..]);
                if self.attempt(candidate) {
                    replaced = true;
                    break;
                }
            }
            if replaced {
                progress = true;
                continue;
            }
            outer += 1;
        }
        progress
    }

    /// Lifts values that start at a choice, as the module says.
    pub(super) fn lift_from_choices(&mut self) -> bool {
        let mut progress = false;
        let mut outer = 0;
        while outer <= self.spans.len() && !self.exhausted() {
            let (start, end) = self.outer_bounds(outer);
            let choices: Vec<usize> = self
                .record
                .draws
                .iter()
                .filter(|d| d.start > start && d.start + d.len <= end && choice_like(&self.best, d))
                .map(|d| d.start)
                .take(LIFTED_PER_SPAN)
                .collect();
            let mut lifted = false;
            for at in choices {
                if self.exhausted() {
                    break;
                }
                // The value runs to the end of the innermost sub-value
                // inside this one that holds the choice.
                let until = self
                    .spans
                    .iter()
                    .filter(|s| s.start <= at && at < s.end && s.start >= start && s.end <= end)
                    .filter(|s| (s.start, s.end) != (start, end))
                    .last()
                    .map_or(end, |s| s.end);
                let mut candidate = self.best[..start].to_vec();
                candidate.extend_from_slice(&self.best[at..until]);
                candidate.extend_from_slice(&self.best[end..]);
                if self.attempt(candidate) {
                    lifted = true;
                    break;
                }
            }
            if lifted {
                progress = true;
            } else {
                outer += 1;
            }
        }
        progress
    }

    /// Moves values to later places of the same type, as the module says.
    pub(super) fn move_to_later(&mut self) -> bool {
        let mut first = 0;
        while first < self.record.draws.len() && !self.exhausted() {
            let a = self.record.draws[first];
            let rank_of = |shrinker: &Self, index: usize| value(&shrinker.best, &shrinker.record.draws[index]);
            let va = match rank_of(self, first) {
                Some(v) if v > 0 && a.len > 0 && (a.kind == Read::Bool || choice_like(&self.best, &a)) => v,
                _ => {
                    first += 1;
                    continue;
                }
            };
            // A value's end: that of what a pointer or a collection right
            // after its read holds (an option's box), or else unknown.
            let held_end = |shrinker: &Self, at: usize| {
                shrinker.spans.iter().find(|s| !s.element && s.start == at && s.end > at).map(|s| s.end)
            };
            let lower = |shrinker: &Self, j: usize| {
                let b = shrinker.record.draws[j];
                b.kind == a.kind && b.len == a.len && rank_of(shrinker, j).map_or(false, |vb| vb < va)
            };
            // The value that follows this one whole, else the next read of
            // the same kind ranked lower.
            let whole = held_end(self, a.start + a.len)
                .and_then(|end| self.record.draws.iter().position(|d| d.start == end).filter(|&j| lower(self, j)));
            let second =
                whole.or_else(|| (first + 1..self.record.draws.len().min(first + 17)).find(|&j| lower(self, j)));
            if let Some(second) = second {
                let b = self.record.draws[second];
                let mut ends: Vec<usize> = Vec::new();
                ends.extend(held_end(self, b.start + b.len));
                ends.push(b.start + b.len);
                ends.extend((1..=3).filter_map(|k| self.record.draws.get(second + k).map(|d| d.start)));
                ends.extend(self.innermost(b.start, b.start + b.len).map(|s| s.end));
                ends.push(self.best.len());
                ends.retain(|&e| e > b.start && e <= self.best.len());
                let mut seen = Vec::new();
                for e in ends {
                    if seen.contains(&e) || self.exhausted() {
                        continue;
                    }
                    seen.push(e);
                    let mut candidate = self.best[..a.start].to_vec();
                    candidate.extend_from_slice(&self.best[b.start..e]);
                    candidate.extend_from_slice(&self.best[a.start..b.start]);
                    candidate.extend_from_slice(&self.best[e..]);
                    if self.attempt(candidate) {
                        return true;
                    }
                }
            }
            first += 1;
        }
        false
    }
}

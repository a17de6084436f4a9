//! The passes on collections: elements deleted, joined and reordered.
//!
//! - Delete a sub-value ([`delete_spans`](Shrinker::delete_spans)): an
//!   element with its collection's length lowered by one, then runs of
//!   twice as many while that fails; what a pointer or a collection holds,
//!   its length set to zero.
//! - Delete an element of a list that no marks describe
//!   ([`delete_implied_elements`](Shrinker::delete_implied_elements)): a
//!   list that the property or a `with` function draws in a loop of its
//!   own is a read of a count n followed by n groups of the same reads; an
//!   element goes with the count lowered by one, and runs of them.
//! - Swap neighbouring elements ([`swap_elements`](Shrinker::swap_elements))
//!   when that puts the smaller first.
//! - Join neighbouring collections
//!   ([`join_neighbours`](Shrinker::join_neighbours)): two elements that
//!   are each a collection become one that holds the elements of both,
//!   one length read fewer (`[[0; 5], [0; 6]]` to `[[0; 11]]`). Splitting
//!   one would add a length read, which never ranks lower.
//! - Delete an element while what refers past it follows
//!   ([`delete_adjusting_indices`](Shrinker::delete_adjusting_indices)):
//!   the reads whose value is an index past the deleted element's place
//!   are lowered by one, those outside the collection, then those inside
//!   it too (indices into the same list).
//! - Move the collection that the input ends with, which is read to the
//!   end without a length (the last field of the value), to the place of
//!   an empty collection before it ([`shift_into_empty`]
//!   (Shrinker::shift_into_empty)): the empty one's length read goes, the
//!   fields after it move one place earlier, and the last collection gets
//!   the length read of the field it now is: every empty one before it at
//!   once, then each (`([], [-1], [], [], [x])` to `([-1], [x], [], [], [])`).
//! - Delete an element into its neighbour
//!   ([`delete_into_neighbour`](Shrinker::delete_into_neighbour)): its
//!   first integer is added to the next element's, so that a sum stays.

use super::super::record::Span;
use super::integers::{bounds, encode, value};
use super::{draw_value, put_raw, Shrinker};
use crate::unstructured::Read;

/// A list that no marks describe: the draw that reads its count, and its
/// elements' byte ranges.
struct Implied {
    count: usize,
    elements: Vec<(usize, usize)>,
}

impl Shrinker<'_, '_> {
    /// Deletes sub-values: an element with its collection's length lowered
    /// by one (or as it is, when it has none), then what a pointer or a
    /// collection holds, with the length set to zero.
    pub(super) fn delete_spans(&mut self) -> bool {
        let mut progress = false;
        let mut index = 0;
        while index < self.spans.len() && !self.exhausted() {
            let span = self.spans[index];
            if span.end > span.start && span.end <= self.best.len() {
                let mut candidates = Vec::new();
                match span.length {
                    Some(length) if span.element => {
                        candidates.extend(self.without(span.start, span.end, Some((length, 1))));
                    }
                    Some(length) => {
                        let count = self.record.draws.get(length).map(|d| draw_value(&self.best, d)).unwrap_or(0);
                        candidates.extend(self.without(span.start, span.end, Some((length, count as u64))));
                    }
                    None => {}
                }
                candidates.extend(self.without(span.start, span.end, None));
                // Runs of neighbouring elements: a failure that needs some
                // elements may need none of several next to each other.
                if span.element {
                    let mut end = span.end;
                    let mut next = index;
                    for run in 2..=8u64 {
                        match self.next_element(next, end, span.parent) {
                            Some(found) => next = found,
                            None => break,
                        }
                        end = self.spans[next].end;
                        if matches!(run, 2 | 3 | 4 | 8) {
                            let length = span.length.map(|length| (length, run));
                            candidates.extend(self.without(span.start, end, length));
                        }
                    }
                }
                if candidates.into_iter().any(|candidate| self.attempt(candidate)) {
                    progress = true;
                    if span.element {
                        self.delete_more_elements(index);
                    }
                    continue;
                }
            }
            index += 1;
        }
        progress
    }

    /// After deleting an element at span `index`, deletes runs of twice as
    /// many elements from there while that keeps failing: a long collection
    /// loses most of its elements in a few attempts.
    fn delete_more_elements(&mut self, index: usize) {
        let mut run = 2u64;
        while !self.exhausted() && run <= 1 << 20 {
            let span = match self.spans.get(index) {
                Some(span) if span.element => *span,
                _ => return,
            };
            let (mut end, mut next, mut count) = (span.end, index, 1u64);
            while count < run {
                match self.next_element(next, end, span.parent) {
                    Some(found) => next = found,
                    None => break,
                }
                end = self.spans[next].end;
                count += 1;
            }
            if count < run {
                return;
            }
            let candidate = match span.length {
                Some(length) => self.without(span.start, end, Some((length, run))),
                None => self.without(span.start, end, None),
            };
            if !candidate.map_or(false, |candidate| self.attempt(candidate)) {
                return;
            }
            run *= 2;
        }
    }

    /// Swaps neighbouring elements of a collection, which puts the smaller
    /// first.
    pub(super) fn swap_elements(&mut self) -> bool {
        let mut progress = false;
        let mut index = 0;
        while index < self.spans.len() && !self.exhausted() {
            let first = self.spans[index];
            let second = self.next_element(index, first.end, first.parent).map(|next| self.spans[next]);
            if let Some(second) = second.filter(|s| first.element && s.end > s.start && s.end <= self.best.len()) {
                // A last element that the end of the input cut off goes
                // first with all its bytes, or it would read the first's.
                let cut = second.end == self.best.len() && self.record.draws.iter().any(|d| d.cut());
                let (bytes, end) = match self.completed().filter(|_| cut) {
                    Some((completed, _)) => {
                        let end = completed.len();
                        (completed, end)
                    }
                    None => (self.best.clone(), second.end),
                };
                let mut candidate = bytes[..first.start].to_vec();
                candidate.extend_from_slice(&bytes[second.start..end]);
                candidate.extend_from_slice(&bytes[first.start..first.end]);
                candidate.extend_from_slice(&bytes[end..]);
                progress |= self.attempt(candidate);
            }
            index += 1;
        }
        progress
    }

    /// The list whose count the draw `count` reads, if one follows it: the
    /// count n (1 to 4096) and then n groups of 1 to 4 reads, the groups of
    /// the same kinds, where no element mark starts.
    fn implied_list(&self, count: usize) -> Option<Implied> {
        let draws = &self.record.draws;
        let counter = draws.get(count)?;
        if !matches!(counter.kind, Read::Range { .. } | Read::Length { .. } | Read::Int { .. }) {
            return None;
        }
        let n = value(&self.best, counter)?;
        if !(1..=4096).contains(&n) {
            return None;
        }
        let n = n as usize;
        let first = draws.get(count + 1)?;
        if self.spans.iter().any(|s| s.element && s.start == first.start) {
            return None;
        }
        let same = |a: usize, b: usize| draws[a].kind == draws[b].kind && draws[a].len == draws[b].len;
        let group = (1..=4usize).find(|&g| {
            count + 1 + n * g <= draws.len()
                && (0..n * g).all(|k| same(count + 1 + k, count + 1 + k % g))
                && draws[count + 1..count + 1 + n * g].iter().all(|d| d.len > 0)
        })?;
        let elements = (0..n)
            .map(|k| {
                let start = draws[count + 1 + k * group].start;
                let last = draws[count + k * group + group];
                let end = draws.get(count + 1 + (k + 1) * group).map_or(last.start + last.len, |d| d.start);
                (start, end.max(last.start + last.len))
            })
            .collect();
        Some(Implied { count, elements })
    }

    /// The current input without the implied elements `from..to` of
    /// `list`, its count lowered by as many.
    fn without_implied(&self, list: &Implied, from: usize, to: usize) -> Option<Vec<u8>> {
        let counter = self.record.draws[list.count];
        let n = value(&self.best, &counter)?;
        let raw = encode(&counter, n - (to - from) as i128)?;
        let (start, end) = (list.elements[from].0, list.elements[to - 1].1);
        let mut out = self.best.clone();
        put_raw(&mut out, &counter, raw)?;
        if end > out.len() || start > end {
            return None;
        }
        out.drain(start..end);
        Some(out)
    }

    /// Deletes elements of the lists that the reads imply, as the module
    /// says.
    pub(super) fn delete_implied_elements(&mut self) -> bool {
        let mut progress = false;
        let mut count = 0;
        while count < self.record.draws.len() && !self.exhausted() {
            let list = match self.implied_list(count) {
                Some(list) => list,
                None => {
                    count += 1;
                    continue;
                }
            };
            let mut deleted = false;
            for element in 0..list.elements.len() {
                if self.exhausted() {
                    break;
                }
                if self.without_implied(&list, element, element + 1).map_or(false, |c| self.attempt(c)) {
                    deleted = true;
                    // Runs of twice as many from there while that fails.
                    let mut run = 2;
                    while !self.exhausted() {
                        let list = match self.implied_list(count) {
                            Some(list) if element + run <= list.elements.len() => list,
                            _ => break,
                        };
                        if !self.without_implied(&list, element, element + run).map_or(false, |c| self.attempt(c)) {
                            break;
                        }
                        run *= 2;
                    }
                    break;
                }
            }
            if deleted {
                progress = true;
            } else {
                count += 1;
            }
        }
        progress
    }

    /// The spans of the elements of the collection of span `parent`, in
    /// order.
    fn siblings(&self, parent: Option<usize>) -> Vec<usize> {
        (0..self.spans.len()).filter(|&i| self.spans[i].element && self.spans[i].parent == parent).collect()
    }

    /// The collection that an element holds whole: the span of its
    /// elements and its length read, when the element is a length read
    /// followed by them.
    fn held_collection(&self, element: &Span) -> Option<(Span, usize)> {
        let inner = self
            .spans
            .iter()
            .find(|s| !s.element && s.start > element.start && s.end == element.end && s.length.is_some())?;
        let length = inner.length?;
        let draw = self.record.draws.get(length)?;
        (draw.start == element.start && draw.start + draw.len == inner.start).then(|| (*inner, length))
    }

    /// Joins neighbouring elements that are collections, as the module
    /// says.
    pub(super) fn join_neighbours(&mut self) -> bool {
        let mut index = 0;
        while index < self.spans.len() && !self.exhausted() {
            let first = self.spans[index];
            let second = match self.next_element(index, first.end, first.parent) {
                Some(next) if first.element => self.spans[next],
                _ => {
                    index += 1;
                    continue;
                }
            };
            if let (Some((a, a_length)), Some((b, b_length))) =
                (self.held_collection(&first), self.held_collection(&second))
            {
                let (length, other) = (self.record.draws[a_length], self.record.draws[b_length]);
                let joined = draw_value(&self.best, &length) + draw_value(&self.best, &other);
                let mut candidate = self.best[..a.end].to_vec();
                candidate.extend_from_slice(&self.best[b.start..b.end]);
                candidate.extend_from_slice(&self.best[second.end..]);
                let mut fits = put_raw(&mut candidate, &length, joined).is_some();
                // The outer collection's length, before both, one fewer.
                if let Some(outer) = first.length {
                    let draw = self.record.draws[outer];
                    fits &= draw_value(&self.best, &draw)
                        .checked_sub(1)
                        .map_or(false, |fewer| put_raw(&mut candidate, &draw, fewer).is_some());
                }
                if fits && self.attempt(candidate) {
                    return true;
                }
            }
            index += 1;
        }
        false
    }

    /// Deletes elements with the reads that index past them lowered, as
    /// the module says.
    pub(super) fn delete_adjusting_indices(&mut self) -> bool {
        let mut index = 0;
        while index < self.spans.len() && !self.exhausted() {
            let span = self.spans[index];
            if !span.element || span.end <= span.start || span.end > self.best.len() {
                index += 1;
                continue;
            }
            let siblings = self.siblings(span.parent);
            let place = siblings.iter().position(|&i| i == index).unwrap_or(0) as i128;
            let count = siblings.len() as i128;
            let group = span.parent.map(|p| self.spans[p]);
            for inside in [false, true] {
                let mut candidate = self.best.clone();
                let mut adjusted = 0;
                for (i, draw) in self.record.draws.iter().enumerate() {
                    if Some(i) == span.length
                        || draw.start + draw.len > self.best.len()
                        || (draw.start >= span.start && draw.start < span.end)
                        || !matches!(draw.kind, Read::Int { .. } | Read::Range { .. })
                    {
                        continue;
                    }
                    let within = group.map_or(true, |g| draw.start >= g.start && draw.start < g.end);
                    if within && !inside {
                        continue;
                    }
                    match value(&self.best, draw) {
                        Some(v) if v > place && v <= count => {
                            if let Some(raw) = encode(draw, v - 1) {
                                put_raw(&mut candidate, draw, raw);
                                adjusted += 1;
                            }
                        }
                        _ => {}
                    }
                }
                if adjusted == 0 {
                    continue;
                }
                if let Some(length) = span.length {
                    let draw = self.record.draws[length];
                    match draw_value(&self.best, &draw).checked_sub(1) {
                        Some(fewer) if put_raw(&mut candidate, &draw, fewer).is_some() => {}
                        _ => break,
                    }
                }
                candidate.drain(span.start..span.end);
                if self.attempt(candidate) {
                    return true;
                }
            }
            index += 1;
        }
        false
    }

    /// Deletes an element while the next one takes its first integer, as
    /// the module says.
    pub(super) fn delete_into_neighbour(&mut self) -> bool {
        let mut index = 0;
        while index < self.spans.len() && !self.exhausted() {
            let span = self.spans[index];
            let next = match self.next_element(index, span.end, span.parent) {
                Some(next) if span.element && span.end <= self.best.len() => self.spans[next],
                _ => {
                    index += 1;
                    continue;
                }
            };
            let first_in = |start: usize, end: usize| {
                self.record.draws.iter().copied().find(|d| {
                    d.start >= start
                        && d.start + d.len <= end
                        && matches!(d.kind, Read::Int { .. } | Read::Range { .. })
                })
            };
            if let (Some(a), Some(b)) = (first_in(span.start, span.end), first_in(next.start, next.end)) {
                // The sum, or for integers of a primitive type that it
                // overflows, the sum as it wraps around in their width.
                let sum = match (value(&self.best, &a), value(&self.best, &b)) {
                    (Some(x), Some(y)) if a.kind == b.kind && x != 0 => {
                        x.checked_add(y).map(|sum| match (a.kind, bounds(&b)) {
                            (Read::Int { .. }, Some((low, high))) if sum < low || sum > high => {
                                let span = high.abs_diff(low) + 1;
                                low.wrapping_add(((sum.wrapping_sub(low) as u128) % span) as i128)
                            }
                            _ => sum,
                        })
                    }
                    _ => None,
                };
                let mut candidate = self.best.clone();
                let fits = sum.and_then(|sum| encode(&b, sum)).and_then(|raw| put_raw(&mut candidate, &b, raw));
                let length_fits = match span.length {
                    Some(length) => {
                        let draw = self.record.draws[length];
                        draw_value(&self.best, &draw)
                            .checked_sub(1)
                            .and_then(|fewer| put_raw(&mut candidate, &draw, fewer))
                            .is_some()
                    }
                    None => true,
                };
                if fits.is_some() && length_fits {
                    candidate.drain(span.start..span.end);
                    if self.attempt(candidate) {
                        return true;
                    }
                }
            }
            index += 1;
        }
        false
    }

    /// Moves the last collection into an empty one's place, as the module
    /// says.
    pub(super) fn shift_into_empty(&mut self) -> bool {
        let last = match self.spans.iter().position(|s| !s.element && s.length.is_none() && s.end == self.best.len()) {
            Some(last) => last,
            None => return false,
        };
        let group = self.spans[last];
        let count = self.siblings(Some(last)).len();
        let held = group.end - group.start;
        if count == 0 || held == 0 {
            return false;
        }
        // The width of the length read the collection gets: the one that
        // its bytes then ask for, at the elements' average size.
        let each = (held / count).max(1);
        let width = match (1..=8usize).find(|&w| byte_width((held + w) / each) == w) {
            Some(width) => width,
            None => return false,
        };
        let length = (count as u64).to_le_bytes();
        if width < 8 && (count as u64) >> (8 * width) != 0 {
            return false;
        }
        let empties: Vec<(usize, usize)> = self
            .record
            .draws
            .iter()
            .filter(|d| matches!(d.kind, Read::Length { .. }) && d.len > 0 && d.start + d.len <= group.start)
            .filter(|d| draw_value(&self.best, d) == 0)
            .map(|d| (d.start, d.start + d.len))
            .collect();
        // Every empty one at once (the fields then move up past all of
        // them, which ranks lower where one alone may not), then each.
        let mut choices = vec![empties.clone()];
        if empties.len() > 1 {
            choices.extend(empties.iter().map(|&one| vec![one]));
        }
        for gone in choices {
            if self.exhausted() {
                break;
            }
            let mut candidate = Vec::with_capacity(self.best.len() + width);
            let mut from = 0;
            for &(start, end) in &gone {
                candidate.extend_from_slice(&self.best[from..start]);
                from = end;
            }
            candidate.extend_from_slice(&self.best[from..group.start]);
            candidate.extend_from_slice(&length[..width]);
            candidate.extend_from_slice(&self.best[group.start..]);
            if self.attempt(candidate) {
                return true;
            }
        }
        false
    }
}

/// The bytes needed to write `value` (0 for zero), as a length's prefix
/// takes them.
fn byte_width(value: usize) -> usize {
    ((usize::BITS - value.leading_zeros()) as usize + 7) / 8
}

//! Minimising a failing input while the property still fails.
//!
//! The shrinker works on the bytes and on the draw record of each input
//! (what every read was for, which bytes every sub-value took). A candidate
//! replaces the current input only when the property still fails on it and
//! it is smaller in the value order of the record's [`Key`]: fewer reads
//! (fewer elements, nodes, fields), then read by read by value (unsigned
//! integers by value, signed ones and floats by magnitude with the positive
//! first, `false` first, chars by code point, strings by length then byte
//! by byte), then shorter, then lower as a little-endian number. Every
//! accepted candidate is smaller in that order, so shrinking ends even
//! without its bound on attempts.
//!
//! The passes, structural first:
//!
//! - delete a sub-value (an element of a collection, with its length
//!   lowered by one, then runs of twice as many while that fails; what a
//!   pointer or collection holds);
//! - replace a sub-value (or the whole value) by a sub-value inside it,
//!   which is how a recursive value reaches a smaller node of its own type;
//! - lower each read by its value, one at a time (a binary search from 0);
//! - shorten strings and byte slices a byte at a time, and lower their
//!   bytes;
//! - swap two neighbouring elements when that orders them;
//! - lower an integer while a later one is set to its greatest value (a
//!   failure on a large sum or product);
//!
//! and, when those make no progress, the byte-level passes: delete chunks
//! of bytes, set windows to zero, lower windows of 1, 2, 4 and 8 bytes read
//! as little-endian integers (those not inside one read of a value, which
//! the passes above lowered already), and pairs of equal windows together
//! (a failure that needs a repeated value keeps it while it shrinks). No
//! candidate is tried twice.

use super::record::{Draw, Key, Record, Span};
use crate::unstructured::Read;
use std::time::{Duration, Instant};

/// Whether `a` is smaller than `b` in the order the byte-level passes
/// descend when nothing is known of the reads: shorter, or as long and
/// lower as a little-endian number.
#[cfg(test)]
pub(crate) fn smaller(a: &[u8], b: &[u8]) -> bool {
    Record::default().key(a) < Record::default().key(b)
}

/// The outcome of a shrink: the smallest failing input found, how many
/// times it got smaller and how many candidates were tried.
#[derive(Debug, Clone)]
pub(crate) struct Shrunk {
    pub(crate) bytes: Vec<u8>,
    pub(crate) steps: u32,
    pub(crate) attempts: u32,
    /// Whether the shrink stopped before its end: at its time limit, or
    /// when the attempts ran out while the passes still had a candidate to
    /// try, so a later shrink of `bytes` may go further.
    pub(crate) stopped: bool,
    /// Whether it stopped at its time limit.
    pub(crate) out_of_time: bool,
}

/// How far a shrink may go: the most candidates it tries, and the time
/// after which it tries no more.
#[derive(Clone, Copy, Debug)]
pub(crate) struct Limits {
    pub(crate) attempts: u32,
    pub(crate) time: Duration,
}

/// The property on a candidate: the record of its reads when it fails.
pub(crate) type Test<'f> = dyn FnMut(&[u8]) -> Option<Record> + 'f;

struct Shrinker<'f, 't> {
    best: Vec<u8>,
    record: Record,
    key: Key,
    spans: Vec<Span>,
    test: &'f mut Test<'t>,
    /// The hashes of the candidates tried already, which the passes would
    /// try again (the candidates themselves may be megabytes each).
    tried: std::collections::HashSet<u64>,
    attempts_left: u32,
    /// When the shrink stops trying candidates.
    deadline: Option<Instant>,
    out_of_time: bool,
    attempts: u32,
    steps: u32,
    /// Set while the passes only look for a candidate not tried yet, after
    /// the attempts ran out: the first one found ends the look.
    probing: bool,
    /// Whether that look found one.
    unfinished: bool,
}

impl Shrinker<'_, '_> {
    /// Tries `candidate`; keeps it when it still fails and is smaller.
    fn attempt(&mut self, candidate: Vec<u8>) -> bool {
        if self.exhausted() || candidate == self.best || !self.tried.insert(fingerprint(&candidate)) {
            return false;
        }
        if self.probing {
            self.unfinished = true;
            self.attempts_left = 0;
            return false;
        }
        if self.deadline.map_or(false, |deadline| Instant::now() >= deadline) {
            self.out_of_time = true;
            return false;
        }
        self.attempts_left -= 1;
        self.attempts += 1;
        match (self.test)(&candidate) {
            Some(record) => {
                let key = record.key(&candidate);
                if key < self.key {
                    self.spans = record.spans();
                    self.record = record;
                    self.key = key;
                    self.best = candidate;
                    self.steps += 1;
                    true
                } else {
                    false
                }
            }
            None => false,
        }
    }

    fn exhausted(&self) -> bool {
        self.attempts_left == 0 || self.out_of_time
    }

    /// Whether a round of the passes on the current input would try a
    /// candidate not tried yet, found without running the property: every
    /// candidate counts as passing, as every one did in a last round that
    /// ended the shrink, so such a round makes the same candidates, all
    /// tried already.
    fn has_candidates_left(&mut self) -> bool {
        self.probing = true;
        self.attempts_left = 1;
        self.delete_spans();
        self.replace_by_inner();
        self.lower_draws();
        self.shorten_bytes();
        self.swap_elements();
        self.lower_with_later();
        self.delete_chunks();
        self.zero_chunks();
        self.lower_windows();
        self.lower_equal_pairs();
        self.probing = false;
        self.attempts_left = 0;
        self.unfinished
    }

    /// The span, after span `after`, of the element of `parent` that
    /// begins where another ends, at `end`: that element's next neighbour.
    fn next_element(&self, after: usize, end: usize, parent: Option<usize>) -> Option<usize> {
        self.spans
            .iter()
            .skip(after + 1)
            .position(|s| s.element && s.start == end && s.parent == parent)
            .map(|offset| after + 1 + offset)
    }

    /// The current input with the draw `draw` set to `raw`, little-endian.
    fn with_draw(&self, draw: &Draw, raw: u128) -> Option<Vec<u8>> {
        if draw.start + draw.len > self.best.len() || draw.len > 16 || (draw.len < 16 && raw >> (8 * draw.len) != 0) {
            return None;
        }
        let mut out = self.best.clone();
        out[draw.start..draw.start + draw.len].copy_from_slice(&raw.to_le_bytes()[..draw.len]);
        Some(out)
    }

    /// The current input without `start..end`, and with the length read
    /// `length` (which lies before it) lowered by `fewer` when given.
    fn without(&self, start: usize, end: usize, length: Option<(usize, u64)>) -> Option<Vec<u8>> {
        if start > end || end > self.best.len() {
            return None;
        }
        let mut out = self.best.clone();
        if let Some((index, fewer)) = length {
            let draw = *self.record.draws.get(index)?;
            let count = draw_value(&self.best, &draw);
            let lowered = count.checked_sub(u128::from(fewer))?;
            out = self.with_draw(&draw, lowered)?;
        }
        out.drain(start..end);
        Some(out)
    }

    /// Deletes sub-values: an element with its collection's length lowered
    /// by one (or as it is, when it has none), then what a pointer or a
    /// collection holds, with the length set to zero.
    fn delete_spans(&mut self) -> bool {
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

    /// Lowers an integer read while it sets a later one to its greatest
    /// value: a failure that needs a large sum or product of two values
    /// keeps failing while the first falls to its least (the second then
    /// falls by itself).
    fn lower_with_later(&mut self) -> bool {
        let mut progress = false;
        let mut first = 0;
        while first < self.record.draws.len().min(32) && !self.exhausted() {
            let a = self.record.draws[first];
            for second in first + 1..self.record.draws.len().min(first + 5) {
                let b = self.record.draws[second];
                let unsigned = |d: &Draw| d.kind == Read::Int { signed: false } && (1..=16).contains(&d.len);
                if !unsigned(&a)
                    || !unsigned(&b)
                    || a.start + a.len > self.best.len()
                    || b.start + b.len > self.best.len()
                {
                    continue;
                }
                let current = read_le(&self.best[a.start..a.start + a.len]);
                let top = if b.len == 16 { u128::MAX } else { (1u128 << (8 * b.len)) - 1 };
                if current == 0 || read_le(&self.best[b.start..b.start + b.len]) == top {
                    continue;
                }
                let pair = |best: &[u8], value: u128| {
                    let mut out = best.to_vec();
                    out[a.start..a.start + a.len].copy_from_slice(&value.to_le_bytes()[..a.len]);
                    out[b.start..b.start + b.len].copy_from_slice(&top.to_le_bytes()[..b.len]);
                    out
                };
                let (mut passes, mut fails) = (0u128, current - 1);
                if self.attempt(pair(&self.best, 0)) {
                    progress = true;
                    break;
                }
                // Worth a search only if one lower still fails.
                if current == 1 || !self.attempt(pair(&self.best, current - 1)) {
                    continue;
                }
                let mut moved = true;
                while fails - passes > 1 && !self.exhausted() {
                    let middle = passes + (fails - passes) / 2;
                    if self.attempt(pair(&self.best, middle)) {
                        moved = true;
                        fails = middle;
                    } else {
                        passes = middle;
                    }
                }
                if moved {
                    progress = true;
                    break;
                }
            }
            first += 1;
        }
        progress
    }

    /// Whether `start..start + size` lies inside one read of a value that
    /// [`lower_draws`](Self::lower_draws) lowers by itself.
    fn inside_a_value(&self, start: usize, size: usize) -> bool {
        self.record
            .draws
            .iter()
            .any(|d| !matches!(d.kind, Read::Raw | Read::Bytes) && d.start <= start && start + size <= d.start + d.len)
    }

    /// Replaces a sub-value, or the whole value, by one inside it.
    fn replace_by_inner(&mut self) -> bool {
        let mut progress = false;
        let mut outer = 0;
        // The whole input first, then each span.
        while outer <= self.spans.len() && !self.exhausted() {
            let (start, end) = match outer {
                0 => (0, self.best.len()),
                n => (self.spans[n - 1].start, self.spans[n - 1].end),
            };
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

    /// Lowers each read by its value, one at a time: to the least value at
    /// which the property still fails (a binary search, which finds it when
    /// failing is monotonic in the value). Signed integers by magnitude,
    /// keeping their sign, then the positive of a negative one.
    fn lower_draws(&mut self) -> bool {
        let mut progress = false;
        let mut index = 0;
        while index < self.record.draws.len() && !self.exhausted() {
            let draw = self.record.draws[index];
            if draw.start + draw.len <= self.best.len() {
                progress |= self.lower_draw(index, draw);
            }
            index += 1;
        }
        progress
    }

    fn lower_draw(&mut self, index: usize, draw: Draw) -> bool {
        let raw = read_le(&self.best[draw.start..draw.start + draw.len]);
        let bits = 8 * draw.len as u32;
        let (current, encode): (u128, Box<dyn Fn(u128) -> Option<u128>>) = match draw.kind {
            Read::Bytes => return false,
            Read::Float => return self.lower_float(index, draw),
            Read::Int { signed: true } if bits > 0 && bits <= 128 && raw >> (bits - 1) & 1 == 1 => {
                let all = if bits == 128 { u128::MAX } else { (1u128 << bits) - 1 };
                let magnitude = raw.wrapping_neg() & all;
                (magnitude, Box::new(move |m: u128| Some(m.wrapping_neg() & all)))
            }
            Read::Choice { count } => {
                let current = (raw * u128::from(count)) >> 32;
                let count = u128::from(count.max(1));
                (current, Box::new(move |i: u128| Some(((i << 32) + count - 1) / count)))
            }
            Read::Length { most } => (raw % (u128::from(most) + 1), Box::new(Some)),
            Read::Range { width } => (width.checked_add(1).map(|c| raw % c).unwrap_or(raw), Box::new(Some)),
            Read::Char => {
                let code = (raw as u32 % 0x11_0000) as u128;
                (code, Box::new(Some))
            }
            Read::Bool => (raw & 1, Box::new(Some)),
            _ => (raw, Box::new(Some)),
        };
        let mut progress = false;
        // A read that gives the same value from other bytes: its canonical
        // bytes first.
        if let Some(canonical) = encode(current) {
            if canonical != raw {
                progress |= self.set_draw(index, &draw, canonical);
            }
        }
        if current > 0 && !self.exhausted() {
            let (mut passes, mut fails) = (0u128, current);
            if encode(0).map_or(false, |raw| self.set_draw(index, &draw, raw)) {
                progress = true;
                fails = 0;
            } else if fails > 1 {
                // One below first: when it passes (or passed before), the
                // value is the least already, and the search is spared.
                match encode(fails - 1) {
                    Some(raw) if self.set_draw(index, &draw, raw) => {
                        progress = true;
                        fails -= 1;
                    }
                    _ => passes = fails - 1,
                }
            }
            while fails - passes > 1 && !self.exhausted() {
                let middle = passes + (fails - passes) / 2;
                match encode(middle) {
                    Some(raw) if self.set_draw(index, &draw, raw) => {
                        progress = true;
                        fails = middle;
                    }
                    _ => passes = middle,
                }
            }
        }
        // A negative integer: its positive, which ranks first.
        if let Read::Int { signed: true } = draw.kind {
            let now = self.record.draws.get(index).copied();
            if let Some(now) = now.filter(|d| d.start == draw.start && d.len == draw.len) {
                let raw = read_le(&self.best[now.start..now.start + now.len]);
                if bits > 0 && bits <= 128 && raw >> (bits - 1) & 1 == 1 {
                    let all = if bits == 128 { u128::MAX } else { (1u128 << bits) - 1 };
                    let magnitude = raw.wrapping_neg() & all;
                    if magnitude >> (bits - 1) == 0 {
                        progress |= self.set_draw(index, &now, magnitude);
                    }
                }
            }
        }
        progress
    }

    /// Sets the draw `index` (still `draw` in the current record) to `raw`.
    fn set_draw(&mut self, index: usize, draw: &Draw, raw: u128) -> bool {
        match self.record.draws.get(index) {
            Some(now) if now.start == draw.start && now.len == draw.len => {}
            _ => return false,
        }
        match self.with_draw(draw, raw) {
            Some(candidate) => self.attempt(candidate),
            None => false,
        }
    }

    /// A float by magnitude: zero; a finite one for a NaN or an infinity;
    /// the least magnitude of its sign at which it still fails (a binary
    /// search on the bits, which order the floats of one sign by
    /// magnitude); then the positive of a negative one.
    fn lower_float(&mut self, index: usize, draw: Draw) -> bool {
        let wide = draw.len == 8;
        if !wide && draw.len != 4 {
            return false;
        }
        let bits_of = |x: f64| if wide { u128::from(x.to_bits()) } else { u128::from((x as f32).to_bits()) };
        let value_of =
            |bits: u128| if wide { f64::from_bits(bits as u64) } else { f64::from(f32::from_bits(bits as u32)) };
        let current = |best: &[u8]| value_of(read_le(&best[draw.start..draw.start + draw.len]));
        let x = current(&self.best);
        if x == 0.0 && x.is_sign_positive() {
            return false;
        }
        if self.set_draw(index, &draw, bits_of(0.0)) {
            return true;
        }
        let mut progress = false;
        if !x.is_finite() {
            let sign = if x.is_sign_negative() && !x.is_nan() { -1.0 } else { 1.0 };
            for finite in [1.0, f64::MAX, f64::INFINITY] {
                if self.set_draw(index, &draw, bits_of(sign * finite)) {
                    progress = true;
                    break;
                }
            }
        }
        let found = current(&self.best);
        if found.is_finite() {
            let negative = found.is_sign_negative();
            let signed = |bits: u128| if negative { bits_of(-value_of(bits)) } else { bits };
            let (mut low, mut high) = (bits_of(0.0), bits_of(found.abs()));
            if high > low + 1 {
                if self.set_draw(index, &draw, signed(high - 1)) {
                    progress = true;
                    high -= 1;
                } else {
                    low = high;
                }
            }
            while high > low + 1 && !self.exhausted() {
                let middle = low + (high - low) / 2;
                if self.set_draw(index, &draw, signed(middle)) {
                    progress = true;
                    high = middle;
                } else {
                    low = middle;
                }
            }
            if negative {
                let now = current(&self.best);
                progress |= self.set_draw(index, &draw, bits_of(-now));
            }
        }
        progress
    }

    /// Shortens byte reads (strings), a byte at a time from the end, with
    /// the length read before them lowered; then lowers their bytes.
    fn shorten_bytes(&mut self) -> bool {
        let mut progress = false;
        let mut index = 0usize;
        while index < self.record.draws.len() && !self.exhausted() {
            let draw = self.record.draws[index];
            if draw.kind != Read::Bytes || draw.len == 0 || draw.start + draw.len > self.best.len() {
                index += 1;
                continue;
            }
            let length = index
                .checked_sub(1)
                .filter(|&i| {
                    let d = self.record.draws[i];
                    matches!(d.kind, Read::Length { .. }) && d.start + d.len == draw.start
                })
                .map(|i| (i, 1u64));
            // The shortest part that still fails: the end cut off, then the
            // front, each by a binary search on the bytes kept; then single
            // bytes.
            let mut shortened = self.cut_bytes(draw, length.map(|(i, _)| i), true);
            shortened |= self.cut_bytes(draw, length.map(|(i, _)| i), false);
            let now = self.record.draws.get(index).copied().filter(|d| d.start == draw.start && d.kind == Read::Bytes);
            let draw = match now {
                Some(now) => now,
                None => {
                    progress |= shortened;
                    index += 1;
                    continue;
                }
            };
            for at in (draw.start..draw.start + draw.len).rev() {
                if let Some(candidate) = self.without(at, at + 1, length) {
                    if self.attempt(candidate) {
                        shortened = true;
                        break;
                    }
                }
                if self.exhausted() {
                    break;
                }
            }
            if shortened {
                progress = true;
                continue;
            }
            for at in draw.start..draw.start + draw.len {
                progress |= self.lower_byte(at);
            }
            index += 1;
        }
        progress
    }

    /// Cuts the byte read `draw` (its length read, when it has one, at
    /// `length`) to the fewest bytes at which the property still fails,
    /// keeping its front (`from_end`) or its end: a binary search on the
    /// number of bytes kept.
    fn cut_bytes(&mut self, draw: Draw, length: Option<usize>, from_end: bool) -> bool {
        let (start, mut kept_fails) = (draw.start, draw.len);
        let mut kept_passes = None;
        let mut progress = false;
        while !self.exhausted() {
            let kept = match kept_passes {
                None => 0,
                Some(passes) if kept_fails - passes > 1 => passes + (kept_fails - passes) / 2,
                Some(_) => break,
            };
            let removed = kept_fails - kept;
            let (from, to) = if from_end { (start + kept, start + kept_fails) } else { (start, start + removed) };
            let candidate = self.without(from, to, length.map(|i| (i, removed as u64)));
            if candidate.map_or(false, |candidate| self.attempt(candidate)) {
                progress = true;
                kept_fails = kept;
                if kept == 0 {
                    break;
                }
            } else {
                kept_passes = Some(kept);
            }
        }
        progress
    }

    /// Lowers the byte at `at` to the least value at which it still fails.
    fn lower_byte(&mut self, at: usize) -> bool {
        let current = match self.best.get(at) {
            Some(&b) if b > 0 => b,
            _ => return false,
        };
        let mut progress = false;
        let (mut passes, mut fails) = (0u8, current);
        let mut zero = self.best.clone();
        zero[at] = 0;
        if self.attempt(zero) {
            return true;
        }
        while fails - passes > 1 && !self.exhausted() && at < self.best.len() {
            let middle = passes + (fails - passes) / 2;
            let mut candidate = self.best.clone();
            candidate[at] = middle;
            if self.attempt(candidate) {
                progress = true;
                fails = middle;
            } else {
                passes = middle;
            }
        }
        progress
    }

    /// Swaps neighbouring elements of a collection, which puts the smaller
    /// first.
    fn swap_elements(&mut self) -> bool {
        let mut progress = false;
        let mut index = 0;
        while index < self.spans.len() && !self.exhausted() {
            let first = self.spans[index];
            let second = self.next_element(index, first.end, first.parent).map(|next| self.spans[next]);
            if let Some(second) = second.filter(|s| first.element && s.end > s.start && s.end <= self.best.len()) {
                let mut candidate = self.best[..first.start].to_vec();
                candidate.extend_from_slice(&self.best[second.start..second.end]);
                candidate.extend_from_slice(&self.best[first.start..first.end]);
                candidate.extend_from_slice(&self.best[second.end..]);
                progress |= self.attempt(candidate);
            }
            index += 1;
        }
        progress
    }

    /// Deletes chunks, large to small: from the end backwards, at every
    /// offset for chunks of up to eight bytes, at multiples of the chunk
    /// size above that.
    fn delete_chunks(&mut self) -> bool {
        let before = self.steps;
        let mut size = self.best.len();
        while size > 0 && !self.exhausted() {
            let step = if size <= 8 { 1 } else { size };
            let mut end = self.best.len();
            while end >= size && !self.exhausted() {
                let start = end - size;
                let mut candidate = self.best.clone();
                candidate.drain(start..end);
                // Inside one read of a value only at the end, to drop its zero tail.
                if (end == self.best.len() || !self.inside_a_value(start, size)) && self.attempt(candidate) {
                    // The next chunk slid into place: try the same spot again.
                    end = end.min(self.best.len());
                    continue;
                }
                if end < size + step {
                    break;
                }
                end -= step;
            }
            size /= 2;
        }
        self.steps > before
    }

    /// Sets windows of 8, 4, 2 and 1 bytes to zero.
    fn zero_chunks(&mut self) -> bool {
        let before = self.steps;
        for &size in &[8usize, 4, 2, 1] {
            let mut start = 0;
            while start + size <= self.best.len() && !self.exhausted() {
                if self.best[start..start + size].iter().any(|&b| b != 0) && !self.inside_a_value(start, size) {
                    let mut candidate = self.best.clone();
                    candidate[start..start + size].iter_mut().for_each(|b| *b = 0);
                    self.attempt(candidate);
                }
                start += 1;
            }
        }
        self.steps > before
    }

    /// Lowers each window of 1, 2, 4 and 8 bytes, read as a little-endian
    /// integer the way the byte mapping reads one, to the least value at
    /// which the property still fails.
    fn lower_windows(&mut self) -> bool {
        let before = self.steps;
        for &size in &[1usize, 2, 4, 8] {
            let mut start = 0;
            while start + size <= self.best.len() && !self.exhausted() {
                let current = read_window(&self.best[start..start + size]);
                if current > 0
                    && !self.inside_a_value(start, size)
                    && !self.attempt(with_window(&self.best, start, size, 0))
                {
                    let (mut passes, mut fails) = (0u64, current);
                    while fails - passes > 1 && !self.exhausted() && start + size <= self.best.len() {
                        let middle = passes + (fails - passes) / 2;
                        if self.attempt(with_window(&self.best, start, size, middle)) {
                            fails = middle;
                        } else {
                            passes = middle;
                        }
                    }
                }
                start += 1;
            }
        }
        self.steps > before
    }

    /// Lowers pairs of equal windows of 1, 2, 4 and 8 bytes together, to
    /// the least value at which the property still fails: a failure that
    /// needs two equal values (a repeated element) keeps them equal while
    /// they shrink.
    fn lower_equal_pairs(&mut self) -> bool {
        let before = self.steps;
        for &size in &[1usize, 2, 4, 8] {
            let mut first = 0;
            while first + 2 * size <= self.best.len() && !self.exhausted() {
                let mut second = first + size;
                while second + size <= self.best.len() && !self.exhausted() {
                    let window = &self.best[first..first + size];
                    let current = read_window(window);
                    if current > 0 && window == &self.best[second..second + size] {
                        let pair = |bytes: &[u8], value: u64| {
                            with_window(&with_window(bytes, first, size, value), second, size, value)
                        };
                        if !self.attempt(pair(&self.best, 0)) {
                            let (mut passes, mut fails) = (0u64, current);
                            while fails - passes > 1 && !self.exhausted() && second + size <= self.best.len() {
                                let middle = passes + (fails - passes) / 2;
                                if self.attempt(pair(&self.best, middle)) {
                                    fails = middle;
                                } else {
                                    passes = middle;
                                }
                            }
                        }
                    }
                    second += 1;
                }
                first += 1;
            }
        }
        self.steps > before
    }
}

/// The value a length, range or choice read gives; the number for others.
fn draw_value(bytes: &[u8], draw: &Draw) -> u128 {
    let raw = read_le(&bytes[draw.start..draw.start + draw.len]);
    match draw.kind {
        Read::Length { most } => raw % (u128::from(most) + 1),
        _ => raw,
    }
}

fn read_le(bytes: &[u8]) -> u128 {
    bytes.iter().rev().fold(0u128, |acc, &b| (acc << 8) | u128::from(b))
}

fn read_window(window: &[u8]) -> u64 {
    window.iter().rev().fold(0, |acc, &b| (acc << 8) | u64::from(b))
}

fn with_window(bytes: &[u8], start: usize, size: usize, value: u64) -> Vec<u8> {
    let mut out = bytes.to_vec();
    out[start..start + size].copy_from_slice(&value.to_le_bytes()[..size]);
    out
}

/// A 64-bit hash of a candidate, for telling one tried before.
fn fingerprint(candidate: &[u8]) -> u64 {
    use std::hash::{Hash, Hasher};
    let mut hasher = std::collections::hash_map::DefaultHasher::new();
    candidate.hash(&mut hasher);
    hasher.finish()
}

/// Shrinks `failing`, whose record is `record` (the property fails on it),
/// within `limits`.
pub(crate) fn shrink(failing: Vec<u8>, record: Record, limits: Limits, test: &mut Test<'_>) -> Shrunk {
    let key = record.key(&failing);
    let spans = record.spans();
    let mut shrinker = Shrinker {
        best: failing,
        record,
        key,
        spans,
        test,
        tried: Default::default(),
        attempts_left: limits.attempts,
        deadline: Instant::now().checked_add(limits.time),
        out_of_time: false,
        attempts: 0,
        steps: 0,
        probing: false,
        unfinished: false,
    };
    loop {
        let mut progress = shrinker.delete_spans();
        progress |= shrinker.replace_by_inner();
        progress |= shrinker.lower_draws();
        progress |= shrinker.shorten_bytes();
        progress |= shrinker.swap_elements();
        if !progress {
            progress |= shrinker.lower_with_later();
        }
        if !progress && !shrinker.exhausted() {
            progress |= shrinker.delete_chunks();
            progress |= shrinker.zero_chunks();
            progress |= shrinker.lower_windows();
            progress |= shrinker.lower_equal_pairs();
        }
        if !progress || shrinker.exhausted() {
            break;
        }
    }
    let stopped = shrinker.out_of_time || (shrinker.attempts_left == 0 && shrinker.has_candidates_left());
    Shrunk {
        bytes: shrinker.best,
        steps: shrinker.steps,
        attempts: shrinker.attempts,
        stopped,
        out_of_time: shrinker.out_of_time,
    }
}

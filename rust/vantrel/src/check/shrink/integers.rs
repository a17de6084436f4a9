//! The passes on integer reads: each read lowered by the value it builds,
//! and pairs and groups of reads moved together.
//!
//! - Each read alone ([`lower_draws`](Shrinker::lower_draws)): its
//!   canonical bytes first (the least bytes that give its value), then the
//!   least value it can give, then one below, then half of it and it with
//!   its highest bit cleared (a failure on some bits of the value, which
//!   one below misses), then a binary search between the least that passes
//!   and the least that fails. A value keeps its sign while it falls; then
//!   it changes sign where that ranks lower: a negative to its positive, a
//!   positive to the negative of one less (3 to -2, the order being 0, 1,
//!   -1, 2, -2, 3, ...). Floats by magnitude on their bits.
//! - Groups that fall by one amount together ([`lower_together`]
//!   (Shrinker::lower_together)): a read with the next one, with the one
//!   after it, and with every later read of its kind, each moved towards
//!   its least value by the same amount (a failure on the difference of
//!   two values, or on values that collide).
//! - One read lowered while a later one is set to its greatest value
//!   ([`lower_with_later`](Shrinker::lower_with_later)): a failure on a
//!   large sum or product.
//! - Each read tried at 2 to 8 below it ([`lower_by_steps`]
//!   (Shrinker::lower_by_steps)), for a failure that skips values.
//! - One read lowered while a later one takes up what it lost
//!   ([`redistribute`](Shrinker::redistribute)): the sum stays, the first
//!   falls.
//!
//! An integer read is any read that builds an integer: an integer of a
//! primitive type, a value of `int_in_range`, a collection's length, an
//! enum's choice, a bool, a char; the pair passes move integers, range
//! values and lengths.

use super::super::record::{built, read_le, Draw};
use super::Shrinker;
use crate::unstructured::Read;

/// The mask of the low `bits` bits.
fn mask(bits: u32) -> u128 {
    if bits >= 128 {
        u128::MAX
    } else {
        (1u128 << bits) - 1
    }
}

/// The value of a 128-bit word of a range's type.
fn word_value(word: u128, signed: bool) -> Option<i128> {
    if signed {
        Some(word as i128)
    } else {
        i128::try_from(word).ok()
    }
}

/// The integer that `draw` builds from `bytes` (raw reads as unsigned
/// numbers), when it fits an `i128`.
pub(super) fn value(bytes: &[u8], draw: &Draw) -> Option<i128> {
    match draw.kind {
        Read::Raw if draw.len <= 16 => i128::try_from(read_le(bytes.get(draw.start..draw.start + draw.len)?)).ok(),
        _ => built(bytes, draw),
    }
}

/// The least and the greatest value that the bytes of `draw` can give.
pub(super) fn bounds(draw: &Draw) -> Option<(i128, i128)> {
    if draw.len == 0 || draw.len > 16 {
        return None;
    }
    let bits = 8 * draw.len as u32;
    let top = |most: u128| i128::try_from(most.min(mask(bits))).unwrap_or(i128::MAX);
    Some(match draw.kind {
        Read::Int { signed: true } if !draw.cut() => {
            if bits == 128 {
                (i128::MIN, i128::MAX)
            } else {
                (-(1i128 << (bits - 1)), (1i128 << (bits - 1)) - 1)
            }
        }
        Read::Int { .. } | Read::Raw => (0, top(u128::MAX)),
        Read::Range { width, base, signed } => {
            let low = word_value(base, signed)?;
            let width = width.min(mask(bits));
            let high = word_value(base.wrapping_add(width), signed).unwrap_or(i128::MAX);
            (low, high.max(low))
        }
        Read::Length { most } => (0, top(u128::from(most))),
        Read::Choice { count } => (0, i128::from(count.max(1) as i64).saturating_sub(1)),
        Read::Bool => (0, 1),
        Read::Char => (0, top(0x10_FFFF)),
        Read::Float | Read::Bytes => return None,
    })
}

/// The value of least rank that `draw` can give: 0, or the end of its
/// range nearer to 0.
pub(super) fn least(draw: &Draw) -> Option<i128> {
    let (low, high) = bounds(draw)?;
    Some(0i128.max(low).min(high))
}

/// The least bytes, as a little-endian number, with which `draw` builds
/// `value`; `None` when none of its width do.
pub(super) fn encode(draw: &Draw, value: i128) -> Option<u128> {
    let (low, high) = bounds(draw)?;
    if value < low || value > high {
        return None;
    }
    let bits = 8 * draw.len as u32;
    let raw = match draw.kind {
        Read::Int { .. } | Read::Raw => (value as u128) & mask(bits),
        Read::Range { base, .. } => (value as u128).wrapping_sub(base),
        Read::Choice { count } => {
            let count = u128::from(count.max(1));
            ((value as u128) << 32).checked_add(count - 1)? / count
        }
        Read::Length { .. } | Read::Bool | Read::Char => value as u128,
        Read::Float | Read::Bytes => return None,
    };
    if raw & !mask(bits) != 0 {
        return None;
    }
    Some(raw)
}

/// Whether the pair passes move `draw`: an integer, a range's value or a
/// length.
fn arithmetic(draw: &Draw) -> bool {
    matches!(draw.kind, Read::Int { .. } | Read::Range { .. } | Read::Length { .. }) && bounds(&widened(draw)).is_some()
}

/// The read as it would be with all its bytes: a read cut off by the end
/// of the input, given the rest (as zeros, which give the value it gives
/// now), can give any value of its width.
pub(super) fn widened(draw: &Draw) -> Draw {
    if draw.cut() && draw.want <= 16 {
        Draw { len: draw.want, ..*draw }
    } else {
        *draw
    }
}

/// `value` moved `by` towards `target` (by less when `target` is nearer).
fn towards(value: i128, target: i128, by: u128) -> i128 {
    let distance = value.abs_diff(target);
    let by = by.min(distance) as i128;
    if value > target {
        value - by
    } else {
        value + by
    }
}

impl Shrinker<'_, '_> {
    /// A binary search between a step `kept` at which the property still
    /// fails and one `refused` at which it does not (either may be the
    /// greater): `try_at` tries a step and keeps it when it fails; the
    /// search narrows to the kept step nearest the refused one. Whether a
    /// step was kept.
    fn search_between(
        &mut self,
        mut kept: u128,
        mut refused: u128,
        mut try_at: impl FnMut(&mut Self, u128) -> bool,
    ) -> bool {
        let mut progress = false;
        while kept.abs_diff(refused) > 1 && !self.exhausted() {
            let middle = kept.min(refused) + kept.abs_diff(refused) / 2;
            if try_at(self, middle) {
                kept = middle;
                progress = true;
            } else {
                refused = middle;
            }
        }
        progress
    }

    /// The value of the draw `index` of the current record, if it is still
    /// `draw` (the same place, width and kind).
    fn value_now(&self, index: usize, draw: &Draw) -> Option<i128> {
        let now = self.record.draws.get(index)?;
        if now.start != draw.start || now.len != draw.len || now.kind != draw.kind {
            return None;
        }
        value(&self.best, now)
    }

    /// Sets the draw `index` (still `draw`) to build `value`.
    fn set_value(&mut self, index: usize, draw: &Draw, value: i128) -> bool {
        match self.record.draws.get(index) {
            Some(now) if now.start == draw.start && now.len == draw.len && now.kind == draw.kind => {}
            _ => return false,
        }
        self.attempt_values(&[(index, value)])
    }

    /// The current input with every read that the end of the input cut
    /// off given all its bytes, as zeros (which give the values the reads
    /// give now), and where the reads then lie; `None` when the reads past
    /// the end do not follow one another.
    pub(super) fn completed(&self) -> Option<(Vec<u8>, Vec<Draw>)> {
        let mut out = self.best.clone();
        let mut draws = self.record.draws.clone();
        let first = draws.iter().position(|d| d.cut())?;
        let mut shift = 0;
        for d in &mut draws[first..] {
            if d.start + d.len != self.best.len() || d.want > 16 {
                return None;
            }
            d.start += shift;
            if d.start + d.len != out.len() {
                return None;
            }
            if d.cut() {
                out.resize(out.len() + d.want - d.len, 0);
                shift += d.want - d.len;
                d.len = d.want;
            }
        }
        Some((out, draws))
    }

    /// Lowers each read by its value, one at a time.
    pub(super) fn lower_draws(&mut self) -> bool {
        let mut progress = false;
        let mut index = 0;
        while index < self.record.draws.len() && !self.exhausted() {
            let draw = self.record.draws[index];
            if draw.start + draw.len <= self.best.len() {
                progress |= match draw.kind {
                    Read::Bytes => false,
                    Read::Float => self.lower_float(index, draw),
                    _ => self.lower_int(index, draw),
                };
            }
            index += 1;
        }
        progress
    }

    /// Lowers an integer read to the value of least rank at which the
    /// property still fails, as the module says.
    fn lower_int(&mut self, index: usize, draw: Draw) -> bool {
        let mut progress = false;
        let current = match value(&self.best, &draw) {
            Some(current) => current,
            None => return false,
        };
        // A read that gives the same value from other bytes: its canonical
        // bytes first.
        if let Some(raw) = encode(&draw, current).filter(|_| !draw.cut()) {
            if raw != read_le(&self.best[draw.start..draw.start + draw.len]) {
                progress |= self.set_draw(index, &draw, raw);
            }
        }
        let target = match least(&widened(&draw)) {
            Some(target) => target,
            None => return progress,
        };
        // Each change of sign lowers the rank: a few at most.
        for _ in 0..4 {
            let now = match self.value_now(index, &draw) {
                Some(now) if now != target => now,
                _ => break,
            };
            progress |= self.lower_towards(index, &draw, now, target);
            let now = match self.value_now(index, &draw) {
                Some(now) if now != target => now,
                _ => break,
            };
            // The other sign, of lower rank: a negative's positive, or the
            // negative of one less than a positive.
            let flipped = if now > 0 { now.checked_sub(1).map(|m| -m) } else { now.checked_neg() };
            match flipped {
                Some(flipped) if flipped != now && flipped != target && self.set_value(index, &draw, flipped) => {
                    progress = true;
                }
                _ => break,
            }
        }
        progress
    }

    /// Moves the read `index` from `now` towards `target` on its side of
    /// it, to the nearest value at which the property still fails.
    fn lower_towards(&mut self, index: usize, draw: &Draw, now: i128, target: i128) -> bool {
        let distance = now.abs_diff(target);
        let at = |k: u128| towards(target, now, k);
        if self.set_value(index, draw, target) {
            return true;
        }
        let mut progress = false;
        let (mut passes, mut fails) = (0u128, distance);
        if fails > 1 {
            // One below first: when it passes (or passed before), the value
            // is the least already, unless some of its bits make it fail.
            if self.set_value(index, draw, at(fails - 1)) {
                progress = true;
                fails -= 1;
            } else {
                passes = fails - 1;
                let top_bit = 1u128 << (127 - fails.leading_zeros());
                for k in [fails / 2, fails - top_bit] {
                    if k > 0 && k < passes && self.set_value(index, draw, at(k)) {
                        progress = true;
                        fails = k;
                        passes = 0;
                        break;
                    }
                }
            }
        }
        progress |= self.search_between(fails, passes, |shrinker, k| shrinker.set_value(index, draw, at(k)));
        progress
    }

    /// Tries each read at the values 2 to 8 below it, nearest first: one
    /// below passing ends the search of [`lower_draws`](Self::lower_draws),
    /// which misses a failure that skips values (on a difference of one
    /// from another read: 11 to 9).
    pub(super) fn lower_by_steps(&mut self) -> bool {
        let mut progress = false;
        for (index, v, target) in self.movable() {
            let draw = self.record.draws[index];
            for step in 2..=8u128.min(v.abs_diff(target)) {
                if self.exhausted() {
                    return progress;
                }
                if self.set_value(index, &draw, towards(v, target, step)) {
                    progress = true;
                    break;
                }
            }
            if progress {
                return true;
            }
        }
        progress
    }

    /// The integer reads (integers, range values, lengths) not at their
    /// least value, among the first 64 such reads: (index, value, least).
    fn movable(&self) -> Vec<(usize, i128, i128)> {
        self.record
            .draws
            .iter()
            .enumerate()
            .filter(|(_, d)| arithmetic(d) && d.start + d.len <= self.best.len())
            .filter_map(|(i, d)| {
                let v = value(&self.best, d)?;
                let target = least(&widened(d))?;
                Some((i, v, target))
            })
            .filter(|&(_, v, target)| v != target)
            .take(64)
            .collect()
    }

    /// Tries the current input with the reads of `moves` set to their
    /// values; whether it was kept.
    fn attempt_values(&mut self, moves: &[(usize, i128)]) -> bool {
        match self.with_values(moves) {
            Some(candidate) => self.attempt(candidate),
            None => false,
        }
    }

    /// The current input with the reads `moves` (index, value) set, if
    /// every value fits its read.
    fn with_values(&self, moves: &[(usize, i128)]) -> Option<Vec<u8>> {
        if moves.iter().any(|&(index, _)| self.record.draws.get(index).map_or(false, |d| d.cut())) {
            let (mut out, draws) = self.completed()?;
            for &(index, v) in moves {
                let draw = draws.get(index)?;
                super::put_raw(&mut out, draw, encode(draw, v)?)?;
            }
            return Some(out);
        }
        let mut out = self.best.clone();
        for &(index, v) in moves {
            let draw = self.record.draws.get(index)?;
            super::put_raw(&mut out, draw, encode(draw, v)?)?;
        }
        Some(out)
    }

    /// Lowers groups of reads by one amount, as the module says.
    pub(super) fn lower_together(&mut self) -> bool {
        let mut first = 0;
        while !self.exhausted() {
            let reads = self.movable();
            if first >= reads.len() {
                return false;
            }
            let (index, _, _) = reads[first];
            let kind = self.record.draws[index].kind;
            let mut groups: Vec<Vec<(usize, i128, i128)>> = Vec::new();
            for other in [first + 1, first + 2] {
                if let Some(&read) = reads.get(other) {
                    groups.push(vec![reads[first], read]);
                }
            }
            let same: Vec<_> =
                reads[first..].iter().copied().filter(|&(i, _, _)| self.record.draws[i].kind == kind).collect();
            if same.len() > 2 {
                groups.push(same);
            }
            for group in groups {
                if self.shift_group(&group) {
                    return true;
                }
            }
            first += 1;
        }
        false
    }

    /// Moves every read of `group` (index, value, least) towards its least
    /// value by the same amount, the most at which the property still
    /// fails.
    fn shift_group(&mut self, group: &[(usize, i128, i128)]) -> bool {
        let most = group.iter().map(|&(_, v, target)| v.abs_diff(target)).min().unwrap_or(0);
        if most == 0 {
            return false;
        }
        let moved = |by: u128| group.iter().map(|&(i, v, target)| (i, towards(v, target, by))).collect::<Vec<_>>();
        let try_by = |shrinker: &mut Self, by: u128| shrinker.attempt_values(&moved(by));
        if try_by(self, most) {
            return true;
        }
        if most == 1 || !try_by(self, 1) {
            return false;
        }
        // The values have moved by 1; the rest by a binary search on how
        // much more (each attempt moves them from where they are now).
        // Later attempts move from the values after that step: the current
        // input holds the most that was kept.
        let group: Vec<(usize, i128, i128)> =
            group.iter().map(|&(i, v, target)| (i, towards(v, target, 1), target)).collect();
        let moved = |by: u128| group.iter().map(|&(i, v, target)| (i, towards(v, target, by))).collect::<Vec<_>>();
        self.search_between(0, most - 1, |shrinker, by| shrinker.attempt_values(&moved(by)));
        true
    }

    /// Lowers an integer read while it sets a later one to its greatest
    /// value: a failure that needs a large sum or product of two values
    /// keeps failing while the first falls to its least (the second then
    /// falls by itself).
    pub(super) fn lower_with_later(&mut self) -> bool {
        let mut first = 0;
        while first < self.record.draws.len().min(32) && !self.exhausted() {
            let a = self.record.draws[first];
            for second in first + 1..self.record.draws.len().min(first + 5) {
                let b = self.record.draws[second];
                if !arithmetic(&a) || !arithmetic(&b) || b.start + b.len > self.best.len() {
                    continue;
                }
                let (current, target) = match (value(&self.best, &a), least(&widened(&a))) {
                    (Some(current), Some(target)) if current != target => (current, target),
                    _ => continue,
                };
                let top = match bounds(&widened(&b)) {
                    Some((_, top)) if value(&self.best, &b) != Some(top) => top,
                    _ => continue,
                };
                let distance = current.abs_diff(target);
                let try_at = |shrinker: &mut Self, k: u128| {
                    shrinker.attempt_values(&[(first, towards(target, current, k)), (second, top)])
                };
                if try_at(self, 0) {
                    return true;
                }
                // Worth a search only if one lower still fails.
                if distance == 1 || !try_at(self, distance - 1) {
                    continue;
                }
                self.search_between(distance - 1, 0, try_at);
                return true;
            }
            first += 1;
        }
        false
    }

    /// Lowers a read while one of the next three takes up what it lost,
    /// the most at which the property still fails.
    pub(super) fn redistribute(&mut self) -> bool {
        let mut first = 0;
        while !self.exhausted() {
            let reads = self.movable();
            let (a, va, ta) = match reads.get(first) {
                Some(&read) => read,
                None => return false,
            };
            let later: Vec<usize> =
                (a + 1..self.record.draws.len()).filter(|&i| arithmetic(&self.record.draws[i])).take(3).collect();
            for b in later {
                let draw = self.record.draws[b];
                let vb = match value(&self.best, &draw) {
                    Some(vb) => vb,
                    None => continue,
                };
                let (low, high) = match bounds(&widened(&draw)) {
                    Some(bounds) => bounds,
                    None => continue,
                };
                // The second moves the other way: up when the first falls
                // towards its least from above, down otherwise.
                let up = va > ta;
                let room = if up { high.abs_diff(vb) } else { vb.abs_diff(low) };
                let most = va.abs_diff(ta).min(room);
                if most == 0 {
                    continue;
                }
                let moved = |by: u128| {
                    let by_i = by as i128;
                    [(a, towards(va, ta, by)), (b, if up { vb + by_i } else { vb - by_i })]
                };
                let try_by = |shrinker: &mut Self, by: u128| shrinker.attempt_values(&moved(by));
                if try_by(self, most) {
                    return true;
                }
                if most == 1 || !try_by(self, 1) {
                    continue;
                }
                self.search_between(1, most, try_by);
                return true;
            }
            first += 1;
        }
        false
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
}

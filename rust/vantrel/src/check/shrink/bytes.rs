//! The passes on bytes: those of strings and byte slices (cut to the
//! fewest bytes that still fail, from the end and from the front, a byte at
//! a time, then each byte lowered), and the byte-level passes that know
//! nothing of the reads, for what the reads do not describe: delete chunks
//! of bytes (not inside one read of a value, but at the end of the input or
//! the whole of one read), and among the bytes that no read of a value
//! takes (which the integer passes lower already) set windows to zero,
//! lower windows of 1, 2, 4 and 8 bytes read as little-endian integers, and
//! pairs of equal windows together (a failure that needs a repeated value
//! keeps it while it shrinks).

use super::super::record::Draw;
use super::Shrinker;
use crate::unstructured::Read;

impl Shrinker<'_, '_> {
    /// Whether `start..start + size` lies inside one read of a value that
    /// [`lower_draws`](Self::lower_draws) lowers by itself.
    /// Whether `start..start + size` shares a byte with a read of a value,
    /// which the passes on reads change as that value: the windows that
    /// the byte-level passes change are those of the bytes no such read
    /// takes (bytes taken as they are, or left unread).
    fn touches_a_value(&self, start: usize, size: usize) -> bool {
        self.record.draws.iter().any(|d| {
            !matches!(d.kind, Read::Raw | Read::Bytes) && d.len > 0 && d.start < start + size && start < d.start + d.len
        })
    }

    pub(super) fn inside_a_value(&self, start: usize, size: usize) -> bool {
        self.record
            .draws
            .iter()
            .any(|d| !matches!(d.kind, Read::Raw | Read::Bytes) && d.start <= start && start + size <= d.start + d.len)
    }

    /// Shortens byte reads (strings), a byte at a time from the end, with
    /// the length read before them lowered; then lowers their bytes.
    pub(super) fn shorten_bytes(&mut self) -> bool {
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

    /// Deletes chunks, large to small: from the end backwards, at every
    /// offset for chunks of up to eight bytes, at multiples of the chunk
    /// size above that.
    pub(super) fn delete_chunks(&mut self) -> bool {
        let before = self.steps;
        let mut size = self.best.len();
        while size > 0 && !self.exhausted() {
            let step = if size <= 8 { 1 } else { size };
            let mut end = self.best.len();
            while end >= size && !self.exhausted() {
                let start = end - size;
                let mut candidate = self.best.clone();
                candidate.drain(start..end);
                // Inside one read of a value only at the end, to drop its
                // zero tail, or the whole read.
                let whole = self.record.draws.iter().any(|d| d.start == start && d.len == size);
                if (end == self.best.len() || whole || !self.inside_a_value(start, size)) && self.attempt(candidate) {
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
    pub(super) fn zero_chunks(&mut self) -> bool {
        let before = self.steps;
        for &size in &[8usize, 4, 2, 1] {
            let mut start = 0;
            while start + size <= self.best.len() && !self.exhausted() {
                if self.best[start..start + size].iter().any(|&b| b != 0) && !self.touches_a_value(start, size) {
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
    pub(super) fn lower_windows(&mut self) -> bool {
        let before = self.steps;
        for &size in &[1usize, 2, 4, 8] {
            let mut start = 0;
            while start + size <= self.best.len() && !self.exhausted() {
                let current = read_window(&self.best[start..start + size]);
                if current > 0
                    && !self.touches_a_value(start, size)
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
    pub(super) fn lower_equal_pairs(&mut self) -> bool {
        let before = self.steps;
        for &size in &[1usize, 2, 4, 8] {
            let mut first = 0;
            while first + 2 * size <= self.best.len() && !self.exhausted() {
                let mut second = first + size;
                while second + size <= self.best.len() && !self.exhausted() {
                    let window = &self.best[first..first + size];
                    let current = read_window(window);
                    if current > 0
                        && window == &self.best[second..second + size]
                        && !self.touches_a_value(first, size)
                        && !self.touches_a_value(second, size)
                    {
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

fn read_window(window: &[u8]) -> u64 {
    window.iter().rev().fold(0, |acc, &b| (acc << 8) | u64::from(b))
}

fn with_window(bytes: &[u8], start: usize, size: usize, value: u64) -> Vec<u8> {
    let mut out = bytes.to_vec();
    out[start..start + size].copy_from_slice(&value.to_le_bytes()[..size]);
    out
}

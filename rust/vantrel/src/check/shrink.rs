//! Minimising a failing input while the property still fails.
//!
//! The shrinker works on the bytes, not on the value, so every type that
//! the byte mapping builds shrinks the same way. A candidate replaces the
//! current input only when the property still fails on it and it is smaller:
//! shorter, or as long and lower when the whole input is read as one
//! little-endian number. Every move below makes a smaller candidate, so
//! shrinking ends even without its bound on attempts. Under the byte mapping
//! a smaller input gives a smaller value: fewer bytes give fewer elements and
//! zero fields, and a lower little-endian window is a lower integer.

/// Whether `a` is smaller than `b` in the order the shrinker descends.
pub(crate) fn smaller(a: &[u8], b: &[u8]) -> bool {
    if a.len() != b.len() {
        return a.len() < b.len();
    }
    a.iter().rev().lt(b.iter().rev())
}

/// The outcome of a shrink: the smallest failing input found, how many
/// times it got smaller and how many candidates were tried.
#[derive(Debug, Clone)]
pub(crate) struct Shrunk {
    pub(crate) bytes: Vec<u8>,
    pub(crate) steps: u32,
    pub(crate) attempts: u32,
}

struct Shrinker<'f> {
    best: Vec<u8>,
    fails: &'f mut dyn FnMut(&[u8]) -> bool,
    attempts_left: u32,
    attempts: u32,
    steps: u32,
}

impl Shrinker<'_> {
    /// Tries `candidate`; keeps it when it still fails.
    fn attempt(&mut self, candidate: Vec<u8>) -> bool {
        if self.attempts_left == 0 || !smaller(&candidate, &self.best) {
            return false;
        }
        self.attempts_left -= 1;
        self.attempts += 1;
        if (self.fails)(&candidate) {
            self.best = candidate;
            self.steps += 1;
            true
        } else {
            false
        }
    }

    fn exhausted(&self) -> bool {
        self.attempts_left == 0
    }

    /// Deletes chunks, large to small: from the end backwards, at every
    /// offset for chunks of up to eight bytes, at multiples of the chunk
    /// size above that.
    fn delete_chunks(&mut self) {
        let mut size = self.best.len();
        while size > 0 && !self.exhausted() {
            let step = if size <= 8 { 1 } else { size };
            let mut end = self.best.len();
            while end >= size && !self.exhausted() {
                let start = end - size;
                let mut candidate = self.best.clone();
                candidate.drain(start..end);
                if self.attempt(candidate) {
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
    }

    /// Sets windows of 8, 4, 2 and 1 bytes to zero.
    fn zero_chunks(&mut self) {
        for &size in &[8usize, 4, 2, 1] {
            let mut start = 0;
            while start + size <= self.best.len() && !self.exhausted() {
                if self.best[start..start + size].iter().any(|&b| b != 0) {
                    let mut candidate = self.best.clone();
                    candidate[start..start + size].iter_mut().for_each(|b| *b = 0);
                    self.attempt(candidate);
                }
                start += 1;
            }
        }
    }

    /// Lowers each window of 1, 2, 4 and 8 bytes, read as a little-endian
    /// integer the way the byte mapping reads one, to the least value at
    /// which the property still fails (a binary search, which finds it when
    /// failing is monotonic in the value). A two-byte window turns
    /// `[0x00, 0x04]` (1024) into `[0xE8, 0x03]` (1000), which lowering
    /// bytes one at a time never reaches.
    fn lower_windows(&mut self) {
        for &size in &[1usize, 2, 4, 8] {
            let mut start = 0;
            while start + size <= self.best.len() && !self.exhausted() {
                let current = read_window(&self.best[start..start + size]);
                if current > 0 && !self.attempt(with_window(&self.best, start, size, 0)) {
                    let (mut passes, mut fails) = (0u64, current);
                    while fails - passes > 1 && !self.exhausted() {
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
    }

    /// Lowers pairs of equal windows of 1, 2, 4 and 8 bytes together, to
    /// the least value at which the property still fails: a failure that
    /// needs two equal values (a repeated element) keeps them equal while
    /// they shrink.
    fn lower_equal_pairs(&mut self) {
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
                            while fails - passes > 1 && !self.exhausted() {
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

/// Shrinks `failing`, on which `fails` is true, trying at most
/// `max_attempts` candidates.
pub(crate) fn shrink(failing: Vec<u8>, max_attempts: u32, fails: &mut dyn FnMut(&[u8]) -> bool) -> Shrunk {
    let mut shrinker = Shrinker { best: failing, fails, attempts_left: max_attempts, attempts: 0, steps: 0 };
    loop {
        let before = shrinker.steps;
        shrinker.delete_chunks();
        shrinker.zero_chunks();
        shrinker.lower_windows();
        shrinker.lower_equal_pairs();
        if shrinker.steps == before || shrinker.exhausted() {
            break;
        }
    }
    Shrunk { bytes: shrinker.best, steps: shrinker.steps, attempts: shrinker.attempts }
}

//! Minimising a failing input while the property still fails.
//!
//! The shrinker works on the bytes and on the draw record of each input
//! (what every read was for, which bytes every sub-value took). A candidate
//! replaces the current input only when the property still fails on it and
//! it is smaller in the value order of the record's [`Key`]: fewer reads
//! (fewer elements, nodes, fields), then read by read by the value each
//! builds (unsigned integers by value, signed ones, the values of a range
//! and floats by magnitude with the positive first, `false` first, chars by
//! code point, strings by length then byte by byte), then shorter, then
//! lower as a little-endian number. Every accepted candidate is smaller in
//! that order, so shrinking ends even without its bound on attempts.
//!
//! The passes live in modules by what they work on, each of which says what
//! its passes do: [`collections`] (elements deleted, joined, swapped),
//! [`structure`] (sub-values lifted out or moved), [`integers`] (reads
//! lowered alone and in pairs), [`choices`] (a variant lowered with its
//! fields), [`bytes`] (strings, and the byte-level passes that know nothing
//! of the reads). [`SCHEDULE`] lists them all in the order a round runs
//! them: the passes of every round first (deletions, lifts, each read
//! lowered alone and with its neighbours by one amount, so that two values
//! that must stay near each other fall in one search); when they make no
//! progress, the other passes that move several values, one at a time
//! until one makes progress; when those make none either, the byte-level
//! passes. The
//! rounds go on until one makes no progress, the attempts run out or the
//! time limit passes. Every pass is a loop over the current input: nothing
//! recurses, so no input of any size or depth grows the stack. No candidate
//! is tried twice.

mod bytes;
mod choices;
mod collections;
mod integers;
mod structure;

use super::record::{Draw, Key, Record, Span};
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

/// The property on a candidate: whether it fails, and the record of its
/// reads (of a passing candidate too, which a pass may build on).
pub(crate) type Test<'f> = dyn FnMut(&[u8]) -> (bool, Record) + 'f;

/// When a pass of [`SCHEDULE`] runs in a round.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
enum Stage {
    /// In every round.
    Every,
    /// When the passes of every round made no progress: one after another
    /// until one does, and then the round ends.
    Stuck,
    /// When none of the others made progress.
    Bytes,
}

/// A pass: tries candidates on the current input, and says whether one of
/// them was kept.
type Pass = fn(&mut Shrinker<'_, '_>) -> bool;

/// Every pass, in the order a round runs them.
const SCHEDULE: &[(Stage, Pass)] = &[
    (Stage::Every, |s| s.delete_spans()),
    (Stage::Every, |s| s.delete_implied_elements()),
    (Stage::Every, |s| s.replace_by_inner()),
    (Stage::Every, |s| s.lower_draws()),
    (Stage::Every, |s| s.lower_together()),
    (Stage::Every, |s| s.shorten_bytes()),
    (Stage::Every, |s| s.swap_elements()),
    (Stage::Stuck, |s| s.join_neighbours()),
    (Stage::Stuck, |s| s.delete_adjusting_indices()),
    (Stage::Stuck, |s| s.lower_with_fields()),
    (Stage::Stuck, |s| s.lift_from_choices()),
    (Stage::Stuck, |s| s.move_to_later()),
    (Stage::Stuck, |s| s.lower_with_later()),
    (Stage::Stuck, |s| s.redistribute()),
    (Stage::Stuck, |s| s.lower_by_steps()),
    (Stage::Stuck, |s| s.delete_into_neighbour()),
    (Stage::Stuck, |s| s.shift_into_empty()),
    (Stage::Bytes, |s| s.delete_chunks()),
    (Stage::Bytes, |s| s.zero_chunks()),
    (Stage::Bytes, |s| s.lower_windows()),
    (Stage::Bytes, |s| s.lower_equal_pairs()),
];

pub(super) struct Shrinker<'f, 't> {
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
        matches!(self.run(candidate), Some((true, _)))
    }

    /// Tries `candidate` as [`attempt`](Self::attempt) does, and gives the
    /// record of a candidate that it ran and did not keep (`None` when it
    /// was not run: tried already, or out of attempts). A pass that
    /// changes how the following bytes are read (a variant) learns from it
    /// where the reads now lie.
    fn run(&mut self, candidate: Vec<u8>) -> Option<(bool, Option<Record>)> {
        if self.exhausted() || candidate == self.best || !self.tried.insert(fingerprint(&candidate)) {
            return None;
        }
        if self.probing {
            self.unfinished = true;
            self.attempts_left = 0;
            return None;
        }
        if self.deadline.map_or(false, |deadline| Instant::now() >= deadline) {
            self.out_of_time = true;
            return None;
        }
        self.attempts_left -= 1;
        self.attempts += 1;
        let (fails, record) = (self.test)(&candidate);
        if fails {
            let key = record.key(&candidate);
            if key < self.key {
                self.spans = record.spans(&candidate);
                self.record = record;
                self.key = key;
                self.best = candidate;
                self.steps += 1;
                return Some((true, None));
            }
        }
        Some((false, Some(record)))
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
        for &(_, pass) in SCHEDULE {
            pass(self);
        }
        self.probing = false;
        self.attempts_left = 0;
        self.unfinished
    }

    /// One round of [`SCHEDULE`]; whether it made progress.
    fn round(&mut self) -> bool {
        let mut progress = false;
        for &(stage, pass) in SCHEDULE {
            if self.exhausted() {
                break;
            }
            match stage {
                Stage::Every => progress |= pass(self),
                Stage::Stuck if !progress => {
                    if pass(self) {
                        return true;
                    }
                }
                Stage::Bytes if !progress => progress |= pass(self),
                _ => {}
            }
        }
        progress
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
        let mut out = self.best.clone();
        put_raw(&mut out, draw, raw)?;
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
            put_raw(&mut out, &draw, lowered)?;
        }
        out.drain(start..end);
        Some(out)
    }

    /// Sets the draw `index` (still `draw` in the current record) to `raw`.
    fn set_draw(&mut self, index: usize, draw: &Draw, raw: u128) -> bool {
        match self.record.draws.get(index) {
            Some(now) if now.start == draw.start && now.len == draw.len && now.kind == draw.kind => {}
            _ => return false,
        }
        match self.with_draw(draw, raw) {
            Some(candidate) => self.attempt(candidate),
            None => false,
        }
    }

    /// The innermost span that holds the bytes `start..end`, if any.
    fn innermost(&self, start: usize, end: usize) -> Option<Span> {
        self.spans.iter().filter(|s| s.start <= start && end <= s.end && s.end > s.start).last().copied()
    }
}

/// Writes `raw` into the bytes of `draw` in `out`, little-endian; `None`
/// when it does not fit them.
fn put_raw(out: &mut [u8], draw: &Draw, raw: u128) -> Option<()> {
    if draw.start + draw.len > out.len() || draw.len > 16 || (draw.len < 16 && raw >> (8 * draw.len) != 0) {
        return None;
    }
    out[draw.start..draw.start + draw.len].copy_from_slice(&raw.to_le_bytes()[..draw.len]);
    Some(())
}

/// The value a length read gives; the number for others.
fn draw_value(bytes: &[u8], draw: &Draw) -> u128 {
    let raw = read_le(&bytes[draw.start..draw.start + draw.len]);
    match draw.kind {
        crate::unstructured::Read::Length { most } => raw % (u128::from(most) + 1),
        _ => raw,
    }
}

fn read_le(bytes: &[u8]) -> u128 {
    super::record::read_le(bytes)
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
    let spans = record.spans(&failing);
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
    while shrinker.round() && !shrinker.exhausted() {}
    let stopped = shrinker.out_of_time || (shrinker.attempts_left == 0 && shrinker.has_candidates_left());
    Shrunk {
        bytes: shrinker.best,
        steps: shrinker.steps,
        attempts: shrinker.attempts,
        stopped,
        out_of_time: shrinker.out_of_time,
    }
}

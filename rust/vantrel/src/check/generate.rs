//! The inputs of a run: a deterministic stream of byte strings from a seed.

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

/// The input of case `index` of a run of `cases` cases with `seed`, in
/// `bytes` (whose old contents go).
///
/// Its length is drawn from `min..=limit`, where `limit` climbs from `min`
/// to `max` as the run goes, so the first cases are small values and the
/// last ones large. Bytes lean towards the edges a byte mapping cares about:
/// one in sixteen is `0x00`, one in sixteen `0xFF`, one in sixteen below 16,
/// the rest uniform.
pub(crate) fn case_input(seed: u64, index: u64, cases: u64, sizes: (usize, usize), bytes: &mut Vec<u8>) {
    let (min, max) = sizes;
    let mut rng = Rng::new(seed ^ Rng::new(index).next_u64());
    let (span, step, cases) = ((max - min) as u64, index + 1, cases.max(1));
    // A 128-bit division costs as much as the rest of a small case.
    let grown = match span.checked_mul(step) {
        Some(product) => product / cases,
        None => (u128::from(span) * u128::from(step) / u128::from(cases)) as u64,
    };
    let limit = min.saturating_add(grown as usize).min(max);
    let len = min + rng.up_to((limit - min) as u64) as usize;
    bytes.clear();
    while bytes.len() < len {
        // Eight bytes, and a nibble of each of the next word's bytes that
        // says whether to keep the byte or replace it with an edge value.
        let (values, kinds) = (rng.next_u64().to_le_bytes(), rng.next_u64().to_le_bytes());
        for (&value, &kind) in values.iter().zip(kinds.iter()) {
            bytes.push(match kind & 0x0F {
                0 => 0x00,
                1 => 0xFF,
                2 => value & 0x0F,
                _ => value,
            });
        }
    }
    bytes.truncate(len);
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

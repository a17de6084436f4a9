//! The statistics of a run (`Check::stats`, `VANTREL_STATS`): what its
//! cases were like, gathered case by case and printed as one block when
//! the run ends. Nothing is gathered, and no case costs more than a
//! branch, when they are off.

use std::cell::RefCell;
use std::collections::{BTreeMap, HashSet};
use std::fmt::Write as _;
use std::panic::Location;
use std::time::Duration;

use super::record::Draw;
use crate::unstructured::Read;

thread_local! {
    /// The labels of the case running on this thread, while a run gathers
    /// statistics; `None` otherwise, when [`label`] does nothing.
    static LABELS: RefCell<Option<Vec<String>>> = const { RefCell::new(None) };
}

#[cfg(test)]
thread_local! {
    /// The blocks printed on this thread, while a test captures them.
    static CAPTURED: RefCell<Option<Vec<String>>> = const { RefCell::new(None) };
}

/// Prints the statistics `block` of a run on the standard error.
pub(crate) fn print(block: &str) {
    #[cfg(test)]
    {
        let captured = CAPTURED.with(|captured| captured.borrow_mut().as_mut().map(|blocks| blocks.push(block.into())));
        if captured.is_some() {
            return;
        }
    }
    eprint!("{}", block);
}

/// Runs `f`, keeping the statistics blocks that runs print meanwhile.
#[cfg(test)]
pub(crate) fn captured<R>(f: impl FnOnce() -> R) -> (R, Vec<String>) {
    CAPTURED.with(|captured| *captured.borrow_mut() = Some(Vec::new()));
    let result = f();
    (result, CAPTURED.with(|captured| captured.borrow_mut().take().unwrap_or_default()))
}

/// Notes `text` as a label of the case running on this thread, once a
/// case, when its run gathers statistics.
pub(crate) fn label(text: &str) {
    let _ = LABELS.try_with(|labels| {
        if let Some(labels) = labels.borrow_mut().as_mut() {
            if !labels.iter().any(|seen| seen == text) {
                labels.push(text.to_string());
            }
        }
    });
}

/// Collects the labels of this thread's cases until dropped; the labels
/// of an enclosing run that was collecting come back then.
pub(crate) struct Labelling {
    outer: Option<Vec<String>>,
}

impl Labelling {
    pub(crate) fn start() -> Labelling {
        Labelling { outer: LABELS.with(|labels| labels.borrow_mut().replace(Vec::new())) }
    }

    /// The labels of the case that just ran, and none for the next.
    pub(crate) fn take(&self) -> Vec<String> {
        LABELS.with(|labels| labels.borrow_mut().as_mut().map(std::mem::take).unwrap_or_default())
    }
}

impl Drop for Labelling {
    fn drop(&mut self) {
        let outer = self.outer.take();
        let _ = LABELS.try_with(|labels| *labels.borrow_mut() = outer);
    }
}

/// What a run's cases were like.
#[derive(Default)]
pub(crate) struct Gathered {
    pub(crate) passed: u64,
    pub(crate) rejected: u64,
    pub(crate) failed: bool,
    /// The input lengths of the cases that were not rejected.
    lengths: Vec<usize>,
    /// Hashes of their inputs.
    distinct: HashSet<u64>,
    /// The lengths their collections read.
    collections: Vec<u64>,
    /// How often each index of a choice among `count` was read: by
    /// `(count, index)`.
    variants: BTreeMap<(u64, u64), u64>,
    labels: BTreeMap<String, u64>,
    /// Whether the reads of the cases were known (they are not in fork
    /// mode, where the cases are made in the child processes).
    reads_known: bool,
    /// Whether the values were made before the property ran, so that the
    /// time generating them is known apart.
    made_apart: bool,
    pub(crate) generating: Duration,
    pub(crate) running: Duration,
    pub(crate) shrinking: Duration,
}

impl Gathered {
    /// Notes a case on `input` whose reads were `draws` (when known), that
    /// the property rejected or not, with its `labels`.
    pub(crate) fn case(&mut self, input: &[u8], draws: Option<&[Draw]>, rejected: bool, labels: Vec<String>) {
        if rejected {
            self.rejected += 1;
            return;
        }
        self.passed += 1;
        self.lengths.push(input.len());
        self.distinct.insert(hash(input));
        if let Some(draws) = draws {
            self.reads_known = true;
            for draw in draws.iter().filter(|draw| draw.start + draw.len <= input.len()) {
                let raw = input[draw.start..draw.start + draw.len]
                    .iter()
                    .rev()
                    .fold(0u128, |acc, &b| acc.wrapping_shl(8) | u128::from(b));
                match draw.kind {
                    Read::Length { most } => self.collections.push((raw % (u128::from(most) + 1)) as u64),
                    Read::Choice { count } => {
                        let index = ((raw as u32 as u128 * u128::from(count)) >> 32) as u64;
                        *self.variants.entry((count, index)).or_insert(0) += 1;
                    }
                    _ => {}
                }
            }
        }
        for label in labels {
            *self.labels.entry(label).or_insert(0) += 1;
        }
    }

    /// Says that the cases' values are made before the property runs.
    pub(crate) fn made_apart(&mut self) {
        self.made_apart = true;
    }

    /// The block that the run prints: the property at `site`, the seed of
    /// its cases.
    pub(crate) fn block(&self, site: &Location<'_>, seed: Option<u64>) -> String {
        let mut out = String::new();
        let _ = writeln!(
            out,
            "vantrel::check: statistics of the property at {}:{}:{}{}",
            site.file(),
            site.line(),
            site.column(),
            seed.map_or(String::new(), |seed| format!(" (seed {:#018x})", seed))
        );
        let made = self.passed + self.rejected + u64::from(self.failed);
        let failed = if self.failed { ", 1 failed" } else { "" };
        let _ = writeln!(
            out,
            "  cases: {} passed{}, {} rejected ({} of the {} inputs made); {} distinct inputs",
            self.passed,
            failed,
            self.rejected,
            percent(self.rejected, made),
            made,
            self.distinct.len()
        );
        let mut lengths: Vec<u64> = self.lengths.iter().map(|&n| n as u64).collect();
        let _ = writeln!(out, "  input length, bytes: {}", spread(&mut lengths));
        if !self.reads_known {
            out.push_str(
                "  collection lengths, variants, labels: not known in fork mode (the cases are made and run in child processes)\n",
            );
        } else {
            let mut collections = self.collections.clone();
            let _ =
                writeln!(out, "  collection lengths ({} collections): {}", collections.len(), spread(&mut collections));
            let mut counts: Vec<u64> = self.variants.keys().map(|&(count, _)| count).collect();
            counts.dedup();
            for count in counts {
                let of: Vec<(u64, u64)> =
                    self.variants.range((count, 0)..=(count, u64::MAX)).map(|(&(_, index), &n)| (index, n)).collect();
                let total: u64 = of.iter().map(|&(_, n)| n).sum();
                let shown: Vec<String> = match count <= 16 {
                    true => (0..count)
                        .map(|index| {
                            let n = of.iter().find(|&&(i, _)| i == index).map_or(0, |&(_, n)| n);
                            format!("#{} {}", index, percent(n, total))
                        })
                        .collect(),
                    false => {
                        let mut most = of.clone();
                        most.sort_by(|a, b| b.1.cmp(&a.1).then(a.0.cmp(&b.0)));
                        let mut shown: Vec<String> = most
                            .iter()
                            .take(8)
                            .map(|&(index, n)| format!("#{} {}", index, percent(n, total)))
                            .collect();
                        shown.push(format!("{} others built", most.len().saturating_sub(8)));
                        shown
                    }
                };
                let _ = writeln!(out, "  variants of {} ({} built): {}", count, total, shown.join(", "));
            }
            if !self.labels.is_empty() {
                let cases = self.passed + u64::from(self.failed);
                let _ = writeln!(out, "  labels, of the {} cases:", cases);
                let mut labels: Vec<(&String, &u64)> = self.labels.iter().collect();
                labels.sort_by(|a, b| b.1.cmp(a.1).then(a.0.cmp(b.0)));
                for (label, n) in labels {
                    let _ = writeln!(out, "    {:>6}  {} ({})", percent(*n, cases), label, n);
                }
            }
        }
        let generating = match self.made_apart {
            true => format!("generating {}, running {}", millis(self.generating), millis(self.running)),
            false => format!("generating and running {} (made as the property reads)", millis(self.running)),
        };
        let _ = writeln!(out, "  time: {}, shrinking {}", generating, millis(self.shrinking));
        out
    }
}

fn hash(bytes: &[u8]) -> u64 {
    use std::hash::{Hash, Hasher};
    let mut hasher = std::collections::hash_map::DefaultHasher::new();
    bytes.hash(&mut hasher);
    hasher.finish()
}

/// `part` of `whole` as a percentage, with one decimal.
fn percent(part: u64, whole: u64) -> String {
    if whole == 0 {
        return "0.0%".to_string();
    }
    format!("{:.1}%", part as f64 * 100.0 / whole as f64)
}

fn millis(time: Duration) -> String {
    format!("{:.1} ms", time.as_secs_f64() * 1000.0)
}

/// The least, the quartiles and the greatest of `values`, and their mean.
fn spread(values: &mut [u64]) -> String {
    if values.is_empty() {
        return "none".to_string();
    }
    values.sort_unstable();
    let at = |share: usize| values[(values.len() - 1) * share / 4];
    let mean = values.iter().map(|&v| v as f64).sum::<f64>() / values.len() as f64;
    format!("least {}, quartiles {} / {} / {}, greatest {}, mean {:.1}", at(0), at(1), at(2), at(3), at(4), mean)
}

//! The report of a failure: shrinking it, saving it, and the text that the
//! runner panics with.

use std::fmt;
use std::path::{Path, PathBuf};

use super::config::Check;
use super::run::{Outcome, Property};
use super::{regressions, shrink};

/// A failure, shrunk: what [`Check::try_run`] returns and what the runner's
/// panic prints (its `Display` is the report).
#[derive(Clone, Debug)]
pub struct Failure {
    value: String,
    bytes: Vec<u8>,
    seed: Option<u64>,
    message: String,
    report: String,
    saved: Option<PathBuf>,
}

impl Failure {
    /// The minimal failing value, as `{:?}` prints it (for a property of a
    /// byte source, the bytes).
    pub fn value(&self) -> &str {
        &self.value
    }
    /// The minimal failing input.
    pub fn bytes(&self) -> &[u8] {
        &self.bytes
    }
    /// The seed of the run that found it; `None` for a saved input or an
    /// input file.
    pub fn seed(&self) -> Option<u64> {
        self.seed
    }
    /// The property's panic on the minimal input, with its place.
    pub fn message(&self) -> &str {
        &self.message
    }
    /// The file that the input was saved in, if it was.
    pub fn saved_to(&self) -> Option<&Path> {
        self.saved.as_deref()
    }
}

impl fmt::Display for Failure {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(&self.report)
    }
}

impl std::error::Error for Failure {}

/// Where a failing input is saved.
pub(crate) enum Saving<'a> {
    To(&'a Path),
    SourceNotFound(&'a str),
    Off,
}

/// Where a failing input came from.
pub(crate) enum Origin<'a> {
    Case(u64),
    Saved(&'a Path),
    File(&'a Path),
}

impl Check {
    /// Shrinks a failing input, saves it as `saving` says, and writes the
    /// report.
    pub(crate) fn failure(
        &self,
        property: &Property<'_>,
        input: Vec<u8>,
        message: String,
        seed: Option<u64>,
        origin: Origin<'_>,
        saving: Saving<'_>,
    ) -> Failure {
        let original_len = input.len();
        let (_, record) = property.recorded(&input);
        let mut test = |bytes: &[u8]| match property.recorded(bytes) {
            (Outcome::Fail(_), record) => Some(record),
            _ => None,
        };
        let shrunk = shrink::shrink(input, record, self.shrink_attempts, &mut test);
        let message = match property.outcome(&shrunk.bytes) {
            Outcome::Fail(last) => last,
            _ => message,
        };
        let value = (property.describe)(&shrunk.bytes).replace(['\r', '\n'], " ");
        let mut report = String::new();
        let found = match origin {
            Origin::Case(index) => format!("case {} of the run", index),
            Origin::Saved(file) => format!("an input saved in {}", file.display()),
            Origin::File(file) => format!("the input file {}", file.display()),
        };
        report.push_str(&format!(
            "property failed on {}; shrunk from {} to {} bytes in {} steps ({} attempts)\n",
            found,
            original_len,
            shrunk.bytes.len(),
            shrunk.steps,
            shrunk.attempts
        ));
        report.push_str(&format!("the property {}\n", message));
        report.push_str(&format!("minimal failing input: {}\n", value));
        report.push_str(&format!("bytes: {}\n", spaced_hex(&shrunk.bytes)));
        match (seed, &origin) {
            (Some(seed), _) => report.push_str(&format!("seed: {:#018x}\n", seed)),
            (None, Origin::Saved(_)) => report.push_str("seed: none, the input was saved by an earlier run\n"),
            (None, _) => report.push_str("seed: none, the input is a file\n"),
        }
        let call = property.replay_call.replace("{}", &rust_bytes(&shrunk.bytes));
        match origin {
            Origin::Case(_) => {
                let test = std::thread::current().name().filter(|name| *name != "main").map(str::to_string);
                let filter = test.map(|name| format!(" -- --exact {}", name)).unwrap_or_default();
                let seed = seed.unwrap_or_default();
                report.push_str(&format!("reproduce: VANTREL_SEED={:#018x} cargo test{}\n", seed, filter));
                report.push_str(&format!("       or: {}\n", call));
            }
            Origin::Saved(_) => report.push_str(&format!("reproduce: {}\n", call)),
            Origin::File(file) => {
                report.push_str(&format!("reproduce: vantrel::check::run_file({:?}, property)\n", file));
                report.push_str(&format!("       or: {}\n", call));
            }
        }
        let saved_to = match saving {
            Saving::To(file) => match regressions::save(file, &shrunk.bytes, &value) {
                Ok(()) => {
                    report.push_str(&format!("saved in {}, replayed first on every run\n", file.display()));
                    Some(file.to_path_buf())
                }
                Err(e) => {
                    report.push_str(&format!("not saved: cannot write {}: {}\n", file.display(), e));
                    None
                }
            },
            Saving::SourceNotFound(source) => {
                report.push_str(&format!("not saved: the test's source file {} is not found from here\n", source));
                None
            }
            Saving::Off => None,
        };
        let end = report.trim_end().len();
        report.truncate(end);
        Failure { value, bytes: shrunk.bytes, seed, message, report, saved: saved_to }
    }
}

/// `e8 03`; `(none)` for no bytes.
pub(crate) fn spaced_hex(bytes: &[u8]) -> String {
    if bytes.is_empty() {
        return "(none)".to_string();
    }
    bytes.iter().map(|b| format!("{:02x}", b)).collect::<Vec<_>>().join(" ")
}

/// `[0xe8, 0x03]`, as Rust source.
pub(crate) fn rust_bytes(bytes: &[u8]) -> String {
    let items: Vec<String> = bytes.iter().map(|b| format!("{:#04x}", b)).collect();
    format!("[{}]", items.join(", "))
}

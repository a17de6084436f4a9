//! The report of a failure: shrinking it, saving it, and the text that the
//! runner panics with.

use std::fmt;
use std::path::{Path, PathBuf};

use super::config::Check;
use super::regressions;
use super::running::Running;
use super::run::{Outcome, Property};
use super::shrink;
use crate::Error;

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
    Saved {
        file: &'a Path,
        line: usize,
    },
    File(&'a Path),
    /// Left by an earlier run whose process stopped, while it ran a case or
    /// (`shrinking`) a shrink candidate.
    Stopped {
        file: &'a Path,
        shrinking: bool,
    },
}

impl Failure {
    /// The failure of a run in which every input was rejected.
    pub(crate) fn all_rejected(rejected: u64, last: &Error) -> Failure {
        let report = format!(
            "vantrel::check: every one of the {} inputs was rejected by an Err of the construction or the property, the last with: {}",
            rejected, last
        );
        Failure { value: String::new(), bytes: Vec::new(), seed: None, message: report.clone(), report, saved: None }
    }
}

impl Check {
    /// Shrinks a failing input (not one saved, or left by a run that stopped
    /// while shrinking: those are minimal already), saves it as `saving`
    /// says, and writes the report, with `notes` after its first line.
    /// `running` notes each shrink candidate before it runs.
    #[allow(clippy::too_many_arguments)]
    pub(crate) fn failure(
        &self,
        property: &Property<'_>,
        input: Vec<u8>,
        message: String,
        seed: Option<u64>,
        origin: Origin<'_>,
        saving: Saving<'_>,
        mut running: Option<&mut Running>,
        notes: Vec<String>,
    ) -> Failure {
        let original_len = input.len();
        let shrinks = !matches!(origin, Origin::Saved { .. } | Origin::Stopped { shrinking: true, .. });
        let shrunk = if shrinks {
            let (_, record) = property.recorded(&input);
            if let Some(running) = running.as_mut() {
                running.failing(&input);
            }
            let mut test = |bytes: &[u8]| {
                if let Some(running) = running.as_mut() {
                    running.running(bytes, &"a shrink candidate");
                }
                match property.recorded(bytes) {
                    (Outcome::Fail(_), record) => {
                        if let Some(running) = running.as_mut() {
                            running.failing(bytes);
                        }
                        Some(record)
                    }
                    _ => None,
                }
            };
            shrink::shrink(input, record, self.shrink_attempts, &mut test)
        } else {
            shrink::Shrunk { bytes: input, steps: 0, attempts: 0 }
        };
        let message = match property.outcome(&shrunk.bytes) {
            Outcome::Fail(last) => last,
            _ => message,
        };
        let value = property.describe(&shrunk.bytes).replace(['\r', '\n'], " ");
        let mut report = String::new();
        let found = match origin {
            Origin::Case(index) => format!("case {} of the run", index),
            Origin::Saved { file, line } => format!("the input saved at {}:{}", file.display(), line),
            Origin::File(file) => format!("the input file {}", file.display()),
            Origin::Stopped { file, .. } => {
                format!("the input of an earlier run that stopped, noted beside {}", file.display())
            }
        };
        let how = if !shrinks {
            "not shrunk again".to_string()
        } else if shrunk.bytes.len() < original_len {
            format!(
                "shrunk from {} to {} bytes in {} steps ({} attempts)",
                original_len,
                shrunk.bytes.len(),
                shrunk.steps,
                shrunk.attempts
            )
        } else {
            format!("shrunk in {} steps ({} attempts), {} bytes as before", shrunk.steps, shrunk.attempts, original_len)
        };
        report.push_str(&format!("property failed on {}; {}\n", found, how));
        for note in &notes {
            report.push_str(&format!("note: {}\n", note));
        }
        report.push_str(&format!("the property {}\n", message));
        report.push_str(&format!("minimal failing input: {}\n", value));
        report.push_str(&format!("bytes: {}\n", spaced_hex(&shrunk.bytes)));
        match (seed, &origin) {
            (Some(seed), _) => report.push_str(&format!("seed: {:#018x}\n", seed)),
            (None, Origin::File(_)) => report.push_str("seed: none, the input is a file\n"),
            (None, _) => report.push_str("seed: none, the input was saved by an earlier run\n"),
        }
        let call = property.replay_call.replace("{}", &rust_bytes(&shrunk.bytes));
        match origin {
            Origin::Case(_) | Origin::Saved { .. } => {
                report.push_str(&format!("reproduce: {}\n", reproduce_command(seed)));
                report.push_str(&format!("       or: {}\n", call));
            }
            Origin::Stopped { .. } => report.push_str(&format!("reproduce: {}\n", call)),
            Origin::File(file) => {
                report.push_str(&format!("reproduce: vantrel::check::run_file({:?}, property)\n", file));
                report.push_str(&format!("       or: {}\n", call));
            }
        }
        let saved_to = match saving {
            Saving::To(file) => match regressions::save(file, &shrunk.bytes, &value, regressions::Mark::Shrunk) {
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

/// The environment variables of the settings, but for the seed.
const SETTINGS: [&str; 8] = [
    "VANTREL_BUDGET_MS",
    "VANTREL_CASES",
    "VANTREL_MIN_SIZE",
    "VANTREL_MAX_SIZE",
    "VANTREL_SHRINK_ATTEMPTS",
    "VANTREL_REGRESSIONS",
    "VANTREL_FORK",
    "VANTREL_TIMEOUT_MS",
];

/// The command that runs the test again (with `seed`, when the input was
/// generated; a saved input replays first anyway): the `VANTREL_*` settings
/// of the environment, the package and test target of the running test
/// binary, the test's name, and `--ignored` when it runs so.
pub(crate) fn reproduce_command(seed: Option<u64>) -> String {
    let mut overrides: Vec<String> = SETTINGS
        .iter()
        .filter_map(|name| std::env::var(name).ok().map(|value| format!("{}={}", name, shell_word(&value))))
        .collect();
    if let Some(seed) = seed {
        overrides.push(format!("VANTREL_SEED={:#018x}", seed));
    }
    overrides.push("cargo test".to_string());
    let mut command = overrides.join(" ");
    let package = std::env::var("CARGO_PKG_NAME").ok().filter(|name| !name.is_empty());
    if let Some(package) = &package {
        command.push_str(&format!(" -p {}", package));
    }
    if let Some(target) = test_target(package.as_deref()) {
        command.push_str(&format!(" {}", target));
    }
    if let Some(test) = test_name() {
        command.push_str(&format!(" -- --exact {}", test));
        for flag in ["--ignored", "--include-ignored"] {
            if std::env::args().any(|arg| arg == flag) {
                command.push_str(&format!(" {}", flag));
            }
        }
    }
    command
}

/// The name of the running test: its thread's, as the test harness names
/// it, or, on the main thread (one test at a time, on some versions), the
/// name given after `--exact`.
pub(crate) fn test_name() -> Option<String> {
    if let Some(name) = std::thread::current().name().filter(|name| *name != "main") {
        return Some(name.to_string());
    }
    let args: Vec<String> = std::env::args().skip(1).collect();
    if !args.iter().any(|arg| arg == "--exact") {
        return None;
    }
    args.into_iter().find(|arg| !arg.starts_with('-'))
}

/// `--lib` or `--test NAME` for the running test binary, from its file
/// name (cargo names it after the target, then a hash).
fn test_target(package: Option<&str>) -> Option<String> {
    let exe = std::env::current_exe().ok()?;
    let stem = exe.file_stem()?.to_string_lossy().into_owned();
    let name = match stem.rsplit_once('-') {
        Some((name, hash)) if hash.len() == 16 && hash.bytes().all(|b| b.is_ascii_hexdigit()) => name.to_string(),
        _ => return None,
    };
    match package {
        Some(package) if package.replace('-', "_") == name => Some("--lib".to_string()),
        _ => Some(format!("--test {}", name)),
    }
}

/// `text` as one word of a shell command line.
fn shell_word(text: &str) -> String {
    if !text.is_empty() && text.bytes().all(|b| b.is_ascii_alphanumeric() || b"-_.,:/=+".contains(&b)) {
        text.to_string()
    } else {
        format!("'{}'", text.replace('\'', "'\\''"))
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

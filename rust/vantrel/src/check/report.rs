//! The report of a failure: shrinking it, saving it, and the text that the
//! runner panics with.

use std::fmt;
use std::panic::Location;
use std::path::{Path, PathBuf};

use super::config::{self, Check};
use super::regressions;
use super::run::{Outcome, Property, Stats, REJECTIONS_A_CASE};
use super::running::Running;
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
    /// Saved by an earlier run, `shrunk` to the end or not.
    Saved {
        file: &'a Path,
        line: usize,
        shrunk: bool,
    },
    File(&'a Path),
    /// Left by an earlier run whose process stopped, while it ran a case or
    /// (`shrinking`) a shrink candidate; saved at `line` of the file, when
    /// it is.
    Stopped {
        file: &'a Path,
        line: Option<usize>,
        shrinking: bool,
    },
}

impl Failure {
    /// The failure of a run of the property at `site` that rejected every
    /// input, or so many (more than [`REJECTIONS_A_CASE`] for each case it
    /// ran) that it ran fewer cases than the `wanted`; `last` is the last
    /// rejection.
    pub(crate) fn rejected(site: &Location<'_>, stats: &Stats, wanted: u64, last: &Error) -> Failure {
        let place = format!("{}:{}:{}", site.file(), site.line(), site.column());
        let report = if stats.passed == 0 {
            format!(
                "vantrel::check: the property at {} rejected every one of the {} inputs, by vantrel::assume or an Err of the construction or the property, the last with: {}",
                place, stats.rejected, last
            )
        } else {
            format!(
                "vantrel::check: the property at {} rejected nearly every input: {} of the {} made, leaving {} of the {} cases asked for (a run rejects at most {} inputs a case), by vantrel::assume or an Err of the construction or the property, the last with: {}; make most inputs meet the precondition (build them so) rather than reject them",
                place,
                stats.rejected,
                stats.rejected + stats.passed,
                stats.passed,
                wanted,
                REJECTIONS_A_CASE,
                last
            )
        };
        Failure { value: String::new(), bytes: Vec::new(), seed: None, message: report.clone(), report, saved: None }
    }
}

impl Check {
    /// Shrinks a failing input (not one saved shrunk, or left by a run that
    /// stopped while shrinking: those are as small as they get), saves it as
    /// `saving` says (marked not shrunk when its shrink did not end, and in
    /// place of the saved input it was shrunk from), and writes the report,
    /// with `notes` after its first line.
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
        let shrinks = !matches!(origin, Origin::Saved { shrunk: true, .. } | Origin::Stopped { shrinking: true, .. });
        let shrunk_from = match origin {
            Origin::Saved { shrunk: false, .. } => Some(input.clone()),
            _ => None,
        };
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
                        (true, record)
                    }
                    (_, record) => (false, record),
                }
            };
            let limits = shrink::Limits { attempts: self.shrink_attempts, time: self.shrink_time };
            shrink::shrink(input, record, limits, &mut test)
        } else {
            // Not marked not shrunk when left by a run that stopped while
            // shrinking: a shrink of it would try again the candidate that
            // stopped that run.
            shrink::Shrunk { bytes: input, steps: 0, attempts: 0, stopped: false, out_of_time: false }
        };
        let message = match property.outcome(&shrunk.bytes) {
            Outcome::Fail(last) => last,
            _ => message,
        };
        let value = property.describe(&shrunk.bytes).replace(['\r', '\n'], " ");
        let mut report = String::new();
        let found = match origin {
            Origin::Case(index) => format!("case {} of the run", index),
            Origin::Saved { file, line, .. } => format!("the input saved at {}:{}", file.display(), line),
            Origin::File(file) => format!("the input file {}", file.display()),
            Origin::Stopped { file, line: None, .. } => {
                format!("the input of an earlier run that stopped, noted beside {}", file.display())
            }
            Origin::Stopped { file, line: Some(line), .. } => {
                format!("the input of an earlier run that stopped, saved at {}:{}", file.display(), line)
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
        let unfinished = match (shrunk.stopped, shrunk.out_of_time) {
            (_, true) => "; the time ran out before the shrink ended",
            (true, false) => "; the attempts ran out before the shrink ended",
            (false, false) => "",
        };
        report.push_str(&format!("property failed on {}; {}{}\n", found, how, unfinished));
        for note in &notes {
            report.push_str(&format!("note: {}\n", note));
        }
        if shrunk.out_of_time {
            report.push_str(&format!(
                "note: the shrink stopped at its time limit, {} ms (Check::shrink_time, VANTREL_SHRINK_TIME_MS): a smaller input may fail too\n",
                self.shrink_time.as_millis()
            ));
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
                report.push_str(&format!("reproduce: {}\n", reproduce_command(seed, property.site)));
                report.push_str(&format!("       or: {}\n", call));
            }
            Origin::Stopped { .. } => {
                report.push_str(&format!("reproduce: {}\n", alone_command(property.site)));
                report.push_str(&format!("       or: {}\n", call));
            }
            Origin::File(file) => {
                report.push_str(&format!("reproduce: vantrel::check::run_file({:?}, property)\n", file));
                report.push_str(&format!("       or: {}\n", call));
            }
        }
        let saved_to = match saving {
            Saving::To(file) => {
                let mark = if shrunk.stopped { regressions::Mark::NotShrunk } else { regressions::Mark::Shrunk };
                let saved = match &shrunk_from {
                    Some(old) => regressions::save_in_place_of(file, old, &shrunk.bytes, &value, mark),
                    None => regressions::save(file, &shrunk.bytes, &value, mark),
                };
                match saved {
                    Ok(()) => {
                        report.push_str(&format!("saved in {}, replayed first on every run\n", file.display()));
                        Some(file.to_path_buf())
                    }
                    Err(e) => {
                        report.push_str(&format!("not saved: {}\n", e));
                        None
                    }
                }
            }
            Saving::SourceNotFound(source) => {
                report.push_str(&format!("not saved: {}\n", source_not_found(source)));
                None
            }
            Saving::Off => None,
        };
        let end = report.trim_end().len();
        report.truncate(end);
        Failure { value, bytes: shrunk.bytes, seed, message, report, saved: saved_to }
    }
}

/// Why the saved failures of a test whose source file is `source` are
/// neither replayed nor saved, and what to do about it.
fn source_not_found(source: &str) -> String {
    let here = match std::env::current_dir() {
        Ok(dir) => format!("the working folder {}", dir.display()),
        Err(_) => "the working folder".to_string(),
    };
    let package = match std::env::var_os("CARGO_MANIFEST_DIR") {
        Some(dir) => format!("the package folder {}", Path::new(&dir).display()),
        None => "the package folder (CARGO_MANIFEST_DIR, unset: cargo did not run the test)".to_string(),
    };
    format!(
        "the test's source file {} is not found under {}, {} or the test binary's folder, nor their parents, so no \
         failure is saved or replayed; run the test through cargo or from its package's folder, or name a file with \
         Check::regression_file",
        source, here, package
    )
}

/// The environment variables of the settings, but for the seed.
const SETTINGS: [&str; 9] = [
    "VANTREL_BUDGET_MS",
    "VANTREL_CASES",
    "VANTREL_MIN_SIZE",
    "VANTREL_MAX_SIZE",
    "VANTREL_SHRINK_ATTEMPTS",
    "VANTREL_SHRINK_TIME_MS",
    "VANTREL_REGRESSIONS",
    "VANTREL_FORK",
    "VANTREL_TIMEOUT_MS",
];

/// The command that runs the test again (with `seed`, when the input was
/// generated; a saved input replays first anyway): the `VANTREL_*` settings
/// of the environment, the options of the cargo command that runs the test
/// binary that change what is built, the package and test target of the
/// running test binary, the test's name, and `--ignored` when it runs so.
pub(crate) fn reproduce_command(seed: Option<u64>, site: Option<&str>) -> String {
    let mut overrides: Vec<String> = SETTINGS
        .iter()
        .filter_map(|name| {
            // A value that is not text has stopped the run already.
            let value = config::env_text(name).ok().flatten()?;
            Some(format!("{}={}", name, shell_word(&value)))
        })
        .collect();
    if let Some(seed) = seed {
        overrides.push(format!("VANTREL_SEED={:#018x}", seed));
    }
    overrides.push(cargo_command());
    let mut command = overrides.join(" ");
    let package = std::env::var("CARGO_PKG_NAME").ok().filter(|name| !name.is_empty());
    if let Some(package) = &package {
        command.push_str(&format!(" -p {}", package));
    }
    if let Some(target) = test_target(package.as_deref(), site) {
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

/// `cargo test` with the options of the cargo command that runs this test
/// binary, when it is its parent, that change what is built.
pub(crate) fn cargo_command() -> String {
    let words = parent_command_line().and_then(|args| cargo_test_words(&args));
    let words = words.unwrap_or_else(|| vec!["cargo".to_string(), "test".to_string()]);
    words.iter().map(|word| shell_word(word)).collect::<Vec<_>>().join(" ")
}

/// The command line of this process's parent, on Linux (elsewhere `None`):
/// usually the cargo command that runs the test binary.
fn parent_command_line() -> Option<Vec<String>> {
    if !cfg!(target_os = "linux") {
        return None;
    }
    // The parent's id is the fourth field; the second, the name in
    // parentheses, may hold spaces and parentheses, so the fields are read
    // after its last `)`.
    let stat = String::from_utf8_lossy(&std::fs::read("/proc/self/stat").ok()?).into_owned();
    let parent: u32 = stat[stat.rfind(')')? + 1..].split_whitespace().nth(1)?.parse().ok()?;
    let line = std::fs::read(format!("/proc/{}/cmdline", parent)).ok()?;
    let line = line.strip_suffix(&[0]).unwrap_or(&line);
    Some(line.split(|&b| b == 0).map(|arg| String::from_utf8_lossy(arg).into_owned()).collect())
}

/// The words that a reproduce line keeps of the command line `args` of a
/// `cargo test` (or `cargo t`): `cargo`, its `+toolchain`, `test`, and the
/// options before `--` that change what is built, as they were written.
/// The tests and packages chosen (the reproduce line names its own) and
/// the other options are left out. `None` when `args` is not a cargo test.
pub(crate) fn cargo_test_words(args: &[String]) -> Option<Vec<String>> {
    /// Kept, with a value (`--features X`, `--features=X`, `-FX`).
    const KEPT_WITH_VALUE: [&str; 7] =
        ["--features", "-F", "--profile", "--target", "--manifest-path", "-Z", "--config"];
    const KEPT: [&str; 7] =
        ["--no-default-features", "--all-features", "--release", "-r", "--frozen", "--locked", "--offline"];
    /// Left out, but their value is not a test name nor the subcommand.
    const OTHERS_WITH_VALUE: [&str; 15] = [
        "-p",
        "--package",
        "--exclude",
        "--test",
        "--bin",
        "--bench",
        "--example",
        "-j",
        "--jobs",
        "--target-dir",
        "--message-format",
        "--color",
        "-C",
        "--lockfile-path",
        "--explain",
    ];
    let program = Path::new(args.first()?).file_name()?.to_string_lossy().into_owned();
    if !program.starts_with("cargo") {
        return None;
    }
    let mut words = vec!["cargo".to_string()];
    let mut rest = args[1..].iter().peekable();
    if let Some(toolchain) = rest.next_if(|arg| arg.starts_with('+')) {
        words.push(toolchain.clone());
    }
    words.push("test".to_string());
    let mut subcommand = false;
    while let Some(arg) = rest.next() {
        if arg == "--" {
            break;
        }
        let with_value =
            |names: &[&str]| names.iter().find(|name| arg == *name || attached(arg, name)).map(|name| arg == *name);
        if let Some(separate) = with_value(&KEPT_WITH_VALUE) {
            words.push(arg.clone());
            if separate {
                words.extend(rest.next().cloned());
            }
        } else if KEPT.contains(&arg.as_str()) {
            words.push(arg.clone());
        } else if let Some(separate) = with_value(&OTHERS_WITH_VALUE) {
            if separate {
                rest.next();
            }
        } else if !arg.starts_with('-') && !subcommand {
            if arg != "test" && arg != "t" {
                return None;
            }
            subcommand = true;
        }
    }
    Some(words).filter(|_| subcommand)
}

/// Whether `arg` is the option `name` with its value in the same word:
/// `--name=VALUE`, or `-NVALUE` for a short one.
fn attached(arg: &str, name: &str) -> bool {
    match arg.strip_prefix(name) {
        Some(value) if name.starts_with("--") => value.starts_with('='),
        Some(value) => !value.is_empty(),
        None => false,
    }
}

/// The command that runs the test alone, its output not captured: for an
/// input that stops the process, whose output the capture would lose.
pub(crate) fn alone_command(site: Option<&str>) -> String {
    let command = reproduce_command(None, site);
    match command.contains(" -- ") {
        true => command + " --nocapture",
        false => command + " -- --nocapture",
    }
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
/// name (cargo names it after the target, then a hash). A binary named as
/// the package is its library's tests, or an integration test of the same
/// name: the source file of the `check` call, `site`, tells them apart
/// (`tests/NAME.rs` or `tests/NAME/...` is the integration test).
fn test_target(package: Option<&str>, site: Option<&str>) -> Option<String> {
    let exe = std::env::current_exe().ok()?;
    let stem = exe.file_stem()?.to_string_lossy().into_owned();
    let name = match stem.rsplit_once('-') {
        Some((name, hash)) if hash.len() == 16 && hash.bytes().all(|b| b.is_ascii_hexdigit()) => name.to_string(),
        _ => return None,
    };
    let library = match package {
        Some(package) => package.replace('-', "_") == name && !site.map_or(false, |site| in_tests(site, &name)),
        None => false,
    };
    Some(if library { "--lib".to_string() } else { format!("--test {}", name) })
}

/// Whether `file` is the integration test `name`, or a file of its folder:
/// `tests/NAME.rs`, or under `tests/NAME/`, in a package (not under a
/// `src` folder).
pub(crate) fn in_tests(file: &str, name: &str) -> bool {
    let parts: Vec<&str> = file.split(|c| c == '/' || c == '\\').collect();
    let is_name = |part: &str| part.strip_suffix(".rs").unwrap_or(part).replace('-', "_") == name;
    let library = parts.iter().position(|part| *part == "src").unwrap_or(parts.len());
    parts[..library].windows(2).any(|pair| pair[0] == "tests" && is_name(pair[1]))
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

//! Compile-fail cases: every file in `tests/compile_fail/` is compiled by rustc
//! as a library that depends on the built `vantrel` crate, and the first error
//! rustc reports must match the expectation written in the file:
//!
//! ```text
//! //~ ERROR 4:1-4:11 invalid `vantrel` attribute. expected list
//! ```
//!
//! The position is the primary span of the error as rustc reports it:
//! `line:column` of its first character and `line:column` just past its last
//! one, lines and columns counted from 1. `//~ ERROR` also requires that this
//! is the only error; `//~ FIRST` only fixes the first error of several (for
//! errors that rustc itself reports in user code, where it may add more), and
//! each `//~ ALSO` line names one more error that must be among them.
//! `//~ ALSO(1.95)` applies from that rustc version on: older compilers
//! report some errors in generated code at the derive only.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::time::SystemTime;

/// A primary span: first line and column, last line and the column after it.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
struct Position {
    line_start: u64,
    column_start: u64,
    line_end: u64,
    column_end: u64,
}

impl std::fmt::Display for Position {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        write!(
            f,
            "{}:{}-{}:{}",
            self.line_start, self.column_start, self.line_end, self.column_end
        )
    }
}

#[derive(Debug, Clone)]
struct Expectation {
    only: bool,
    first: Expected,
    also: Vec<Expected>,
}

#[derive(Debug, Clone, PartialEq)]
struct Expected {
    position: Position,
    message: String,
    /// The oldest rustc version (major, minor) that reports this error.
    since: Option<(u64, u64)>,
}

impl std::fmt::Display for Expected {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        write!(f, "{} {}", self.position, self.message)
    }
}

#[derive(Debug, Clone)]
struct Reported {
    message: String,
    position: Option<Position>,
    rendered: String,
}

// ---------------------------------------------------------------------------
// A small JSON reader, enough for rustc's diagnostics.

#[derive(Debug, Clone, PartialEq)]
enum Json {
    Null,
    Bool(bool),
    Number(f64),
    Str(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

impl Json {
    fn get(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Object(members) => members.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }

    fn as_str(&self) -> Option<&str> {
        match self {
            Json::Str(s) => Some(s),
            _ => None,
        }
    }

    fn as_u64(&self) -> Option<u64> {
        match self {
            Json::Number(n) if *n >= 0.0 && n.fract() == 0.0 => Some(*n as u64),
            _ => None,
        }
    }

    fn as_array(&self) -> &[Json] {
        match self {
            Json::Array(items) => items,
            _ => &[],
        }
    }
}

struct JsonReader<'a> {
    text: &'a [u8],
    at: usize,
}

impl<'a> JsonReader<'a> {
    fn parse(text: &'a str) -> Result<Json, String> {
        let mut reader = JsonReader {
            text: text.as_bytes(),
            at: 0,
        };
        let value = reader.value()?;
        reader.skip_space();
        if reader.at != reader.text.len() {
            return Err(format!("trailing characters at {}", reader.at));
        }
        Ok(value)
    }

    fn skip_space(&mut self) {
        while self.at < self.text.len()
            && matches!(self.text[self.at], b' ' | b'\t' | b'\n' | b'\r')
        {
            self.at += 1;
        }
    }

    fn peek(&mut self) -> Option<u8> {
        self.skip_space();
        self.text.get(self.at).copied()
    }

    fn expect(&mut self, byte: u8) -> Result<(), String> {
        if self.peek() == Some(byte) {
            self.at += 1;
            Ok(())
        } else {
            Err(format!("expected `{}` at {}", byte as char, self.at))
        }
    }

    fn keyword(&mut self, word: &str, value: Json) -> Result<Json, String> {
        if self.text[self.at..].starts_with(word.as_bytes()) {
            self.at += word.len();
            Ok(value)
        } else {
            Err(format!("unexpected text at {}", self.at))
        }
    }

    fn value(&mut self) -> Result<Json, String> {
        match self.peek() {
            Some(b'{') => self.object(),
            Some(b'[') => self.array(),
            Some(b'"') => self.string().map(Json::Str),
            Some(b't') => self.keyword("true", Json::Bool(true)),
            Some(b'f') => self.keyword("false", Json::Bool(false)),
            Some(b'n') => self.keyword("null", Json::Null),
            Some(b'-') | Some(b'0'..=b'9') => self.number(),
            _ => Err(format!("unexpected character at {}", self.at)),
        }
    }

    fn object(&mut self) -> Result<Json, String> {
        self.expect(b'{')?;
        let mut members = Vec::new();
        if self.peek() == Some(b'}') {
            self.at += 1;
            return Ok(Json::Object(members));
        }
        loop {
            self.skip_space();
            let key = self.string()?;
            self.expect(b':')?;
            members.push((key, self.value()?));
            match self.peek() {
                Some(b',') => self.at += 1,
                Some(b'}') => {
                    self.at += 1;
                    return Ok(Json::Object(members));
                }
                _ => return Err(format!("expected `,` or `}}` at {}", self.at)),
            }
        }
    }

    fn array(&mut self) -> Result<Json, String> {
        self.expect(b'[')?;
        let mut items = Vec::new();
        if self.peek() == Some(b']') {
            self.at += 1;
            return Ok(Json::Array(items));
        }
        loop {
            items.push(self.value()?);
            match self.peek() {
                Some(b',') => self.at += 1,
                Some(b']') => {
                    self.at += 1;
                    return Ok(Json::Array(items));
                }
                _ => return Err(format!("expected `,` or `]` at {}", self.at)),
            }
        }
    }

    fn number(&mut self) -> Result<Json, String> {
        let start = self.at;
        while self.at < self.text.len()
            && matches!(
                self.text[self.at],
                b'-' | b'+' | b'.' | b'e' | b'E' | b'0'..=b'9'
            )
        {
            self.at += 1;
        }
        let text = std::str::from_utf8(&self.text[start..self.at]).map_err(|e| e.to_string())?;
        text.parse()
            .map(Json::Number)
            .map_err(|_| format!("bad number `{}`", text))
    }

    fn hex4(&mut self) -> Result<u32, String> {
        let digits = self
            .text
            .get(self.at..self.at + 4)
            .ok_or("short \\u escape")?;
        let text = std::str::from_utf8(digits).map_err(|e| e.to_string())?;
        self.at += 4;
        u32::from_str_radix(text, 16).map_err(|_| format!("bad \\u escape `{}`", text))
    }

    fn string(&mut self) -> Result<String, String> {
        if self.text.get(self.at) != Some(&b'"') {
            return Err(format!("expected a string at {}", self.at));
        }
        self.at += 1;
        let mut bytes = Vec::new();
        loop {
            let byte = *self.text.get(self.at).ok_or("unterminated string")?;
            self.at += 1;
            match byte {
                b'"' => return String::from_utf8(bytes).map_err(|e| e.to_string()),
                b'\\' => {
                    let escape = *self.text.get(self.at).ok_or("unterminated escape")?;
                    self.at += 1;
                    let decoded = match escape {
                        b'"' => '"',
                        b'\\' => '\\',
                        b'/' => '/',
                        b'b' => '\u{8}',
                        b'f' => '\u{c}',
                        b'n' => '\n',
                        b'r' => '\r',
                        b't' => '\t',
                        b'u' => {
                            let high = self.hex4()?;
                            let code = if (0xd800..0xdc00).contains(&high) {
                                if self.text.get(self.at..self.at + 2) != Some(b"\\u") {
                                    return Err("lone surrogate".to_string());
                                }
                                self.at += 2;
                                let low = self.hex4()?;
                                0x10000
                                    + ((high - 0xd800) << 10)
                                    + (low.wrapping_sub(0xdc00) & 0x3ff)
                            } else {
                                high
                            };
                            char::from_u32(code).ok_or("bad code point")?
                        }
                        other => return Err(format!("bad escape `\\{}`", other as char)),
                    };
                    let mut buffer = [0; 4];
                    bytes.extend_from_slice(decoded.encode_utf8(&mut buffer).as_bytes());
                }
                other => bytes.push(other),
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Expectations and rustc's reports.

fn parse_position(text: &str) -> Option<Position> {
    let (start, end) = text.split_once('-')?;
    let (line_start, column_start) = start.split_once(':')?;
    let (line_end, column_end) = end.split_once(':')?;
    Some(Position {
        line_start: line_start.parse().ok()?,
        column_start: column_start.parse().ok()?,
        line_end: line_end.parse().ok()?,
        column_end: column_end.parse().ok()?,
    })
}

/// `1.95` as (1, 95).
fn parse_version(text: &str) -> Option<(u64, u64)> {
    let mut parts = text.split('.');
    Some((parts.next()?.parse().ok()?, parts.next()?.parse().ok()?))
}

fn read_expectation(source: &str) -> Result<Expectation, String> {
    let mut first = Vec::new();
    let mut also = Vec::new();
    for line in source.lines() {
        let directive = match line.trim_start().strip_prefix("//~ ") {
            Some(directive) => directive,
            None => continue,
        };
        let (kind, rest) = directive
            .split_once(' ')
            .ok_or("an expectation needs a position")?;
        let since = match kind.strip_prefix("ALSO(").and_then(|v| v.strip_suffix(')')) {
            Some(version) => {
                Some(parse_version(version).ok_or_else(|| format!("bad version `{}`", version))?)
            }
            None => None,
        };
        let (position, message) = rest
            .split_once(' ')
            .ok_or("an expectation needs a position and a message")?;
        let position =
            parse_position(position).ok_or_else(|| format!("bad position `{}`", position))?;
        let expected = Expected {
            position,
            message: message.to_string(),
            since,
        };
        match kind {
            "ERROR" | "FIRST" => first.push((kind == "ERROR", expected)),
            "ALSO" => also.push(expected),
            _ if since.is_some() => also.push(expected),
            other => return Err(format!("unknown directive `//~ {}`", other)),
        }
    }
    if first.len() != 1 {
        return Err(format!(
            "expected exactly one `//~ ERROR` or `//~ FIRST` line, found {}",
            first.len()
        ));
    }
    let (only, first) = first.remove(0);
    if only && !also.is_empty() {
        return Err("`//~ ALSO` goes with `//~ FIRST`, not with `//~ ERROR`".to_string());
    }
    Ok(Expectation { only, first, also })
}

fn primary_position(diagnostic: &Json) -> Option<Position> {
    let span = diagnostic
        .get("spans")?
        .as_array()
        .iter()
        .find(|span| span.get("is_primary") == Some(&Json::Bool(true)))?;
    Some(Position {
        line_start: span.get("line_start")?.as_u64()?,
        column_start: span.get("column_start")?.as_u64()?,
        line_end: span.get("line_end")?.as_u64()?,
        column_end: span.get("column_end")?.as_u64()?,
    })
}

/// The errors of one rustc run, in the order rustc reported them, without
/// the closing summary ("aborting due to ...").
fn reported_errors(stderr: &str) -> Result<Vec<Reported>, String> {
    let mut errors = Vec::new();
    for line in stderr.lines().filter(|l| l.starts_with('{')) {
        let diagnostic = JsonReader::parse(line).map_err(|e| format!("{}: {}", e, line))?;
        if diagnostic.get("$message_type").and_then(Json::as_str) == Some("artifact") {
            continue;
        }
        if diagnostic.get("level").and_then(Json::as_str) != Some("error") {
            continue;
        }
        let message = diagnostic
            .get("message")
            .and_then(Json::as_str)
            .unwrap_or("")
            .to_string();
        let position = primary_position(&diagnostic);
        if position.is_none() && message.starts_with("aborting due to") {
            continue;
        }
        let rendered = diagnostic
            .get("rendered")
            .and_then(Json::as_str)
            .unwrap_or("")
            .to_string();
        errors.push(Reported {
            message,
            position,
            rendered,
        });
    }
    Ok(errors)
}

// ---------------------------------------------------------------------------
// Compiling a case.

struct Compiler {
    rustc: String,
    /// (major, minor) of `rustc --version`.
    version: (u64, u64),
    deps: PathBuf,
    vantrel: PathBuf,
    scratch: PathBuf,
}

impl Compiler {
    fn run(&self, crate_name: &str, source: &Path, extern_rlib: &Path) -> Result<String, String> {
        let out_dir = self.scratch.join(crate_name);
        fs::create_dir_all(&out_dir).map_err(|e| e.to_string())?;
        let output = Command::new(&self.rustc)
            .arg("--error-format=json")
            .args([
                "--edition",
                "2021",
                "--crate-type",
                "lib",
                "--emit=metadata",
            ])
            .args(["--crate-name", crate_name])
            .args(["-A", "warnings"])
            .arg("--out-dir")
            .arg(&out_dir)
            .arg("-L")
            .arg(format!("dependency={}", self.deps.display()))
            .arg("--extern")
            .arg(format!("vantrel={}", extern_rlib.display()))
            .arg(source)
            .output()
            .map_err(|e| format!("cannot run `{}`: {}", self.rustc, e))?;
        let _ = fs::remove_dir_all(&out_dir);
        if output.status.success() {
            Ok(String::new())
        } else {
            Ok(String::from_utf8_lossy(&output.stderr).into_owned())
        }
    }

    /// Finds the compiler, the dependency directory and the `vantrel` rlib
    /// that this test binary was built with: the newest candidate in the
    /// binary's own `deps` directory with which a derive compiles.
    fn locate() -> Compiler {
        let exe = std::env::current_exe().expect("test binary path");
        let deps = exe.parent().expect("deps directory").to_path_buf();
        let scratch = option_env!("CARGO_TARGET_TMPDIR")
            .map(PathBuf::from)
            .unwrap_or_else(std::env::temp_dir)
            .join(format!("vantrel_compile_fail_{}", std::process::id()));
        fs::create_dir_all(&scratch).expect("scratch directory");
        let rustc = env!("VANTREL_E2E_RUSTC").to_string();
        let version = Command::new(&rustc)
            .arg("--version")
            .output()
            .ok()
            .and_then(|out| {
                let text = String::from_utf8_lossy(&out.stdout).into_owned();
                text.split_whitespace().nth(1).and_then(parse_version)
            })
            .unwrap_or_else(|| panic!("cannot read the version of `{}`", rustc));

        let mut candidates: Vec<(SystemTime, PathBuf)> = fs::read_dir(&deps)
            .expect("read deps directory")
            .filter_map(|entry| entry.ok().map(|e| e.path()))
            .filter(|path| {
                let name = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
                name.starts_with("libvantrel-") && name.ends_with(".rlib")
            })
            .map(|path| {
                (
                    fs::metadata(&path)
                        .and_then(|m| m.modified())
                        .unwrap_or(SystemTime::UNIX_EPOCH),
                    path,
                )
            })
            .collect();
        candidates.sort();
        candidates.reverse();
        assert!(
            !candidates.is_empty(),
            "no libvantrel-*.rlib in {}",
            deps.display()
        );

        let probe = scratch.join("probe.rs");
        fs::write(
            &probe,
            "use vantrel::Vantrel;\n#[derive(Vantrel)]\npub struct Probe(u8);\n",
        )
        .expect("write probe");
        let mut compiler = Compiler {
            rustc,
            version,
            deps,
            vantrel: PathBuf::new(),
            scratch,
        };
        let mut failures = String::new();
        for (_, candidate) in candidates {
            match compiler.run("probe", &probe, &candidate) {
                Ok(stderr) if stderr.is_empty() => {
                    compiler.vantrel = candidate;
                    return compiler;
                }
                Ok(stderr) => failures.push_str(&format!(
                    "{}:\n{}\n",
                    candidate.display(),
                    rendered(&stderr)
                )),
                Err(e) => failures.push_str(&format!("{}: {}\n", candidate.display(), e)),
            }
        }
        panic!(
            "no vantrel rlib in {} compiles a derive:\n{}",
            compiler.deps.display(),
            failures
        );
    }
}

fn rendered(stderr: &str) -> String {
    match reported_errors(stderr) {
        Ok(errors) => errors
            .iter()
            .map(|e| e.rendered.clone())
            .collect::<Vec<_>>()
            .join(""),
        Err(_) => stderr.to_string(),
    }
}

/// Compiles one case and describes how its result differs from its
/// expectation; `None` when it matches.
fn check_case(compiler: &Compiler, path: &Path) -> Option<String> {
    let name = path
        .file_stem()
        .and_then(|s| s.to_str())
        .unwrap_or("case")
        .to_string();
    let source = match fs::read_to_string(path) {
        Ok(source) => source,
        Err(e) => return Some(format!("{}: cannot read: {}", name, e)),
    };
    let expected = match read_expectation(&source) {
        Ok(expected) => expected,
        Err(e) => return Some(format!("{}: {}", name, e)),
    };
    let crate_name = format!("case_{}", name.replace('-', "_"));
    let stderr = match compiler.run(&crate_name, path, &compiler.vantrel) {
        Ok(stderr) => stderr,
        Err(e) => return Some(format!("{}: {}", name, e)),
    };
    let errors = match reported_errors(&stderr) {
        Ok(errors) => errors,
        Err(e) => return Some(format!("{}: unreadable rustc output: {}", name, e)),
    };
    let found = |expected: &Expected, error: &Reported| {
        error.message == expected.message && error.position == Some(expected.position)
    };
    let first = errors.first();
    let missing: Vec<&Expected> = expected
        .also
        .iter()
        .filter(|e| e.since.map_or(true, |since| compiler.version >= since))
        .filter(|e| !errors.iter().any(|r| found(e, r)))
        .collect();
    let first_matches = first.map_or(false, |first| found(&expected.first, first));
    if first_matches && missing.is_empty() && (!expected.only || errors.len() == 1) {
        return None;
    }
    let mut report = format!("--- {} ({})\n", name, path.display());
    report.push_str(&format!("expected: {}\n", expected.first));
    match first {
        None => report.push_str("     got: no error\n"),
        Some(first) => {
            let position = first
                .position
                .map_or("no span".to_string(), |p| p.to_string());
            report.push_str(&format!("     got: {} {}\n", position, first.message));
        }
    }
    for also in missing {
        report.push_str(&format!("expected also: {}\n", also));
    }
    if expected.only && errors.len() > 1 {
        report.push_str(&format!(
            "expected one error, rustc reported {}\n",
            errors.len()
        ));
    }
    for error in &errors {
        report.push_str(&error.rendered);
    }
    Some(report)
}

#[test]
fn compile_fail_cases_report_the_expected_first_error() {
    let case_dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("../compile_fail");
    let case_dir = case_dir.canonicalize().unwrap_or(case_dir);
    let mut cases: Vec<PathBuf> = fs::read_dir(&case_dir)
        .unwrap_or_else(|e| panic!("read {}: {}", case_dir.display(), e))
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| path.extension().map_or(false, |ext| ext == "rs"))
        .collect();
    cases.sort();
    assert!(!cases.is_empty(), "no cases in {}", case_dir.display());

    let compiler = Compiler::locate();
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    let workers = std::thread::available_parallelism()
        .map_or(4, |n| n.get())
        .min(cases.len());
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::SeqCst);
                let path = match cases.get(index) {
                    Some(path) => path,
                    None => break,
                };
                if let Some(failure) = check_case(&compiler, path) {
                    failures.lock().unwrap().push((index, failure));
                }
            });
        }
    });
    let _ = fs::remove_dir_all(&compiler.scratch);

    let mut failures = failures.into_inner().unwrap();
    failures.sort();
    let text: Vec<String> = failures.into_iter().map(|(_, f)| f).collect();
    assert!(
        text.is_empty(),
        "{} of {} compile-fail cases differ:\n\n{}",
        text.len(),
        cases.len(),
        text.join("\n")
    );
}

#[test]
fn the_json_reader_reads_rustc_diagnostics() {
    let line = r#"{"$message_type":"diagnostic","message":"a `b` \"c\" \u00e9\ud83d\ude00","level":"error","spans":[{"is_primary":false,"line_start":1,"column_start":1,"line_end":1,"column_end":2},{"is_primary":true,"line_start":3,"column_start":5,"line_end":4,"column_end":20,"label":null}],"children":[],"rendered":"r\n"}"#;
    let errors = reported_errors(&format!(
        "{}\n{}\n",
        line, r#"{"message":"aborting due to 1 previous error","level":"error","spans":[]}"#
    ))
    .unwrap();
    assert_eq!(errors.len(), 1);
    assert_eq!(errors[0].message, "a `b` \"c\" \u{e9}\u{1f600}");
    assert_eq!(errors[0].position, parse_position("3:5-4:20"));
    assert_eq!(errors[0].rendered, "r\n");
    for bad in ["{", "[1,]", "{\"a\" 1}", "\"\\x\"", "1 2"].iter() {
        assert!(JsonReader::parse(bad).is_err(), "{}", bad);
    }
}

#[test]
fn expectation_lines_are_read() {
    let read = |text: &str| {
        read_expectation(text).map(|e| {
            (
                e.only,
                e.first.to_string(),
                e.also
                    .iter()
                    .map(|a| (a.to_string(), a.since))
                    .collect::<Vec<_>>(),
            )
        })
    };
    assert_eq!(
        read("//~ ERROR 1:2-3:4 a `b`\nfn f() {}"),
        Ok((true, "1:2-3:4 a `b`".to_string(), vec![]))
    );
    assert_eq!(
        read("//~ FIRST 1:1-1:2 x\n//~ ALSO 2:1-2:2 y\n//~ ALSO(1.95) 3:1-3:2 z"),
        Ok((
            false,
            "1:1-1:2 x".to_string(),
            vec![
                ("2:1-2:2 y".to_string(), None),
                ("3:1-3:2 z".to_string(), Some((1, 95)))
            ]
        ))
    );
    for bad in [
        "fn f() {}",
        "//~ ERROR 1:1 x",
        "//~ ERROR 1:1-1:2 x\n//~ FIRST 1:1-1:2 x",
        "//~ ERROR 1:1-1:2 x\n//~ ALSO 1:1-1:2 y",
        "//~ FIRST 1:1-1:2 x\n//~ ALSO(1) 1:1-1:2 y",
        "//~ NOTE 1:1-1:2 y",
    ]
    .iter()
    {
        assert!(read(bad).is_err(), "{}", bad);
    }
}

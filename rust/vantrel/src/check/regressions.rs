//! Saved failures: the inputs that made a test fail, kept in a file beside
//! the test and replayed first on every later run.
//!
//! The file is text: lines starting with `#` are comments; every other line
//! is one input in hexadecimal (`-` for the empty input), optionally
//! followed by `#` and the value it gave, for the reader. A line that is
//! not understood is reported with its place and skipped; the others still
//! replay.
//!
//! A save replaces the whole file (a new file renamed over the old one)
//! while it holds a lock file beside it, so that threads and processes that
//! save at once neither tear a line nor lose an input.

use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::sync::Mutex;
use std::time::{Duration, Instant, SystemTime};

/// The folder, beside the test's source file, that holds the saved failures.
pub(crate) const FOLDER: &str = "vantrel-regressions";

const HEADER: &str = "\
# Inputs on which a property failed, saved by vantrel::check and replayed
# before any new case on every run of the test. Keep this file under version
# control, so that a fixed bug stays fixed; delete a line to forget an input.
";

/// The longest value comment of a saved line, in chars.
const COMMENT_CHARS: usize = 200;

/// The file of the `check` call whose source file is `source_file` (a path
/// as `file!()` gives it), at `line`, on this thread.
///
/// A test's first call is named by the test, as the test harness names its
/// thread; its second and later calls by the test and their rank, so that
/// two calls in one test keep files of their own, which stay theirs when
/// lines move. Outside a test the file is named by the line of the call.
/// `None` when the source file is not found from here.
pub(crate) fn file_beside(source_file: &str, line: u32) -> Option<PathBuf> {
    use std::cell::RefCell;
    thread_local! {
        static CALLS: RefCell<(String, u32)> = RefCell::new((String::new(), 0));
    }
    let source = locate(Path::new(source_file))?;
    let stem = source.file_stem()?.to_string_lossy().into_owned();
    let thread = std::thread::current();
    let name = match thread.name() {
        Some(test) if test != "main" => {
            let rank = CALLS.with(|calls| {
                let mut calls = calls.borrow_mut();
                if calls.0 != test {
                    *calls = (test.to_string(), 0);
                }
                calls.1 += 1;
                calls.1
            });
            let test = test.replace("::", "-");
            match rank {
                1 => format!("{}-{}", stem, test),
                n => format!("{}-{}-{}", stem, test, n),
            }
        }
        _ => format!("{}-line{}", stem, line),
    };
    let name: String = name
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() || c == '-' || c == '_' || c == '.' { c } else { '_' })
        .collect();
    Some(source.parent()?.join(FOLDER).join(name + ".txt"))
}

/// Finds a source path relative to some ancestor of the package folder, of
/// the working folder, or of the test binary's folder (cargo gives
/// workspace members' paths from the workspace root and runs their tests in
/// the package folder; a test binary run by hand from elsewhere usually
/// lies in the target folder, inside the workspace).
fn locate(source: &Path) -> Option<PathBuf> {
    if source.is_absolute() {
        return Some(source.to_path_buf()).filter(|p| p.is_file());
    }
    let mut bases = Vec::new();
    if let Some(dir) = std::env::var_os("CARGO_MANIFEST_DIR") {
        bases.push(PathBuf::from(dir));
    }
    if let Ok(dir) = std::env::current_dir() {
        bases.push(dir);
    }
    if let Some(dir) = std::env::current_exe().ok().and_then(|exe| exe.parent().map(Path::to_path_buf)) {
        bases.push(dir);
    }
    bases.iter().flat_map(|base| base.ancestors()).map(|dir| dir.join(source)).find(|candidate| candidate.is_file())
}

/// One saved input.
#[derive(Clone, Debug, PartialEq, Eq)]
pub(crate) struct Saved {
    /// Its line in the file, from 1.
    pub(crate) line: usize,
    pub(crate) bytes: Vec<u8>,
    /// The value it gave when it was saved, when the comment holds all of it.
    pub(crate) value: Option<String>,
    /// What the input is beyond a shrunk failure, from the comment's start.
    pub(crate) mark: Mark,
}

/// What a saved input is: a failure shrunk as far as the shrinker goes, one
/// saved before its shrink ended (the next run that fails on it shrinks it
/// further), or one that stopped the process (an abort, a stack overflow,
/// an exit, a hang) before the property returned.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub(crate) enum Mark {
    Shrunk,
    NotShrunk,
    Crash,
}

impl Mark {
    /// The words at the start of a saved line's comment; none for a shrunk
    /// failure.
    fn words(self) -> &'static str {
        match self {
            Mark::Shrunk => "",
            Mark::NotShrunk => "[not shrunk] ",
            Mark::Crash => "[crash] ",
        }
    }

    /// The mark of a comment and the value after it.
    fn read(comment: &str) -> (Mark, &str) {
        for mark in [Mark::NotShrunk, Mark::Crash] {
            if let Some(value) = comment.strip_prefix(mark.words()) {
                return (mark, value);
            }
        }
        (Mark::Shrunk, comment)
    }
}

/// What a file of saved inputs holds.
#[derive(Clone, Debug, Default)]
pub(crate) struct Loaded {
    pub(crate) inputs: Vec<Saved>,
    /// Lines (or the file) that could not be read, each with its place.
    pub(crate) problems: Vec<String>,
}

/// The saved inputs of `file`; none when it does not exist.
pub(crate) fn load(file: &Path) -> Loaded {
    match fs::read(file) {
        Ok(bytes) => parse(file, &String::from_utf8_lossy(&bytes)),
        Err(e) if e.kind() == io::ErrorKind::NotFound => Loaded::default(),
        Err(e) => Loaded { inputs: Vec::new(), problems: vec![format!("{}: cannot be read: {}", file.display(), e)] },
    }
}

fn parse(file: &Path, text: &str) -> Loaded {
    let mut loaded = Loaded::default();
    for (number, line) in text.lines().enumerate() {
        let (data, comment) = match line.find('#') {
            Some(at) => (&line[..at], Some(line[at + 1..].trim())),
            None => (line, None),
        };
        let data = data.trim();
        if data.is_empty() {
            continue;
        }
        match parse_hex(data) {
            Some(bytes) => {
                let (mark, value) = Mark::read(comment.unwrap_or(""));
                let value = comment.map(|_| value).filter(|c| !c.ends_with(TRUNCATED)).map(str::to_string);
                loaded.inputs.push(Saved { line: number + 1, bytes, value, mark });
            }
            None => loaded.problems.push(format!(
                "{}:{}: not an input in hexadecimal: {:?}",
                file.display(),
                number + 1,
                line
            )),
        }
    }
    loaded
}

/// The end of a comment cut short.
const TRUNCATED: &str = " ...";

/// The value as a comment of one line: whole when short, else cut after the
/// last complete token (before a space or a comma) within the limit.
pub(crate) fn comment(value: &str) -> String {
    let one_line: String = value.chars().map(|c| if c == '\n' || c == '\r' { ' ' } else { c }).collect();
    if one_line.chars().count() <= COMMENT_CHARS {
        return one_line;
    }
    let head: String = one_line.chars().take(COMMENT_CHARS).collect();
    let cut = head.rfind(|c| c == ' ' || c == ',').unwrap_or(head.len());
    format!("{}{}", head[..cut].trim_end_matches(|c| c == ',' || c == ' '), TRUNCATED)
}

/// Adds `bytes` to `file` unless it is there already, creating the file and
/// its folder when needed: under the lock, the whole file is written anew
/// and renamed over the old one.
pub(crate) fn save(file: &Path, bytes: &[u8], value: &str, mark: Mark) -> io::Result<()> {
    static IN_PROCESS: Mutex<()> = Mutex::new(());
    let _serial = IN_PROCESS.lock().unwrap_or_else(|poisoned| poisoned.into_inner());
    if let Some(dir) = file.parent() {
        fs::create_dir_all(dir)?;
    }
    let _lock = Lock::acquire(file)?;
    let old = match fs::read(file) {
        Ok(old) => String::from_utf8_lossy(&old).into_owned(),
        Err(e) if e.kind() == io::ErrorKind::NotFound => String::new(),
        Err(e) => return Err(e),
    };
    if parse(file, &old).inputs.iter().any(|saved| saved.bytes == bytes) {
        return Ok(());
    }
    let mut text = if old.is_empty() { HEADER.to_string() } else { old };
    if !text.ends_with('\n') {
        text.push('\n');
    }
    text.push_str(&format!("{} # {}{}\n", to_hex(bytes), mark.words(), comment(value)));
    replace(file, text.as_bytes())
}

/// Writes `contents` to a new file beside `file` and renames it over
/// `file`: a reader sees the old file or the new one, never a part.
fn replace(file: &Path, contents: &[u8]) -> io::Result<()> {
    use std::sync::atomic::{AtomicU64, Ordering};
    static WRITES: AtomicU64 = AtomicU64::new(0);
    let name = file.file_name().map(|n| n.to_string_lossy().into_owned()).unwrap_or_default();
    let temporary =
        file.with_file_name(format!(".{}.{}-{}.tmp", name, std::process::id(), WRITES.fetch_add(1, Ordering::Relaxed)));
    let written = fs::File::create(&temporary).and_then(|mut out| {
        out.write_all(contents)?;
        out.sync_all()
    });
    match written.and_then(|()| fs::rename(&temporary, file)) {
        Ok(()) => Ok(()),
        Err(e) => {
            let _ = fs::remove_file(&temporary);
            Err(e)
        }
    }
}

/// A lock file beside a saved file, held by one writer at a time among
/// threads and processes; removed when dropped. A lock older than
/// [`Lock::STALE`] was left by a process that died holding it, and is taken.
struct Lock {
    path: PathBuf,
}

impl Lock {
    const STALE: Duration = Duration::from_secs(10);
    const PATIENCE: Duration = Duration::from_secs(30);

    fn acquire(file: &Path) -> io::Result<Lock> {
        let path = with_suffix(file, ".lock");
        let start = Instant::now();
        loop {
            match fs::OpenOptions::new().write(true).create_new(true).open(&path) {
                Ok(_) => return Ok(Lock { path }),
                Err(e) if e.kind() == io::ErrorKind::AlreadyExists => {
                    let age = fs::metadata(&path)
                        .and_then(|m| m.modified())
                        .ok()
                        .and_then(|t| SystemTime::now().duration_since(t).ok());
                    if age.map_or(false, |age| age > Self::STALE) {
                        let _ = fs::remove_file(&path);
                        continue;
                    }
                    if start.elapsed() > Self::PATIENCE {
                        return Err(io::Error::new(
                            io::ErrorKind::Other,
                            format!("the lock {} stays held", path.display()),
                        ));
                    }
                    std::thread::sleep(Duration::from_millis(1));
                }
                Err(e) => return Err(e),
            }
        }
    }
}

impl Drop for Lock {
    fn drop(&mut self) {
        let _ = fs::remove_file(&self.path);
    }
}

/// `file` with `suffix` after its whole name.
fn with_suffix(file: &Path, suffix: &str) -> PathBuf {
    let mut name = file.file_name().map(|n| n.to_os_string()).unwrap_or_default();
    name.push(suffix);
    file.with_file_name(name)
}

/// The bytes as lowercase hexadecimal, two digits each, no separator; `-`
/// for no bytes.
pub(crate) fn to_hex(bytes: &[u8]) -> String {
    let mut out = String::with_capacity(2 * bytes.len());
    push_hex(&mut out, bytes);
    out
}

/// [`to_hex`] at the end of `out`.
pub(crate) fn push_hex(out: &mut String, bytes: &[u8]) {
    const DIGITS: &[u8; 16] = b"0123456789abcdef";
    if bytes.is_empty() {
        out.push('-');
    }
    for &b in bytes {
        out.push(char::from(DIGITS[usize::from(b >> 4)]));
        out.push(char::from(DIGITS[usize::from(b & 15)]));
    }
}

pub(crate) fn parse_hex(text: &str) -> Option<Vec<u8>> {
    if text == "-" {
        return Some(Vec::new());
    }
    let digits: Vec<u8> = text.bytes().filter(|b| !b.is_ascii_whitespace()).collect();
    if digits.len() % 2 != 0 {
        return None;
    }
    digits.chunks(2).map(|pair| u8::from_str_radix(std::str::from_utf8(pair).ok()?, 16).ok()).collect()
}

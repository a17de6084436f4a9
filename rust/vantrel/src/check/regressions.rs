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
//! while it holds the lock of the folder, so that threads and processes
//! that save at once neither tear a line nor lose an input. No symbolic
//! link in the folder is followed, to read or to write.

use std::fs;
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};
use std::sync::Mutex;
use std::time::{Duration, Instant};

use super::generate;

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
/// as `file!()` gives it), at `line` and `column`, on this thread.
///
/// A test's first call site is named by the test, as the test harness names
/// its thread; its second and later call sites by the test and their rank,
/// in the order the thread first reached them, so that two calls in one
/// test keep files of their own, which stay theirs when lines move, and
/// every call at one site (a `check` inside another's property, or in a
/// loop) has the same file. Outside a test the file is named by the line of
/// the call. `None` when the source file is not found from here.
pub(crate) fn file_beside(source_file: &str, line: u32, column: u32) -> Option<PathBuf> {
    use std::cell::RefCell;
    /// The test that runs on this thread, and the call sites it reached.
    type Sites = (String, Vec<(String, u32, u32)>);
    thread_local! {
        static SITES: RefCell<Sites> = RefCell::new((String::new(), Vec::new()));
    }
    let source = locate(Path::new(source_file))?;
    let stem = source.file_stem()?.to_string_lossy().into_owned();
    let thread = std::thread::current();
    let name = match thread.name() {
        Some(test) if test != "main" => {
            let rank = SITES.with(|sites| {
                let mut sites = sites.borrow_mut();
                if sites.0 != test {
                    *sites = (test.to_string(), Vec::new());
                }
                let site = (source_file.to_string(), line, column);
                match sites.1.iter().position(|seen| *seen == site) {
                    Some(at) => at + 1,
                    None => {
                        sites.1.push(site);
                        sites.1.len()
                    }
                }
            });
            let test = test.replace("::", "-");
            match rank {
                1 => format!("{}-{}", stem, test),
                n => format!("{}-{}-{}", stem, test, n),
            }
        }
        _ => format!("{}-line{}", stem, line),
    };
    Some(source.parent()?.join(FOLDER).join(file_name(&name) + ".txt"))
}

/// `name` as a file name: its ASCII letters, digits and `-_.` kept, any
/// other char replaced by `_`; when one was, the name ends with a hash of
/// the whole of it (FNV-1a), so that names apart only in the chars replaced
/// keep files apart.
fn file_name(name: &str) -> String {
    let kept: String = name
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() || c == '-' || c == '_' || c == '.' { c } else { '_' })
        .collect();
    if kept == name {
        return kept;
    }
    let hash = name
        .bytes()
        .fold(0xcbf2_9ce4_8422_2325u64, |hash, byte| (hash ^ u64::from(byte)).wrapping_mul(0x0100_0000_01b3));
    format!("{}-{:08x}", kept, (hash ^ (hash >> 32)) as u32)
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
    match read(file, "read") {
        Ok(Some(text)) => parse(file, &text),
        Ok(None) => Loaded::default(),
        Err(e) => Loaded { inputs: Vec::new(), problems: vec![e.to_string()] },
    }
}

/// The largest saved file read, in bytes.
const MOST_BYTES: u64 = 64 << 20;

/// The text of the saved file `file`, `None` when there is none. Only a
/// regular file of at most [`MOST_BYTES`] is read, and never through a
/// symbolic link (a change from elsewhere may bring one): an error naming
/// the file says what it is instead and that it was not `done`.
fn read(file: &Path, done: &str) -> io::Result<Option<String>> {
    let refused =
        |what: &str| Err(io::Error::new(io::ErrorKind::Other, format!("{} {}, not {}", file.display(), what, done)));
    let cannot = |e: io::Error| io::Error::new(e.kind(), format!("{}: cannot be read: {}", file.display(), e));
    // Looked at before it is opened: opening a pipe would wait for a writer.
    match fs::symlink_metadata(file) {
        Ok(meta) if meta.file_type().is_symlink() => return refused("is a symbolic link"),
        Ok(meta) if !meta.is_file() => return refused("is not a regular file"),
        Ok(_) => {}
        Err(e) if e.kind() == io::ErrorKind::NotFound => return Ok(None),
        Err(e) => return Err(cannot(e)),
    }
    let opened = match no_follow(fs::OpenOptions::new().read(true)).open(file) {
        Ok(opened) => opened,
        Err(e) if e.kind() == io::ErrorKind::NotFound => return Ok(None),
        // Made a link since it was looked at.
        Err(_) if fs::symlink_metadata(file).map_or(false, |meta| meta.file_type().is_symlink()) => {
            return refused("is a symbolic link")
        }
        Err(e) => return Err(cannot(e)),
    };
    let meta = opened.metadata().map_err(cannot)?;
    if !meta.is_file() {
        return refused("is not a regular file");
    }
    if meta.len() > MOST_BYTES {
        return refused(&format!("is larger than {} MiB", MOST_BYTES >> 20));
    }
    let mut bytes = Vec::new();
    opened.take(MOST_BYTES + 1).read_to_end(&mut bytes).map_err(cannot)?;
    if bytes.len() as u64 > MOST_BYTES {
        return refused(&format!("is larger than {} MiB", MOST_BYTES >> 20));
    }
    Ok(Some(String::from_utf8_lossy(&bytes).into_owned()))
}

/// `options` set to open a path only when it is not a symbolic link.
fn no_follow(options: &mut fs::OpenOptions) -> &mut fs::OpenOptions {
    #[cfg(unix)]
    {
        use std::os::unix::fs::OpenOptionsExt;
        options.custom_flags(super::os::NO_FOLLOW);
    }
    options
}

/// What one line of a saved file is.
enum Line<'a> {
    /// A comment, or nothing.
    Blank,
    Input {
        bytes: Vec<u8>,
        mark: Mark,
        value: Option<&'a str>,
    },
    /// Not an input in hexadecimal.
    Bad,
}

fn read_line(line: &str) -> Line<'_> {
    let (data, comment) = match line.find('#') {
        Some(at) => (&line[..at], Some(line[at + 1..].trim())),
        None => (line, None),
    };
    let data = data.trim();
    if data.is_empty() {
        return Line::Blank;
    }
    match parse_hex(data) {
        Some(bytes) => {
            let (mark, value) = Mark::read(comment.unwrap_or(""));
            let value = comment.map(|_| value).filter(|c| !c.ends_with(TRUNCATED));
            Line::Input { bytes, mark, value }
        }
        None => Line::Bad,
    }
}

/// The most chars of a line that a problem quotes.
const QUOTED_CHARS: usize = 100;

fn parse(file: &Path, text: &str) -> Loaded {
    let mut loaded = Loaded::default();
    for (number, line) in text.lines().enumerate() {
        match read_line(line) {
            Line::Blank => {}
            Line::Input { bytes, mark, value } => {
                loaded.inputs.push(Saved { line: number + 1, bytes, value: value.map(str::to_string), mark })
            }
            Line::Bad => loaded.problems.push(format!(
                "{}:{}: not an input in hexadecimal: {}",
                file.display(),
                number + 1,
                quoted(line)
            )),
        }
    }
    loaded
}

/// `line` quoted, whole when short, else its start and its length.
fn quoted(line: &str) -> String {
    let chars = line.chars().count();
    if chars <= QUOTED_CHARS {
        return format!("{:?}", line);
    }
    let head: String = line.chars().take(QUOTED_CHARS).collect();
    format!("{:?} ... (the line is {} chars long)", head, chars)
}

/// Whether two values, as `{:?}` prints them, are the same value: the same
/// text once the items of every `{...}` group are sorted, since a hash map
/// or set prints its items in an order of its own on each run.
pub(crate) fn same_value(a: &str, b: &str) -> bool {
    a == b || normal_form(a) == normal_form(b)
}

/// The text with the items of every `{...}` group (split at the commas of
/// that group, outside string and char literals and inner groups) trimmed
/// and sorted, and those of `(...)` and `[...]` trimmed.
fn normal_form(text: &str) -> String {
    let chars: Vec<char> = text.chars().collect();
    let mut at = 0;
    let mut out = String::new();
    // A close of no group is text like any other.
    while at < chars.len() {
        out.push_str(&group_items(&chars, &mut at, None).join(", "));
        if at < chars.len() {
            out.push(chars[at]);
            at += 1;
        }
    }
    out
}

/// The items from `at` to `close` (left unread) or to the end.
fn group_items(chars: &[char], at: &mut usize, close: Option<char>) -> Vec<String> {
    let mut items = Vec::new();
    let mut item = String::new();
    while *at < chars.len() {
        let c = chars[*at];
        if Some(c) == close {
            break;
        }
        if close.is_none() && matches!(c, ')' | ']' | '}') {
            break;
        }
        *at += 1;
        match c {
            ',' => items.push(std::mem::take(&mut item).trim().to_string()),
            '"' | '\'' => {
                item.push(c);
                let mut escaped = false;
                while *at < chars.len() {
                    let d = chars[*at];
                    *at += 1;
                    item.push(d);
                    if escaped {
                        escaped = false;
                    } else if d == '\\' {
                        escaped = true;
                    } else if d == c {
                        break;
                    }
                }
            }
            '{' | '(' | '[' => {
                let end = match c {
                    '{' => '}',
                    '(' => ')',
                    _ => ']',
                };
                let mut inner = group_items(chars, at, Some(end));
                if c == '{' {
                    inner.sort();
                }
                item.push(c);
                item.push_str(&inner.join(", "));
                if *at < chars.len() {
                    item.push(end);
                    *at += 1;
                }
            }
            _ => item.push(c),
        }
    }
    let last = item.trim().to_string();
    if !last.is_empty() || !items.is_empty() {
        items.push(last);
    }
    items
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
/// and renamed over the old one. An error names the file or folder.
pub(crate) fn save(file: &Path, bytes: &[u8], value: &str, mark: Mark) -> io::Result<()> {
    save_over(file, None, bytes, value, mark)
}

/// [`save`], with the line of the input `old` (one saved before its shrink
/// ended, which `bytes` is a shrink of) replaced by that of `bytes`.
pub(crate) fn save_in_place_of(file: &Path, old: &[u8], bytes: &[u8], value: &str, mark: Mark) -> io::Result<()> {
    save_over(file, Some(old), bytes, value, mark)
}

/// Saves `bytes` in place of `old`, or after the other lines. A line of
/// `bytes` marked not shrunk loses its mark when `mark` has none; no input
/// keeps two lines.
fn save_over(file: &Path, old: Option<&[u8]>, bytes: &[u8], value: &str, mark: Mark) -> io::Result<()> {
    static IN_PROCESS: Mutex<()> = Mutex::new(());
    let _serial = IN_PROCESS.lock().unwrap_or_else(|poisoned| poisoned.into_inner());
    let dir = match file.parent() {
        Some(dir) if !dir.as_os_str().is_empty() => dir,
        _ => Path::new("."),
    };
    fs::create_dir_all(dir)
        .map_err(|e| io::Error::new(e.kind(), format!("cannot make the folder {}: {}", dir.display(), e)))?;
    let _lock = Lock::acquire(dir, Lock::PATIENCE)?;
    let before = read(file, "replaced")?.unwrap_or_default();
    let new_line = format!("{} # {}{}\n", to_hex(bytes), mark.words(), comment(value));
    let mut text = String::with_capacity(before.len() + new_line.len());
    let there = |line: &str| matches!(read_line(line), Line::Input { bytes: saved, .. } if saved == bytes);
    // When `bytes` has a line already, that line stays, and `old`'s goes.
    let mut placed = false;
    let mut taken = before.split_inclusive('\n').any(there);
    for line in before.split_inclusive('\n') {
        if let Line::Input { bytes: saved, mark: saved_mark, .. } = read_line(line) {
            if saved == bytes {
                if placed {
                    continue;
                }
                placed = true;
                if saved_mark == Mark::NotShrunk && mark != Mark::NotShrunk {
                    text.push_str(&new_line);
                    continue;
                }
            } else if Some(&saved[..]) == old {
                if !taken {
                    taken = true;
                    placed = true;
                    text.push_str(&new_line);
                }
                continue;
            }
        }
        text.push_str(line);
    }
    if !placed {
        if text.is_empty() {
            text.push_str(HEADER);
        }
        if !text.ends_with('\n') {
            text.push('\n');
        }
        text.push_str(&new_line);
    }
    if text == before {
        return Ok(());
    }
    replace(file, text.as_bytes())
        .map_err(|e| io::Error::new(e.kind(), format!("cannot write {}: {}", file.display(), e)))
}

/// Writes `contents` to a new file beside `file` and renames it over
/// `file`: a reader sees the old file or the new one, never a part. The new
/// file has a name no other can foresee and is made by this call, never
/// opened through a link or over a file that was there.
fn replace(file: &Path, contents: &[u8]) -> io::Result<()> {
    let name = file.file_name().map(|n| n.to_string_lossy().into_owned()).unwrap_or_default();
    let mut tries = 0;
    let (temporary, mut out) = loop {
        let temporary = file.with_file_name(format!(".{}.{:016x}.tmp", name, generate::fresh_seed()));
        match no_follow(fs::OpenOptions::new().write(true).create_new(true)).open(&temporary) {
            Ok(out) => break (temporary, out),
            Err(e) if e.kind() == io::ErrorKind::AlreadyExists && tries < 8 => tries += 1,
            Err(e) => return Err(e),
        }
    };
    let written = out.write_all(contents).and_then(|()| out.sync_all());
    drop(out);
    match written.and_then(|()| fs::rename(&temporary, file)) {
        Ok(()) => Ok(()),
        Err(e) => {
            let _ = fs::remove_file(&temporary);
            Err(e)
        }
    }
}

/// The lock of a folder of saved files, held by one writer at a time among
/// processes: an advisory lock on the folder itself, open for reading, from
/// before a save reads its file until its new file is renamed into place.
/// The folder stays where it is, and the system gives the lock back when
/// the file closes, even when the process dies, so a lock is never left
/// behind; a process paused while it holds one keeps it.
pub(crate) struct Lock {
    _folder: Option<fs::File>,
}

impl Lock {
    /// How long a save waits for the lock.
    pub(crate) const PATIENCE: Duration = Duration::from_secs(30);

    /// Takes the lock of the folder `dir`, waiting at most `patience`; an
    /// error names the folder when another holds it all that time, or when
    /// it is a symbolic link where saved files have their own folder.
    #[cfg(unix)]
    pub(crate) fn acquire(dir: &Path, patience: Duration) -> io::Result<Lock> {
        let mut options = fs::OpenOptions::new();
        options.read(true);
        // A folder of the runner's own is never followed through a link; a
        // file that a test names may lie in any folder.
        if dir.file_name().map_or(false, |name| name == FOLDER) {
            no_follow(&mut options);
        }
        let folder = options.open(dir).map_err(|e| {
            if fs::symlink_metadata(dir).map_or(false, |meta| meta.file_type().is_symlink()) {
                io::Error::new(e.kind(), format!("the folder {} is a symbolic link, not written", dir.display()))
            } else {
                io::Error::new(e.kind(), format!("cannot open the folder {}: {}", dir.display(), e))
            }
        })?;
        let start = Instant::now();
        let mut pause = Duration::from_millis(1);
        while !super::os::try_lock(&folder)
            .map_err(|e| io::Error::new(e.kind(), format!("cannot lock the folder {}: {}", dir.display(), e)))?
        {
            if start.elapsed() >= patience {
                return Err(io::Error::new(
                    io::ErrorKind::Other,
                    format!(
                        "the lock of the folder {} stays held by another process ({} s)",
                        dir.display(),
                        patience.as_secs()
                    ),
                ));
            }
            std::thread::sleep(pause);
            pause = (pause * 2).min(Duration::from_millis(20));
        }
        Ok(Lock { _folder: Some(folder) })
    }

    /// Where no advisory lock is made, saves are serial within a process
    /// only.
    #[cfg(not(unix))]
    pub(crate) fn acquire(_dir: &Path, _patience: Duration) -> io::Result<Lock> {
        Ok(Lock { _folder: None })
    }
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

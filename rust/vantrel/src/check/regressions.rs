//! Saved failures: the inputs that made a test fail, kept in a file beside
//! the test and replayed first on every later run, and the note of the
//! input running now, which a run that crashes leaves behind.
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

/// Finds a source path relative to some ancestor of the package folder or
/// of the working folder (cargo gives workspace members' paths from the
/// workspace root and runs their tests in the package folder).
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
                let value = comment.filter(|c| !c.ends_with(TRUNCATED)).map(str::to_string);
                loaded.inputs.push(Saved { line: number + 1, bytes, value });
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
pub(crate) fn save(file: &Path, bytes: &[u8], value: &str) -> io::Result<()> {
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
    text.push_str(&format!("{} # {}\n", to_hex(bytes), comment(value)));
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

/// The note, beside a saved file, of the input that runs now: written
/// before each case and each shrink candidate runs, removed when the run
/// ends, so that a process that crashes, aborts or is killed meanwhile
/// leaves it for the next run to replay first.
pub(crate) struct Running {
    path: PathBuf,
    out: fs::File,
    /// The note's file mapped into memory, where the system has one: a note
    /// is then a copy into memory (which the system writes out even when
    /// the process dies), not a write call.
    mapped: Option<mapped::Mapped>,
    /// The length of the note written last: a shorter one is padded to it.
    written: usize,
    /// The smallest failing input of a shrink under way, hexadecimal.
    failing: Option<String>,
    /// The note being written, kept to spare an allocation a note.
    note: String,
}

/// What a run that stopped left in its note.
#[derive(Clone, Debug, PartialEq, Eq)]
pub(crate) struct Stopped {
    /// The input that was running, and what it was (a case of a seed, a
    /// shrink candidate).
    pub(crate) running: Option<(Vec<u8>, String)>,
    /// The smallest failing input found when it stopped while shrinking.
    pub(crate) failing: Option<Vec<u8>>,
    /// What was running, and the seed of its run when the note names one.
    pub(crate) what: String,
    pub(crate) seed: Option<u64>,
}

impl Running {
    /// The note of this run for the saved file `file`, for inputs of up to
    /// `longest` bytes, named by the process and the run, so that runs at
    /// once keep notes of their own; `None` when it cannot be written.
    pub(crate) fn open(file: &Path, longest: usize) -> Option<Running> {
        use std::sync::atomic::{AtomicU64, Ordering};
        static RUNS: AtomicU64 = AtomicU64::new(0);
        let run = RUNS.fetch_add(1, Ordering::Relaxed);
        let (dir, prefix) = note_places(file).into_iter().next()?;
        fs::create_dir_all(&dir).ok()?;
        let path = dir.join(format!("{}{}-{}", prefix, std::process::id(), run));
        let out = fs::OpenOptions::new().read(true).write(true).create(true).truncate(true).open(&path).ok()?;
        // Two inputs in hexadecimal (the running and the failing one) and
        // their words.
        let mapped = mapped::Mapped::new(&out, 4 * longest + 512);
        Some(Running { path, out, mapped, written: 0, failing: None, note: String::new() })
    }

    /// Writes the note made in `self.note` over the one before, padded to
    /// its length.
    fn write(&mut self) {
        let padding = self.written.saturating_sub(self.note.len());
        self.note.extend(std::iter::repeat(' ').take(padding));
        self.written = self.note.len();
        let copied = self.mapped.as_mut().map_or(false, |mapped| mapped.write(self.note.as_bytes()));
        if !copied {
            let _ = write_at_start(&self.out, self.note.as_bytes());
        }
    }

    /// Notes that `bytes` run now, as `what`.
    pub(crate) fn running(&mut self, bytes: &[u8], what: &dyn std::fmt::Display) {
        use std::fmt::Write as _;
        self.note.clear();
        if let Some(failing) = &self.failing {
            let _ = writeln!(self.note, "failing {}", failing);
        }
        self.note.push_str("running ");
        push_hex(&mut self.note, bytes);
        let _ = writeln!(self.note, " # {}", what);
        self.write();
    }

    /// Notes that a case whose input is made as the property runs (a
    /// property of the source) runs now, as `what`.
    pub(crate) fn running_unmade(&mut self, what: &dyn std::fmt::Display) {
        use std::fmt::Write as _;
        self.note.clear();
        let _ = writeln!(self.note, "running ? # {}", what);
        self.write();
    }

    /// Notes `bytes` as the smallest failing input of the shrink under way.
    pub(crate) fn failing(&mut self, bytes: &[u8]) {
        self.failing = Some(to_hex(bytes));
    }

    /// The note of a run that stopped, left for the saved file `file` by a
    /// process that is gone, taken away.
    pub(crate) fn take_stopped(file: &Path) -> Option<Stopped> {
        let path = note_places(file).into_iter().find_map(|(dir, prefix)| {
            fs::read_dir(dir).ok()?.filter_map(|entry| entry.ok()).map(|entry| entry.path()).find(|path| {
                let note = path.file_name().map(|n| n.to_string_lossy().into_owned()).unwrap_or_default();
                match note
                    .strip_prefix(&prefix)
                    .and_then(|rest| rest.split('-').next())
                    .and_then(|pid| pid.parse().ok())
                {
                    Some(pid) => !process_is_alive(pid, path),
                    None => false,
                }
            })
        })?;
        let text = fs::read_to_string(&path).ok()?;
        let _ = fs::remove_file(&path);
        // A mapped note ends where its file's zero bytes start.
        let text = text.split('\0').next().unwrap_or("");
        let mut stopped = Stopped { running: None, failing: None, what: String::new(), seed: None };
        for line in text.lines() {
            let line = line.trim();
            if let Some(rest) = line.strip_prefix("failing ") {
                stopped.failing = parse_hex(rest.trim());
            } else if let Some(rest) = line.strip_prefix("running ") {
                let (data, what) = rest.split_once('#').unwrap_or((rest, ""));
                stopped.what = what.trim().to_string();
                stopped.seed = stopped
                    .what
                    .rsplit_once("of seed 0x")
                    .and_then(|(_, hex)| u64::from_str_radix(hex.trim(), 16).ok());
                stopped.running = parse_hex(data.trim()).map(|bytes| (bytes, stopped.what.clone()));
            }
        }
        Some(stopped).filter(|s| s.running.is_some() || s.failing.is_some() || s.seed.is_some())
    }
}

impl Drop for Running {
    fn drop(&mut self) {
        self.mapped = None;
        let _ = fs::remove_file(&self.path);
    }
}

/// A file mapped into memory, shared with the file: what is copied into it
/// is in the file, for the next process to read, even if this one dies.
#[cfg(target_os = "linux")]
mod mapped {
    use std::os::raw::{c_int, c_long, c_void};
    use std::os::unix::io::AsRawFd;

    extern "C" {
        fn mmap(addr: *mut c_void, len: usize, prot: c_int, flags: c_int, fd: c_int, offset: c_long) -> *mut c_void;
        fn munmap(addr: *mut c_void, len: usize) -> c_int;
    }

    const PROT_READ: c_int = 1;
    const PROT_WRITE: c_int = 2;
    const MAP_SHARED: c_int = 1;

    /// `len` bytes of a file, mapped for reading and writing.
    pub(crate) struct Mapped {
        at: *mut u8,
        len: usize,
    }

    impl Mapped {
        /// Sets `file` to `len` bytes and maps them; `None` when that fails.
        pub(crate) fn new(file: &std::fs::File, len: usize) -> Option<Mapped> {
            file.set_len(len as u64).ok()?;
            // SAFETY: maps `len` bytes of an open file of that length, shared;
            // the call has no other effect, and a failure is checked below.
            let at =
                unsafe { mmap(std::ptr::null_mut(), len, PROT_READ | PROT_WRITE, MAP_SHARED, file.as_raw_fd(), 0) };
            if at.is_null() || at as isize == -1 {
                return None;
            }
            Some(Mapped { at: at.cast(), len })
        }

        /// Copies `bytes` to the start; `false` when they do not fit.
        pub(crate) fn write(&mut self, bytes: &[u8]) -> bool {
            if bytes.len() > self.len {
                return false;
            }
            // SAFETY: the mapping holds `len` writable bytes while this value
            // lives, and only this value writes them; the file is this run's
            // own, so no other process shortens it.
            unsafe { std::ptr::copy_nonoverlapping(bytes.as_ptr(), self.at, bytes.len()) };
            true
        }
    }

    impl Drop for Mapped {
        fn drop(&mut self) {
            // SAFETY: unmaps the mapping made in `new`, used no more.
            unsafe {
                munmap(self.at.cast(), self.len);
            }
        }
    }
}

/// Where no mapping is made, a note is a write call.
#[cfg(not(target_os = "linux"))]
mod mapped {
    pub(crate) struct Mapped;

    impl Mapped {
        pub(crate) fn new(_file: &std::fs::File, _len: usize) -> Option<Mapped> {
            None
        }

        pub(crate) fn write(&mut self, _bytes: &[u8]) -> bool {
            false
        }
    }
}

/// The folders of the notes of the saved file `file` and the start of
/// their names, where a note is written first: beside the file when its
/// folder exists (a test that has saved failures), else in the system's
/// temporary folder, named after the file's whole path, so that a test that
/// never failed leaves no folder beside its source.
fn note_places(file: &Path) -> Vec<(PathBuf, String)> {
    let (name, dir) = match (file.file_name(), file.parent()) {
        (Some(name), Some(dir)) => (name.to_string_lossy().into_owned(), dir),
        _ => return Vec::new(),
    };
    let mut places = Vec::new();
    if dir.is_dir() {
        places.push((dir.to_path_buf(), format!("{}.running-", name)));
    }
    let whole = std::env::current_dir().map(|here| here.join(file)).unwrap_or_else(|_| file.to_path_buf());
    // FNV-1a of the path: the same on every run.
    let hash = whole
        .to_string_lossy()
        .bytes()
        .fold(0xcbf2_9ce4_8422_2325u64, |hash, byte| (hash ^ u64::from(byte)).wrapping_mul(0x0100_0000_01b3));
    places.push((std::env::temp_dir().join("vantrel-running"), format!("{:016x}-{}.running-", hash, name)));
    places
}

/// Whether the process `pid`, which wrote the note at `path`, still runs:
/// this one does; another is looked up where the system lists processes,
/// and elsewhere taken to run while its note is younger than a minute.
fn process_is_alive(pid: u32, path: &Path) -> bool {
    if pid == std::process::id() {
        return true;
    }
    if cfg!(target_os = "linux") {
        return Path::new("/proc").join(pid.to_string()).exists();
    }
    let age = fs::metadata(path).and_then(|m| m.modified()).ok().and_then(|t| SystemTime::now().duration_since(t).ok());
    age.map_or(false, |age| age < Duration::from_secs(60))
}

#[cfg(unix)]
fn write_at_start(out: &fs::File, bytes: &[u8]) -> io::Result<()> {
    use std::os::unix::fs::FileExt;
    out.write_all_at(bytes, 0)
}

#[cfg(not(unix))]
fn write_at_start(mut out: &fs::File, bytes: &[u8]) -> io::Result<()> {
    use std::io::{Seek, SeekFrom};
    out.seek(SeekFrom::Start(0))?;
    out.write_all(bytes)
}

/// The bytes as lowercase hexadecimal, two digits each, no separator; `-`
/// for no bytes.
pub(crate) fn to_hex(bytes: &[u8]) -> String {
    let mut out = String::with_capacity(2 * bytes.len());
    push_hex(&mut out, bytes);
    out
}

/// [`to_hex`] at the end of `out`.
fn push_hex(out: &mut String, bytes: &[u8]) {
    const DIGITS: &[u8; 16] = b"0123456789abcdef";
    if bytes.is_empty() {
        out.push('-');
    }
    for &b in bytes {
        out.push(char::from(DIGITS[usize::from(b >> 4)]));
        out.push(char::from(DIGITS[usize::from(b & 15)]));
    }
}

fn parse_hex(text: &str) -> Option<Vec<u8>> {
    if text == "-" {
        return Some(Vec::new());
    }
    let digits: Vec<u8> = text.bytes().filter(|b| !b.is_ascii_whitespace()).collect();
    if digits.len() % 2 != 0 {
        return None;
    }
    digits.chunks(2).map(|pair| u8::from_str_radix(std::str::from_utf8(pair).ok()?, 16).ok()).collect()
}

//! The note of the input running now: written before each case and each
//! shrink candidate runs, removed when the run ends, so that a process that
//! crashes, aborts or is killed meanwhile leaves it for the next run to
//! replay first.

use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::time::{Duration, SystemTime};

use super::regressions::{parse_hex, push_hex, to_hex};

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

//! The note of the input running now: written before each saved input,
//! case and shrink candidate runs, removed when the run ends, so that a
//! process that crashes, aborts or is killed meanwhile leaves it for the
//! next run to save and replay.

use std::fs;
use std::io::{self, Read};
use std::path::{Path, PathBuf};

use super::config::LARGEST_INPUT;
use super::regressions::{parse_hex, push_hex, to_hex};
use super::{generate, os};

/// The note, for a saved file, of the input that runs now: written before
/// each saved input, case and shrink candidate runs, removed when the run
/// ends, so that a process that crashes, aborts or is killed meanwhile
/// leaves it for the next run to save and replay. Its file is locked while
/// the run holds it.
pub(crate) struct Running {
    path: PathBuf,
    out: fs::File,
    /// The note's file mapped into memory, where the system has one: a note
    /// is then a copy into memory (which the system writes out even when
    /// the process dies), not a write call.
    mapped: Option<os::Mapping>,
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
    /// `longest` bytes, named by a random token, so that runs at once keep
    /// notes of their own, and locked while the run holds it; in the first
    /// of the note places where it can be created, `None` when it can be in
    /// none.
    pub(crate) fn open(file: &Path, longest: usize) -> Option<Running> {
        let (path, out) = note_places(file).into_iter().find_map(|(dir, prefix)| create(&dir, &prefix).ok())?;
        // Two inputs in hexadecimal (the running and the failing one) and
        // their words.
        let mapped = os::Mapping::new(&out, 4 * longest + 512);
        Some(Running { path, out, mapped, written: 0, failing: None, note: String::new() })
    }

    /// Writes the note made in `self.note` over the one before, padded to
    /// its length.
    fn write(&mut self) {
        let padding = self.written.saturating_sub(self.note.len());
        self.note.extend(std::iter::repeat(' ').take(padding));
        self.written = self.note.len();
        let note = self.note.as_bytes();
        let copied = match self.mapped.as_mut().map(|mapped| mapped.bytes()) {
            Some(bytes) if note.len() <= bytes.len() => {
                bytes[..note.len()].copy_from_slice(note);
                true
            }
            _ => false,
        };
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

    /// The note of a run that stopped, left for the saved file `file`, held:
    /// a note is of a run that stopped when its lock is free, as the lock
    /// goes with the process that holds it. The note stays until
    /// [`Taken::remove`].
    pub(crate) fn take_stopped(file: &Path) -> Option<(Stopped, Taken)> {
        for (dir, prefix) in note_places(file) {
            let entries = match fs::read_dir(&dir) {
                Ok(entries) => entries,
                Err(_) => continue,
            };
            for entry in entries.filter_map(|entry| entry.ok()) {
                let name = entry.file_name().to_string_lossy().into_owned();
                let is_note = name
                    .strip_prefix(&prefix)
                    .map_or(false, |token| token.len() == 16 && token.bytes().all(|b| b.is_ascii_hexdigit()));
                if !is_note {
                    continue;
                }
                let path = entry.path();
                let (text, held) = match hold(&path) {
                    Some(held) => held,
                    None => continue,
                };
                let taken = Taken { path, _held: held };
                match parse(&text) {
                    Some(stopped) => return Some((stopped, taken)),
                    // A run that stopped before it noted an input.
                    None => taken.remove(),
                }
            }
        }
        None
    }
}

/// A note of a run that stopped, locked by this run: removed by
/// [`remove`](Taken::remove), else left (unlocked) for a later run.
pub(crate) struct Taken {
    path: PathBuf,
    _held: fs::File,
}

impl Taken {
    pub(crate) fn remove(self) {
        let _ = fs::remove_file(&self.path);
    }
}

/// The most bytes a note holds: the two longest inputs a run makes in
/// hexadecimal, and their words.
const LONGEST_NOTE: u64 = 4 * LARGEST_INPUT as u64 + 64 * 1024;

/// The text of the note at `path` and the note's file, locked, when it is
/// a regular file (not a link) of a run that stopped that is still there.
fn hold(path: &Path) -> Option<(String, fs::File)> {
    if !fs::symlink_metadata(path).ok()?.file_type().is_file() {
        return None;
    }
    let mut options = fs::OpenOptions::new();
    options.read(true);
    #[cfg(unix)]
    std::os::unix::fs::OpenOptionsExt::custom_flags(&mut options, os::NO_FOLLOW);
    let held = options.open(path).ok()?;
    if !held.metadata().ok()?.is_file() || !os::try_lock(&held).ok()? || !still_at(&held, path) {
        return None;
    }
    let mut bytes = Vec::new();
    (&held).take(LONGEST_NOTE + 1).read_to_end(&mut bytes).ok()?;
    if bytes.len() as u64 > LONGEST_NOTE {
        eprintln!("vantrel::check: {} is longer than a note of a running input: not read", path.display());
        return None;
    }
    Some((String::from_utf8_lossy(&bytes).into_owned(), held))
}

/// Whether `held` is still the file at `path`: a run that ends removes its
/// note before it unlocks it, and so does a run that takes one, so a note
/// whose lock was free only because it was removed meanwhile is none.
#[cfg(unix)]
fn still_at(held: &fs::File, path: &Path) -> bool {
    use std::os::unix::fs::MetadataExt;
    match (held.metadata(), fs::symlink_metadata(path)) {
        (Ok(held), Ok(at)) => held.nlink() > 0 && held.dev() == at.dev() && held.ino() == at.ino(),
        _ => false,
    }
}

#[cfg(not(unix))]
fn still_at(_held: &fs::File, path: &Path) -> bool {
    path.is_file()
}

/// What a note says; `None` when it names nothing to replay.
fn parse(text: &str) -> Option<Stopped> {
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
            stopped.seed =
                stopped.what.rsplit_once("of seed 0x").and_then(|(_, hex)| u64::from_str_radix(hex.trim(), 16).ok());
            stopped.running = parse_hex(data.trim()).map(|bytes| (bytes, stopped.what.clone()));
        }
    }
    Some(stopped).filter(|s| s.running.is_some() || s.failing.is_some() || s.seed.is_some())
}

/// Creates this run's note in `dir`, named `prefix` and a random token.
fn create(dir: &Path, prefix: &str) -> io::Result<(PathBuf, fs::File)> {
    use std::collections::hash_map::RandomState;
    use std::hash::{BuildHasher, Hasher};
    let mut token = RandomState::new().build_hasher();
    token.write_u64(generate::fresh_seed());
    create_named(dir, &format!("{}{:016x}", prefix, token.finish()))
}

/// Creates the note `name` in `dir`, locked: made new under a name that
/// readers skip (`.` and the name), locked, then linked to its name, so
/// that no reader sees it unlocked. Neither name may exist: a link planted
/// at either makes this fail, and is not written through.
fn create_named(dir: &Path, name: &str) -> io::Result<(PathBuf, fs::File)> {
    let path = dir.join(name);
    let hidden = dir.join(format!(".{}", name));
    let mut options = fs::OpenOptions::new();
    options.read(true).write(true).create_new(true);
    #[cfg(unix)]
    {
        use std::os::unix::fs::OpenOptionsExt;
        options.mode(0o600).custom_flags(os::NO_FOLLOW);
    }
    let out = options.open(&hidden)?;
    let named = match os::try_lock(&out) {
        Ok(true) => match fs::hard_link(&hidden, &path) {
            Ok(()) => Ok(()),
            Err(e) if e.kind() == io::ErrorKind::AlreadyExists => Err(e),
            // A file system without links: the name is random, and a rename
            // replaces what is there instead of writing through it.
            Err(_) => fs::rename(&hidden, &path),
        },
        Ok(false) => Err(io::Error::new(io::ErrorKind::Other, "a new note is locked by another")),
        Err(e) => Err(e),
    };
    let _ = fs::remove_file(&hidden);
    named.map(|()| (path, out))
}

impl Drop for Running {
    fn drop(&mut self) {
        self.mapped = None;
        let _ = fs::remove_file(&self.path);
    }
}

/// The folders of the notes of the saved file `file` and the start of
/// their names, where a note is written first: beside the file when its
/// folder exists (a test that has saved failures), else (or when no note
/// can be made there) in this user's temporary folder, named after the
/// file's whole path, so that a test that never failed leaves no folder
/// beside its source.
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
    if let Some(temporary) = temporary_folder() {
        places.push((temporary, format!("{:016x}-{}.running-", hash, name)));
    }
    places
}

/// This user's folder of notes in the system's temporary folder,
/// `vantrel-running-UID`; `None`, with a warning the first time, when it is
/// not a folder that only this user can write.
fn temporary_folder() -> Option<PathBuf> {
    use std::sync::atomic::{AtomicBool, Ordering};
    static WARNED: AtomicBool = AtomicBool::new(false);
    let dir = temporary_root().join(format!("vantrel-running-{}", os::user_id()));
    match private_folder(&dir) {
        Ok(()) => Some(dir),
        Err(why) => {
            if !WARNED.swap(true, Ordering::Relaxed) {
                eprintln!("vantrel::check: no note of the running input is written in {}: {}", dir.display(), why);
            }
            None
        }
    }
}

/// The system's temporary folder; `/tmp` on unix when `TMPDIR` is empty or
/// relative, which would put the notes in the working folder.
fn temporary_root() -> PathBuf {
    let dir = std::env::temp_dir();
    if cfg!(unix) && !dir.is_absolute() {
        return PathBuf::from("/tmp");
    }
    dir
}

/// Creates the folder `dir` for this user alone when it is missing; why it
/// is not to hold notes when it is not a real folder (a symbolic link is
/// not followed) of this user that nobody else can write.
fn private_folder(dir: &Path) -> Result<(), String> {
    let mut builder = fs::DirBuilder::new();
    builder.recursive(true);
    #[cfg(unix)]
    std::os::unix::fs::DirBuilderExt::mode(&mut builder, 0o700);
    builder.create(dir).map_err(|e| format!("it cannot be created: {}", e))?;
    let meta = fs::symlink_metadata(dir).map_err(|e| format!("it cannot be read: {}", e))?;
    if meta.file_type().is_symlink() {
        return Err("it is a symbolic link".to_string());
    }
    if !meta.is_dir() {
        return Err("it is not a folder".to_string());
    }
    #[cfg(unix)]
    {
        use std::os::unix::fs::MetadataExt;
        if meta.uid() != os::user_id() {
            return Err(format!("it belongs to the user {}, not to this one ({})", meta.uid(), os::user_id()));
        }
        if meta.mode() & 0o022 != 0 {
            return Err(format!("others can write in it (mode {:o})", meta.mode() & 0o7777));
        }
    }
    Ok(())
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

#[cfg(all(test, unix))]
mod tests {
    use super::*;
    use std::os::unix::fs::{symlink, MetadataExt, PermissionsExt};

    fn scratch(name: &str) -> PathBuf {
        let dir = std::env::temp_dir().join(format!("vantrel-running-test-{}-{}", std::process::id(), name));
        let _ = fs::remove_dir_all(&dir);
        fs::create_dir_all(&dir).unwrap();
        dir
    }

    const NOTE: &str = "saved.txt.running-0123456789abcdef";

    /// Whether a note's run is gone is told by its lock alone: not by a
    /// process id, which a container gives every test alike and the system
    /// gives again.
    #[test]
    fn a_note_is_taken_when_its_lock_is_free_and_only_then() {
        let dir = scratch("lock");
        let file = dir.join("saved.txt");
        fs::write(dir.join(NOTE), "running 2a # case 3 of seed 0x0000000000000007\n").unwrap();
        let holder = fs::File::open(dir.join(NOTE)).unwrap();
        assert!(os::try_lock(&holder).unwrap());
        assert!(Running::take_stopped(&file).is_none(), "a note whose lock is held is of a live run");
        assert!(dir.join(NOTE).exists());
        drop(holder);
        let (stopped, taken) =
            Running::take_stopped(&file).expect("a note whose lock is free is of a run that stopped");
        assert_eq!(stopped.running, Some((vec![0x2a], "case 3 of seed 0x0000000000000007".to_string())));
        assert_eq!(stopped.seed, Some(7));
        assert!(Running::take_stopped(&file).is_none(), "a note held by the run that took it is not taken again");
        taken.remove();
        assert!(!dir.join(NOTE).exists());

        // A run's own note, held through another open file of this same
        // process, is not taken while the run goes on; it is gone after.
        let mut note = Running::open(&file, 16).unwrap();
        note.running(&[1, 2], &"a case");
        assert!(Running::take_stopped(&file).is_none());
        drop(note);
        assert_eq!(fs::read_dir(&dir).unwrap().count(), 0);
        fs::remove_dir_all(&dir).unwrap();
    }

    /// A link planted where a note is made or read is not followed: nothing
    /// outside is written, read or removed.
    #[test]
    fn a_link_at_a_note_is_not_followed() {
        let dir = scratch("links");
        let outside = dir.join("outside");
        fs::write(&outside, "running 2a # case 3 of seed 0x0000000000000007\n").unwrap();
        let notes = dir.join("notes");
        fs::create_dir(&notes).unwrap();
        for planted in [format!(".{}", NOTE), NOTE.to_string()] {
            symlink(&outside, notes.join(&planted)).unwrap();
            assert!(create_named(&notes, NOTE).is_err(), "made through a link at {}", planted);
            assert_eq!(fs::read_to_string(&outside).unwrap(), "running 2a # case 3 of seed 0x0000000000000007\n");
            assert!(fs::symlink_metadata(notes.join(&planted)).unwrap().file_type().is_symlink());
            fs::remove_file(notes.join(&planted)).unwrap();
            assert_eq!(fs::read_dir(&notes).unwrap().count(), 0, "the hidden name is left after {}", planted);
        }
        // A note made where nothing is planted is this user's alone.
        let (path, _out) = create_named(&notes, NOTE).unwrap();
        assert_eq!(fs::symlink_metadata(&path).unwrap().mode() & 0o777, 0o600);
        drop(_out);
        fs::remove_file(&path).unwrap();

        // A link with a note's name is no note.
        symlink(&outside, notes.join(NOTE)).unwrap();
        assert!(Running::take_stopped(&notes.join("saved.txt")).is_none());
        assert!(outside.exists() && notes.join(NOTE).exists());
        fs::remove_dir_all(&dir).unwrap();
    }

    #[test]
    fn the_temporary_folder_is_a_real_folder_of_this_user_that_nobody_else_writes() {
        let dir = scratch("private");
        let made = dir.join("made");
        assert_eq!(private_folder(&made), Ok(()));
        assert_eq!(fs::metadata(&made).unwrap().mode() & 0o777, 0o700);
        assert_eq!(private_folder(&made), Ok(()), "found again");

        let shared = dir.join("shared");
        fs::create_dir(&shared).unwrap();
        fs::set_permissions(&shared, fs::Permissions::from_mode(0o777)).unwrap();
        let link = dir.join("link");
        symlink(&made, &link).unwrap();
        let file = dir.join("file");
        fs::write(&file, "").unwrap();
        for (folder, why) in [
            (&shared, "others can write in it (mode 777)"),
            (&link, "it is a symbolic link"),
            (&file, "it cannot be created: "),
        ] {
            let refused = private_folder(folder).unwrap_err();
            assert!(refused.starts_with(why), "{}: {}", folder.display(), refused);
        }
        fs::remove_dir_all(&dir).unwrap();
    }
}

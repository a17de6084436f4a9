//! Cargo's jobserver: the parallel slots the build may use.

use std::env;
use std::fs::{self, File, OpenOptions};
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};

/// Cargo's jobserver, as it passes it in `CARGO_MAKEFLAGS`: a pipe whose
/// bytes are free job slots. A build script holds one slot implicitly; each
/// byte it reads is one more, and it writes the same byte back when done.
pub(crate) struct Jobserver {
    read: File,
    write: File,
}

/// The slots this script holds besides its own. Those taken from the
/// jobserver are given back one by one, and all of them when dropped, on
/// every way out of the script that does not abort.
pub(crate) struct Slots {
    tokens: Vec<u8>,
    /// Where the tokens go back; none when they were not taken from a
    /// jobserver.
    write: Option<File>,
}

impl Slots {
    /// Up to `most` more slots: those free right now in cargo's jobserver,
    /// or, where it cannot be read without waiting, what `NUM_JOBS` allows.
    pub(crate) fn take(most: usize) -> Slots {
        match Jobserver::from_env() {
            Some(jobserver) => jobserver.acquire(most),
            None => {
                let jobs = match env::var("NUM_JOBS").map(|n| n.parse::<usize>()) {
                    Ok(Ok(jobs)) => jobs,
                    _ => 1,
                };
                Slots { tokens: vec![b'+'; jobs.saturating_sub(1).min(most)], write: None }
            }
        }
    }

    pub(crate) fn len(&self) -> usize {
        self.tokens.len()
    }

    pub(crate) fn release_one(&mut self) {
        if let Some(token) = self.tokens.pop() {
            if let Some(write) = self.write.as_mut() {
                let _ = write.write_all(&[token]);
            }
        }
    }
}

impl Drop for Slots {
    fn drop(&mut self) {
        while !self.tokens.is_empty() {
            self.release_one();
        }
    }
}

impl Jobserver {
    pub(crate) fn from_env() -> Option<Jobserver> {
        let flags = env::var("CARGO_MAKEFLAGS").ok()?;
        // The last of `--jobserver-auth=` (or the older `--jobserver-fds=`)
        // counts: `R,W` names inherited descriptors, `fifo:PATH` a named pipe.
        let mut auth = None;
        for word in flags.split_whitespace() {
            if let Some(value) = word.strip_prefix("--jobserver-auth=") {
                auth = Some(value);
            } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
                auth = Some(value);
            }
        }
        let auth = auth?;
        let (read_path, write_path) = match auth.strip_prefix("fifo:") {
            Some(path) => (PathBuf::from(path), PathBuf::from(path)),
            None => {
                let (r, w) = auth.split_once(',')?;
                let fds = Path::new("/proc/self/fd");
                (fds.join(r), fds.join(w))
            }
        };
        // Opening the pipe anew gives this script its own non-blocking
        // handle on it, leaving the inherited descriptors as they are.
        Some(Jobserver { read: open_nonblocking(&read_path, false)?, write: open_nonblocking(&write_path, true)? })
    }

    /// Takes up to `most` slots that are free right now, without waiting.
    pub(crate) fn acquire(mut self, most: usize) -> Slots {
        let mut tokens = Vec::new();
        let mut byte = [0u8; 1];
        while tokens.len() < most {
            match self.read.read(&mut byte) {
                Ok(1) => tokens.push(byte[0]),
                Err(e) if e.kind() == io::ErrorKind::Interrupted => continue,
                _ => break,
            }
        }
        Slots { tokens, write: Some(self.write) }
    }
}

#[cfg(unix)]
pub(crate) fn open_nonblocking(path: &Path, write: bool) -> Option<File> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    // O_NONBLOCK of Linux on the architectures that share the generic value.
    const O_NONBLOCK: i32 = 0o4000;
    if !cfg!(target_os = "linux")
        || !cfg!(any(
            target_arch = "x86_64",
            target_arch = "x86",
            target_arch = "aarch64",
            target_arch = "arm",
            target_arch = "riscv64",
            target_arch = "s390x",
            target_arch = "loongarch64"
        ))
    {
        return None;
    }
    // Only a pipe is a jobserver: a descriptor that was closed and reused
    // for something else must not be read from.
    if !fs::metadata(path).map_or(false, |m| m.file_type().is_fifo()) {
        return None;
    }
    OpenOptions::new().read(!write).write(write).custom_flags(O_NONBLOCK).open(path).ok()
}

#[cfg(not(unix))]
pub(crate) fn open_nonblocking(_path: &Path, _write: bool) -> Option<File> {
    None
}

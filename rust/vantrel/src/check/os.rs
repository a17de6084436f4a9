//! The few calls of the system that the standard library does not make:
//! an advisory lock on an open file, the user's id, the flag that opens
//! a path only when it is not a symbolic link, a file mapped into memory
//! and, on Linux, a child process that ends with its parent.

#[cfg(unix)]
mod unix {
    use std::fs::File;
    use std::io;
    use std::os::raw::{c_int, c_long, c_uint, c_void};
    use std::os::unix::io::AsRawFd;

    extern "C" {
        fn flock(fd: c_int, operation: c_int) -> c_int;
        fn getuid() -> c_uint;
        fn mmap(addr: *mut c_void, len: usize, prot: c_int, flags: c_int, fd: c_int, offset: c_long) -> *mut c_void;
        fn munmap(addr: *mut c_void, len: usize) -> c_int;
        #[cfg(any(target_os = "linux", target_os = "android"))]
        fn prctl(option: c_int, ...) -> c_int;
    }

    const LOCK_EX: c_int = 2;
    const LOCK_NB: c_int = 4;
    const LOCK_UN: c_int = 8;

    /// `O_NOFOLLOW`: opening a symbolic link fails (`ELOOP`) instead of
    /// opening what it points to.
    #[cfg(any(target_os = "linux", target_os = "android"))]
    #[cfg(any(target_arch = "aarch64", target_arch = "arm", target_arch = "powerpc", target_arch = "powerpc64"))]
    pub(crate) const NO_FOLLOW: i32 = 0o100000;
    #[cfg(any(target_os = "linux", target_os = "android"))]
    #[cfg(not(any(target_arch = "aarch64", target_arch = "arm", target_arch = "powerpc", target_arch = "powerpc64")))]
    pub(crate) const NO_FOLLOW: i32 = 0o400000;
    #[cfg(not(any(target_os = "linux", target_os = "android")))]
    pub(crate) const NO_FOLLOW: i32 = 0x100;

    /// Takes the exclusive lock of `file` without waiting: `Ok(false)` when
    /// another open file holds it. The lock goes with the file's last
    /// descriptor, so a process that dies holds none.
    pub(crate) fn try_lock(file: &File) -> io::Result<bool> {
        // SAFETY: a call on a descriptor that `file` keeps open.
        if unsafe { flock(file.as_raw_fd(), LOCK_EX | LOCK_NB) } == 0 {
            return Ok(true);
        }
        let error = io::Error::last_os_error();
        match error.kind() {
            io::ErrorKind::WouldBlock => Ok(false),
            _ if error.raw_os_error() == Some(11) || error.raw_os_error() == Some(35) => Ok(false),
            _ => Err(error),
        }
    }

    /// Takes the exclusive lock of `file`, waiting for it.
    pub(crate) fn lock(file: &File) -> io::Result<()> {
        loop {
            // SAFETY: a call on a descriptor that `file` keeps open.
            if unsafe { flock(file.as_raw_fd(), LOCK_EX) } == 0 {
                return Ok(());
            }
            let error = io::Error::last_os_error();
            if error.kind() != io::ErrorKind::Interrupted {
                return Err(error);
            }
        }
    }

    /// Gives back the lock of `file` (closing it does too).
    pub(crate) fn unlock(file: &File) {
        // SAFETY: a call on a descriptor that `file` keeps open.
        unsafe {
            flock(file.as_raw_fd(), LOCK_UN);
        }
    }

    /// The real user id of this process.
    pub(crate) fn user_id() -> u32 {
        // SAFETY: `getuid` has no preconditions and cannot fail.
        unsafe { getuid() }
    }

    const PROT_READ: c_int = 1;
    const PROT_WRITE: c_int = 2;
    const MAP_SHARED: c_int = 1;

    /// The first `len` bytes of a file, mapped for reading and writing and
    /// shared with the file: what is written there is in the file for
    /// another process to read, even when this one dies right after.
    pub(crate) struct Mapping {
        at: *mut u8,
        len: usize,
    }

    impl Mapping {
        /// Sets `file` to `len` bytes (at least one) and maps them; `None`
        /// when that fails.
        pub(crate) fn new(file: &File, len: usize) -> Option<Mapping> {
            let len = len.max(1);
            file.set_len(len as u64).ok()?;
            // SAFETY: maps `len` bytes of an open file of that length, shared;
            // the call has no other effect, and a failure is checked below.
            let at =
                unsafe { mmap(std::ptr::null_mut(), len, PROT_READ | PROT_WRITE, MAP_SHARED, file.as_raw_fd(), 0) };
            if at.is_null() || at as isize == -1 {
                return None;
            }
            Some(Mapping { at: at.cast(), len })
        }

        /// The mapped bytes.
        pub(crate) fn bytes(&mut self) -> &mut [u8] {
            // SAFETY: the mapping holds `len` readable and writable bytes
            // while this value lives; the borrow of `self` keeps it alive
            // and unshared. The file must not be shortened meanwhile: its
            // callers map files of their own.
            unsafe { std::slice::from_raw_parts_mut(self.at, self.len) }
        }
    }

    impl Drop for Mapping {
        fn drop(&mut self) {
            // SAFETY: unmaps the mapping made in `new`, used no more.
            unsafe {
                munmap(self.at.cast(), self.len);
            }
        }
    }

    /// Asks the system to kill this process when the thread that started
    /// it ends, so that a child left hanging does not outlive its parent.
    /// Made between fork and exec: a single system call, which is safe
    /// there.
    #[cfg(any(target_os = "linux", target_os = "android"))]
    pub(crate) fn end_with_parent() -> io::Result<()> {
        const PR_SET_PDEATHSIG: c_int = 1;
        const SIGKILL: c_int = 9;
        // SAFETY: `prctl` with this option reads its one argument, a signal
        // number, and changes nothing but this process's setting.
        if unsafe { prctl(PR_SET_PDEATHSIG, SIGKILL as std::os::raw::c_ulong) } == 0 {
            Ok(())
        } else {
            Err(io::Error::last_os_error())
        }
    }

    /// Where the system has no such setting, a child ends when it reads
    /// the end of its connection to the parent.
    #[cfg(not(any(target_os = "linux", target_os = "android")))]
    pub(crate) fn end_with_parent() -> io::Result<()> {
        Ok(())
    }
}

#[cfg(unix)]
#[allow(unused_imports)]
pub(crate) use unix::*;

#[cfg(not(unix))]
mod other {
    use std::fs::File;
    use std::io;

    /// No flag: a path is opened as the system opens it.
    pub(crate) const NO_FOLLOW: i32 = 0;

    /// Where no advisory lock is made, the lock is the file being open.
    pub(crate) fn try_lock(_file: &File) -> io::Result<bool> {
        Ok(true)
    }

    pub(crate) fn lock(_file: &File) -> io::Result<()> {
        Ok(())
    }

    pub(crate) fn unlock(_file: &File) {}

    pub(crate) fn user_id() -> u32 {
        0
    }

    /// Where no mapping is made, none is ever made.
    pub(crate) enum Mapping {}

    impl Mapping {
        pub(crate) fn new(_file: &File, _len: usize) -> Option<Mapping> {
            None
        }

        pub(crate) fn bytes(&mut self) -> &mut [u8] {
            match *self {}
        }
    }
}

#[cfg(not(unix))]
pub(crate) use other::*;

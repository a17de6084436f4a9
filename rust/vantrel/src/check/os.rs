//! The few calls of the system that the standard library does not make:
//! an advisory lock on an open file, the user's id, and the flag that opens
//! a path only when it is not a symbolic link.

#[cfg(unix)]
mod unix {
    use std::fs::File;
    use std::io;
    use std::os::raw::{c_int, c_uint};
    use std::os::unix::io::AsRawFd;

    extern "C" {
        fn flock(fd: c_int, operation: c_int) -> c_int;
        fn getuid() -> c_uint;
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
}

#[cfg(not(unix))]
pub(crate) use other::*;

//! Fork mode: every case and every shrink candidate runs in a child
//! process, so that an abort, a stack overflow, an exit of the process or a
//! run past the time limit is a failure of the property, as a panic is.
//!
//! The child is this test binary run again on the running test alone, not
//! a copy of this process: a fork of a process whose other threads may hold
//! locks cannot safely go on. Its environment names the `check` call that
//! it serves (the test, the call's place in the source and its rank among
//! the test's calls at that place) and a socket in a folder of this user's
//! alone. That call connects and serves the parent's requests until the
//! parent closes the connection, then ends the process at once, without
//! the rest of the test. Every other `check` call of the child runs in the
//! child: a child never forks, and neither does a check nested in a
//! property, wherever that property runs. The parent keeps one child for
//! all the cases and starts another only after a crash or a time-out.
//!
//! A request and a reply are frames: a length (4 bytes, little-endian) and
//! that many bytes, of which a request's first is its kind:
//!
//! - `O` bytes: the outcome of the property on them;
//! - `R` bytes: the outcome and the record of the reads;
//! - `G` length, generator state: a case generated, its bytes made while
//!   the property runs into a file mapped into memory, which the parent
//!   reads when the child dies before it replies: the outcome and the bytes;
//! - `D` bytes: their value as `{:?}` prints it;
//! - `B` bytes: the record of the value built without the property, which
//!   the parent asks a new child for when a crash took the record of a run
//!   with it.
//!
//! The child's first frame, on connecting, is the identity of its call.

#[cfg(unix)]
use std::cell::RefCell;
#[cfg(unix)]
use std::collections::HashMap;
use std::panic::Location;

use super::config::Check;
#[cfg(unix)]
use super::{panics, report};

/// What a `check` call does with its property.
pub(crate) enum Start {
    /// Runs it in this process.
    Here,
    /// This process is a child started for this call: it serves the parent.
    Serve(Serving),
    /// Runs it in child processes.
    Fork(Forked),
}

#[cfg(unix)]
thread_local! {
    /// The `check` calls of this thread (of the test that runs on it) so
    /// far, by their place in the source.
    static CALLS: RefCell<HashMap<(&'static str, u32, u32), u32>> = RefCell::new(HashMap::new());
}

/// The rank of this call among the calls at `site` of the test on this
/// thread: 0 for the first. A test runs on a thread of its own, or alone
/// on the main thread when one is named to run (`--exact`), which is when
/// fork mode can run it again.
#[cfg(unix)]
fn rank(site: &'static Location<'static>) -> u32 {
    CALLS
        .try_with(|calls| {
            let mut calls = calls.borrow_mut();
            let count = calls.entry((site.file(), site.line(), site.column())).or_insert(0);
            *count += 1;
            *count - 1
        })
        .unwrap_or(0)
}

/// The identity of a `check` call: the test, the place, the rank.
#[cfg(unix)]
fn identity(test: &str, site: &Location<'_>, rank: u32) -> String {
    format!("{} {}:{}:{} {}", test, site.file(), site.line(), site.column(), rank)
}

/// Says `note` on the standard error, once for the process.
fn say_once(note: &str) {
    use std::sync::atomic::{AtomicBool, Ordering};
    static SAID: AtomicBool = AtomicBool::new(false);
    if !SAID.swap(true, Ordering::Relaxed) {
        eprintln!("vantrel::check: {}", note);
    }
}

pub(crate) use unix::{Forked, Serving};

/// Whether the call of `check` at `site` runs its property here, in child
/// processes, or serves a parent. Panics when fork mode is on and no child
/// can serve.
#[cfg(unix)]
#[track_caller]
pub(crate) fn start(check: &Check, site: &'static Location<'static>) -> Start {
    let rank = rank(site);
    if let Some(asked) = unix::asked() {
        return match report::test_name() {
            Some(test) if identity(&test, site, rank) == asked.call => Start::Serve(Serving::connect(asked)),
            _ => Start::Here,
        };
    }
    if !check.fork || panics::catching() {
        return Start::Here;
    }
    let test = match report::test_name() {
        Some(test) => test,
        None => {
            say_once(
                "fork mode runs the test again in a child process, which needs the test's name: this thread has \
                 none (not a test of the test harness), so the property runs in this process",
            );
            return Start::Here;
        }
    };
    match Forked::start(check, &test, identity(&test, site, rank)) {
        Ok(forked) => Start::Fork(forked),
        // Running the property here instead could end this process, which
        // fork mode was asked to keep.
        Err(why) => panic!("vantrel::check: fork mode cannot run this check call in a child process: {}", why),
    }
}

#[cfg(not(unix))]
pub(crate) fn start(check: &Check, _site: &'static Location<'static>) -> Start {
    if check.fork {
        say_once("fork mode runs on Unix only: the property runs in this process");
    }
    Start::Here
}

#[cfg(unix)]
mod unix {
    use std::cell::RefCell;
    use std::fs;
    use std::io::{self, BufReader, Read, Write};
    use std::os::unix::fs::DirBuilderExt;
    use std::os::unix::net::{UnixListener, UnixStream};
    use std::os::unix::process::{CommandExt, ExitStatusExt};
    use std::path::{Path, PathBuf};
    use std::process::{Child, Command, ExitStatus, Stdio};
    use std::sync::{Arc, Condvar, Mutex};
    use std::time::{Duration, Instant};

    use super::super::config::{Check, LARGEST_INPUT};
    use super::super::generate::{self, Rng};
    use super::super::os;
    use super::super::panics;
    use super::super::record::{self, Draw, Event, Mark, Record};
    use super::super::run::{Outcome, Property};
    use crate::unstructured::Read as Kind;
    use crate::Error;

    /// The variables of a child's environment: the socket to connect to,
    /// the identity of the call that serves, and the process that started
    /// it (a process that a child starts in its turn is no child of fork
    /// mode).
    const SOCKET: &str = "VANTREL_FORK_SOCKET";
    const CALL: &str = "VANTREL_FORK_CALL";
    const PARENT: &str = "VANTREL_FORK_PARENT";

    /// The longest a child may take to reach its `check` call and connect:
    /// it runs the test's code before the call again.
    const CONNECT_LIMIT: Duration = Duration::from_secs(60);
    /// The longest a child that closed its connection may take to end
    /// before it is killed.
    const END_GRACE: Duration = Duration::from_secs(2);
    /// The most bytes a frame may hold: the record of the longest input.
    const LARGEST_FRAME: usize = 1 << 30;
    /// The last bytes of a child's standard error that are kept, and the
    /// most lines of them a message shows.
    const TAIL_BYTES: usize = 4096;
    const TAIL_LINES: usize = 12;

    /// What a child's environment asks of it.
    pub(crate) struct Asked {
        socket: PathBuf,
        pub(super) call: String,
    }

    /// The request of this process's parent in fork mode; `None` when this
    /// process is not a child of fork mode. Read once.
    pub(crate) fn asked() -> Option<&'static Asked> {
        use std::sync::atomic::{AtomicU8, Ordering};
        static STATE: AtomicU8 = AtomicU8::new(0);
        static ASKED: Mutex<Option<&'static Asked>> = Mutex::new(None);
        // 0: not read yet; 1: no child; 2: a child, whose request is kept.
        match STATE.load(Ordering::Acquire) {
            1 => return None,
            2 => return *ASKED.lock().unwrap_or_else(|poisoned| poisoned.into_inner()),
            _ => {}
        }
        let mut kept = ASKED.lock().unwrap_or_else(|poisoned| poisoned.into_inner());
        let parent = std::env::var(PARENT).ok().and_then(|pid| pid.trim().parse::<u32>().ok());
        let asked = match (parent, std::env::var_os(SOCKET), std::env::var(CALL)) {
            (Some(parent), Some(socket), Ok(call)) if parent == std::os::unix::process::parent_id() => {
                Some(&*Box::leak(Box::new(Asked { socket: PathBuf::from(socket), call })))
            }
            _ => None,
        };
        *kept = asked;
        STATE.store(if asked.is_some() { 2 } else { 1 }, Ordering::Release);
        asked
    }

    /// Starts a frame in `frame`: room for its length.
    fn begin(frame: &mut Vec<u8>) {
        frame.clear();
        frame.extend_from_slice(&[0; 4]);
    }

    /// Sends the frame begun in `frame` to `out`, in one write.
    fn send(out: &mut impl Write, frame: &mut [u8]) -> io::Result<()> {
        let length = (frame.len() - 4) as u32;
        frame[..4].copy_from_slice(&length.to_le_bytes());
        out.write_all(frame)
    }

    /// A frame from `from`, into `frame`.
    fn read_frame(from: &mut impl Read, frame: &mut Vec<u8>) -> io::Result<()> {
        let mut length = [0u8; 4];
        from.read_exact(&mut length)?;
        let length = u32::from_le_bytes(length) as usize;
        if length > LARGEST_FRAME {
            return Err(io::Error::new(io::ErrorKind::InvalidData, "a frame longer than a reply can be"));
        }
        frame.clear();
        frame.resize(length, 0);
        from.read_exact(frame)
    }

    /// The framing's numbers, little-endian, and byte strings after their
    /// length.
    fn put_u32(out: &mut Vec<u8>, x: u32) {
        out.extend_from_slice(&x.to_le_bytes());
    }
    fn put_u64(out: &mut Vec<u8>, x: u64) {
        out.extend_from_slice(&x.to_le_bytes());
    }
    fn put_bytes(out: &mut Vec<u8>, bytes: &[u8]) {
        put_u64(out, bytes.len() as u64);
        out.extend_from_slice(bytes);
    }

    /// A reader of a frame: `None` when it ends too early or holds what no
    /// encoding gives.
    pub(super) struct Fields<'a> {
        rest: &'a [u8],
    }

    impl<'a> Fields<'a> {
        pub(super) fn new(frame: &'a [u8]) -> Self {
            Fields { rest: frame }
        }
        fn take(&mut self, n: usize) -> Option<&'a [u8]> {
            if self.rest.len() < n {
                return None;
            }
            let (taken, rest) = self.rest.split_at(n);
            self.rest = rest;
            Some(taken)
        }
        fn u8(&mut self) -> Option<u8> {
            self.take(1).map(|b| b[0])
        }
        fn u32(&mut self) -> Option<u32> {
            self.take(4).map(|b| u32::from_le_bytes([b[0], b[1], b[2], b[3]]))
        }
        fn u64(&mut self) -> Option<u64> {
            let mut word = [0u8; 8];
            word.copy_from_slice(self.take(8)?);
            Some(u64::from_le_bytes(word))
        }
        fn usize(&mut self) -> Option<usize> {
            usize::try_from(self.u64()?).ok()
        }
        fn u128(&mut self) -> Option<u128> {
            let low = self.u64()?;
            Some(u128::from(low) | u128::from(self.u64()?) << 64)
        }
        fn bytes(&mut self) -> Option<&'a [u8]> {
            let n = self.usize()?;
            self.take(n)
        }
        fn rest(&mut self) -> &'a [u8] {
            std::mem::take(&mut self.rest)
        }
    }

    pub(super) fn put_error(out: &mut Vec<u8>, e: Error) {
        out.push(match e {
            Error::NotEnoughData => 0,
            Error::EmptyChoice => 1,
            Error::IncorrectFormat => 2,
            Error::TooDeep => 3,
            Error::Rejected => 4,
        });
    }

    pub(super) fn error(fields: &mut Fields<'_>) -> Option<Error> {
        Some(match fields.u8()? {
            0 => Error::NotEnoughData,
            1 => Error::EmptyChoice,
            2 => Error::IncorrectFormat,
            3 => Error::TooDeep,
            4 => Error::Rejected,
            _ => return None,
        })
    }

    pub(super) fn put_outcome(out: &mut Vec<u8>, outcome: &Outcome) {
        match outcome {
            Outcome::Pass => out.push(0),
            Outcome::Reject(e) => {
                out.push(1);
                put_error(out, *e);
            }
            Outcome::Fail(message) => {
                out.push(2);
                put_bytes(out, message.as_bytes());
            }
        }
    }

    pub(super) fn outcome(fields: &mut Fields<'_>) -> Option<Outcome> {
        Some(match fields.u8()? {
            0 => Outcome::Pass,
            1 => Outcome::Reject(error(fields)?),
            2 => Outcome::Fail(String::from_utf8_lossy(fields.bytes()?).into_owned()),
            _ => return None,
        })
    }

    fn put_kind(out: &mut Vec<u8>, kind: Kind) {
        match kind {
            Kind::Int { signed } => out.extend_from_slice(&[0, u8::from(signed)]),
            Kind::Bool => out.push(1),
            Kind::Char => out.push(2),
            Kind::Float => out.push(3),
            Kind::Length { most } => {
                out.push(4);
                put_u64(out, most);
            }
            Kind::Range { width, base, signed } => {
                out.push(5);
                put_u64(out, width as u64);
                put_u64(out, (width >> 64) as u64);
                put_u64(out, base as u64);
                put_u64(out, (base >> 64) as u64);
                out.push(u8::from(signed));
            }
            Kind::Choice { count } => {
                out.push(6);
                put_u64(out, count);
            }
            Kind::Bytes => out.push(7),
            Kind::Raw => out.push(8),
        }
    }

    fn kind(fields: &mut Fields<'_>) -> Option<Kind> {
        Some(match fields.u8()? {
            0 => Kind::Int {
                signed: match fields.u8()? {
                    0 => false,
                    1 => true,
                    _ => return None,
                },
            },
            1 => Kind::Bool,
            2 => Kind::Char,
            3 => Kind::Float,
            4 => Kind::Length { most: fields.u64()? },
            5 => Kind::Range {
                width: fields.u128()?,
                base: fields.u128()?,
                signed: match fields.u8()? {
                    0 => false,
                    1 => true,
                    _ => return None,
                },
            },
            6 => Kind::Choice { count: fields.u64()? },
            7 => Kind::Bytes,
            8 => Kind::Raw,
            _ => return None,
        })
    }

    pub(super) fn put_record(out: &mut Vec<u8>, record: &Record) {
        put_u64(out, record.len as u64);
        put_u64(out, record.draws.len() as u64);
        for draw in &record.draws {
            put_u64(out, draw.start as u64);
            put_u64(out, draw.len as u64);
            put_kind(out, draw.kind);
            put_u64(out, draw.want as u64);
        }
        put_u64(out, record.events.len() as u64);
        for event in &record.events {
            put_u64(out, event.at as u64);
            out.push(match event.mark {
                Mark::Enter => 0,
                Mark::Leave => 1,
                Mark::Element => 2,
            });
            put_u32(out, event.depth);
        }
    }

    pub(super) fn record(fields: &mut Fields<'_>) -> Option<Record> {
        let len = fields.usize()?;
        let draws = fields.usize()?;
        // A draw takes 25 bytes at least: no count above what the frame
        // holds is believed.
        let mut record =
            Record { len, draws: Vec::with_capacity(draws.min(fields.rest.len() / 25)), events: Vec::new() };
        for _ in 0..draws {
            let (start, len) = (fields.usize()?, fields.usize()?);
            let kind = kind(fields)?;
            record.draws.push(Draw { start, len, kind, want: fields.usize()? });
        }
        let events = fields.usize()?;
        record.events.reserve(events.min(fields.rest.len() / 13));
        for _ in 0..events {
            let at = fields.usize()?;
            let mark = match fields.u8()? {
                0 => Mark::Enter,
                1 => Mark::Leave,
                2 => Mark::Element,
                _ => return None,
            };
            record.events.push(Event { at, mark, depth: fields.u32()? });
        }
        Some(record)
    }

    /// The child's side: the connection to the parent.
    pub(crate) struct Serving {
        stream: UnixStream,
        call: &'static str,
        /// The file that a generated case's bytes are made in.
        case: PathBuf,
    }

    impl Serving {
        /// Connects to the parent's socket; a child that cannot ends.
        pub(super) fn connect(asked: &'static Asked) -> Serving {
            match UnixStream::connect(&asked.socket) {
                Ok(stream) => Serving { stream, call: &asked.call, case: case_file(&asked.socket) },
                Err(e) => {
                    eprintln!("vantrel::check: fork mode: cannot connect to {}: {}", asked.socket.display(), e);
                    std::process::exit(1)
                }
            }
        }

        /// Serves the parent's requests on `property` until the parent
        /// closes the connection, then ends the process.
        pub(crate) fn serve(self, property: &Property<'_>) -> ! {
            let mut writer = &self.stream;
            let mut reader = BufReader::new(&self.stream);
            let (mut request, mut reply, mut shape) = (Vec::new(), Vec::new(), Vec::new());
            begin(&mut reply);
            reply.extend_from_slice(self.call.as_bytes());
            if send(&mut writer, &mut reply).is_err() {
                std::process::exit(0);
            }
            let mut case = CaseBuffer { path: self.case, mapping: None, spare: Vec::new() };
            loop {
                if read_frame(&mut reader, &mut request).is_err() {
                    std::process::exit(0);
                }
                begin(&mut reply);
                let (kind, rest) = match request.split_first() {
                    Some((kind, rest)) => (*kind, rest),
                    None => std::process::exit(1),
                };
                match kind {
                    b'O' => put_outcome(&mut reply, &property.outcome(rest)),
                    b'R' => {
                        let (outcome, record) = property.recorded(rest);
                        put_outcome(&mut reply, &outcome);
                        put_record(&mut reply, &record);
                    }
                    b'G' => {
                        let mut fields = Fields::new(rest);
                        let (len, state) = match (fields.usize(), fields.u64()) {
                            (Some(len), Some(state)) if len <= LARGEST_INPUT => (len, state),
                            _ => std::process::exit(1),
                        };
                        shape.resize(len, 0);
                        let out = case.take(len);
                        let outcome = property.generated(&shape[..len], out, Rng::new(state));
                        put_outcome(&mut reply, &outcome);
                        reply.extend_from_slice(out);
                    }
                    b'D' => match panics::catch(|| property.describe(rest)) {
                        Ok(text) => reply.extend_from_slice(text.as_bytes()),
                        Err(message) => reply.extend_from_slice(format!("(its Debug {})", message).as_bytes()),
                    },
                    b'B' => match property.build {
                        Some(build) => {
                            reply.push(1);
                            put_record(&mut reply, &record::recorded(rest, || build(rest, true)).1);
                        }
                        None => reply.push(0),
                    },
                    _ => std::process::exit(1),
                }
                if send(&mut writer, &mut reply).is_err() {
                    std::process::exit(0);
                }
            }
        }
    }

    /// The file, beside the socket, that a child makes a generated case's
    /// bytes in.
    fn case_file(socket: &Path) -> PathBuf {
        socket.with_file_name("case")
    }

    /// The buffer of a generated case in the child: the start of the case
    /// file, mapped, so that the bytes made before a crash are in the file
    /// for the parent; a plain buffer where no mapping can be made.
    struct CaseBuffer {
        path: PathBuf,
        mapping: Option<os::Mapping>,
        spare: Vec<u8>,
    }

    impl CaseBuffer {
        /// `len` zero bytes.
        fn take(&mut self, len: usize) -> &mut [u8] {
            if self.mapping.as_mut().map_or(true, |mapping| mapping.bytes().len() < len) {
                self.mapping = None;
                // The file grows; what it held is zeroed as it is taken.
                let file = fs::OpenOptions::new().read(true).write(true).create(true).truncate(false).open(&self.path);
                self.mapping = file.ok().and_then(|file| os::Mapping::new(&file, len.max(4096).next_power_of_two()));
            }
            let out = match &mut self.mapping {
                Some(mapping) => &mut mapping.bytes()[..len],
                None => {
                    self.spare.resize(len, 0);
                    &mut self.spare[..len]
                }
            };
            out.iter_mut().for_each(|b| *b = 0);
            out
        }
    }

    /// The parent's side: the property in child processes.
    pub(crate) struct Forked {
        parent: RefCell<Parent>,
    }

    struct Parent {
        /// The folder of the socket and the case file, this run's own.
        dir: PathBuf,
        listener: UnixListener,
        test: String,
        call: String,
        timeout: Option<Duration>,
        /// The child that serves now; none after a crash, until the next
        /// request starts another.
        child: Option<Served>,
        request: Vec<u8>,
        reply: Vec<u8>,
    }

    /// A child process and its connection.
    struct Served {
        process: Child,
        reader: BufReader<UnixStream>,
        writer: UnixStream,
        errors: Arc<Tail>,
    }

    /// The last bytes of a child's standard error, as a thread of the
    /// parent reads them, and whether it has read them all.
    struct Tail {
        state: Mutex<(Vec<u8>, bool)>,
        ended: Condvar,
    }

    impl Forked {
        /// The folder, the socket and the first child of a run in fork mode
        /// of the call `call` of the test `test`.
        pub(super) fn start(check: &Check, test: &str, call: String) -> Result<Forked, String> {
            let dir = private_folder().map_err(|e| format!("cannot make a folder for the socket: {}", e))?;
            let listener = match UnixListener::bind(dir.join("socket")).and_then(|l| {
                l.set_nonblocking(true)?;
                Ok(l)
            }) {
                Ok(listener) => listener,
                Err(e) => {
                    let _ = fs::remove_dir_all(&dir);
                    return Err(format!("cannot listen at {}: {}", dir.join("socket").display(), e));
                }
            };
            let timeout = Some(check.timeout).filter(|t| !t.is_zero());
            let mut parent = Parent {
                dir,
                listener,
                test: test.to_string(),
                call,
                timeout,
                child: None,
                request: Vec::new(),
                reply: Vec::new(),
            };
            parent.child = Some(parent.spawn()?);
            Ok(Forked { parent: RefCell::new(parent) })
        }

        pub(crate) fn outcome(&self, bytes: &[u8]) -> Outcome {
            let mut parent = self.parent.borrow_mut();
            match parent.ask(b'O', &[], bytes, outcome) {
                Ok(outcome) => outcome,
                Err(message) => Outcome::Fail(message),
            }
        }

        pub(crate) fn recorded(&self, bytes: &[u8]) -> (Outcome, Record) {
            let mut parent = self.parent.borrow_mut();
            let read = |fields: &mut Fields<'_>| Some((outcome(fields)?, record(fields)?));
            match parent.ask(b'R', &[], bytes, read) {
                Ok(recorded) => recorded,
                Err(message) => {
                    // The record went with the child: the reads of the
                    // value alone, from another child, are what the
                    // shrinker needs of them (a property of the source,
                    // which reads as it runs, has none).
                    let read = |fields: &mut Fields<'_>| match fields.u8()? {
                        1 => record(fields).map(Some),
                        _ => Some(None),
                    };
                    let record = parent.ask(b'B', &[], bytes, read).ok().flatten();
                    (Outcome::Fail(message), record.unwrap_or(Record { len: bytes.len(), ..Record::default() }))
                }
            }
        }

        pub(crate) fn generated(&self, out: &mut [u8], rng: Rng) -> Outcome {
            let mut parent = self.parent.borrow_mut();
            let mut head = [0u8; 16];
            head[..8].copy_from_slice(&(out.len() as u64).to_le_bytes());
            head[8..].copy_from_slice(&rng.state().to_le_bytes());
            let read = |fields: &mut Fields<'_>| {
                let outcome = outcome(fields)?;
                let bytes = fields.rest();
                if bytes.len() != out.len() {
                    return None;
                }
                out.copy_from_slice(bytes);
                Some(outcome)
            };
            match parent.ask(b'G', &head, &[], read) {
                Ok(outcome) => outcome,
                Err(message) => {
                    // The bytes made before the child stopped are in the
                    // case file; those it never made are zero, as here.
                    let made = fs::read(case_file(&parent.dir.join("socket"))).unwrap_or_default();
                    let made = &made[..made.len().min(out.len())];
                    out[..made.len()].copy_from_slice(made);
                    out[made.len()..].iter_mut().for_each(|b| *b = 0);
                    Outcome::Fail(message)
                }
            }
        }

        pub(crate) fn describe(&self, bytes: &[u8]) -> String {
            let mut parent = self.parent.borrow_mut();
            match parent.ask(b'D', &[], bytes, |fields| Some(fields.rest().to_vec())) {
                Ok(text) => String::from_utf8_lossy(&text).into_owned(),
                Err(message) => format!("(its Debug {})", message),
            }
        }
    }

    impl Parent {
        /// Sends the request `kind` with `head` and `bytes` to the child (a
        /// new one when there is none) and reads its reply with `read`; the
        /// failure's message when the child crashes, runs past the time
        /// limit or sends a reply that `read` cannot read.
        fn ask<R>(
            &mut self,
            kind: u8,
            head: &[u8],
            bytes: &[u8],
            read: impl FnOnce(&mut Fields<'_>) -> Option<R>,
        ) -> Result<R, String> {
            if self.child.is_none() {
                match self.spawn() {
                    Ok(child) => self.child = Some(child),
                    Err(why) => panic!("vantrel::check: fork mode: cannot start a new child process: {}", why),
                }
            }
            let child = self.child.as_mut().expect("a child serves");
            begin(&mut self.request);
            self.request.push(kind);
            self.request.extend_from_slice(head);
            self.request.extend_from_slice(bytes);
            let sent = send(&mut child.writer, &mut self.request)
                .and_then(|()| read_frame(&mut child.reader, &mut self.reply));
            let error = match sent {
                Ok(()) => {
                    let mut fields = Fields::new(&self.reply);
                    match read(&mut fields) {
                        Some(value) if fields.rest.is_empty() => return Ok(value),
                        _ => io::Error::new(io::ErrorKind::InvalidData, "a reply that the runner cannot read"),
                    }
                }
                Err(e) => e,
            };
            let doing = match kind {
                b'D' => "while it printed the value",
                b'B' => "while it built the value",
                _ => "while the property ran",
            };
            let child = self.child.take().expect("a child serves");
            Err(child.end(error, self.timeout, doing))
        }

        /// Starts a child on this test and waits for it to connect.
        fn spawn(&mut self) -> Result<Served, String> {
            let exe = std::env::current_exe().map_err(|e| format!("cannot find this test binary: {}", e))?;
            let mut command = Command::new(exe);
            command
                .args(["--exact", &self.test, "--include-ignored", "--test-threads=1", "--nocapture"])
                .env(SOCKET, self.dir.join("socket"))
                .env(CALL, &self.call)
                .env(PARENT, std::process::id().to_string())
                .stdin(Stdio::null())
                .stdout(Stdio::null())
                .stderr(Stdio::piped());
            // SAFETY: between fork and exec the closure makes one system
            // call, which allocates nothing and takes no lock.
            unsafe {
                command.pre_exec(os::end_with_parent);
            }
            let mut process = command.spawn().map_err(|e| format!("cannot start this test binary again: {}", e))?;
            let errors = Arc::new(Tail { state: Mutex::new((Vec::new(), false)), ended: Condvar::new() });
            if let Some(mut stderr) = process.stderr.take() {
                let tail = Arc::clone(&errors);
                let drain = move || {
                    let mut buffer = [0u8; 4096];
                    loop {
                        match stderr.read(&mut buffer) {
                            Ok(0) => break,
                            Ok(n) => {
                                let mut state = tail.state.lock().unwrap_or_else(|poisoned| poisoned.into_inner());
                                state.0.extend_from_slice(&buffer[..n]);
                                if state.0.len() > 2 * TAIL_BYTES {
                                    let cut = state.0.len() - TAIL_BYTES;
                                    state.0.drain(..cut);
                                }
                            }
                            Err(e) if e.kind() == io::ErrorKind::Interrupted => {}
                            Err(_) => break,
                        }
                    }
                    tail.state.lock().unwrap_or_else(|poisoned| poisoned.into_inner()).1 = true;
                    tail.ended.notify_all();
                };
                if std::thread::Builder::new().name("vantrel-fork-stderr".to_string()).spawn(drain).is_err() {
                    errors.state.lock().unwrap_or_else(|poisoned| poisoned.into_inner()).1 = true;
                }
            } else {
                errors.state.lock().unwrap_or_else(|poisoned| poisoned.into_inner()).1 = true;
            }
            let start = Instant::now();
            let mut pause = Duration::from_micros(50);
            let stream = loop {
                match self.listener.accept() {
                    Ok((stream, _)) => break stream,
                    Err(e) if e.kind() == io::ErrorKind::WouldBlock || e.kind() == io::ErrorKind::Interrupted => {}
                    Err(e) => {
                        return Err(failed_start(process, &errors, format!("cannot accept its connection: {}", e)))
                    }
                }
                if let Ok(Some(status)) = process.try_wait() {
                    let why = format!(
                        "{} before it reached this check call (a child runs the test again up to the call: the \
                         code before it, an earlier check call included, runs in the child too)",
                        ended(status).replacen("the process", "the child process", 1)
                    );
                    return Err(with_tail(why, &errors));
                }
                if start.elapsed() >= CONNECT_LIMIT {
                    let why = format!("the child process did not reach this check call within {}", text(CONNECT_LIMIT));
                    return Err(failed_start(process, &errors, why));
                }
                std::thread::sleep(pause);
                pause = (pause * 2).min(Duration::from_millis(5));
            };
            let set_up = stream
                .set_nonblocking(false)
                .and_then(|()| stream.set_read_timeout(Some(CONNECT_LIMIT)))
                .and_then(|()| stream.try_clone());
            let writer = match set_up {
                Ok(writer) => writer,
                Err(e) => return Err(failed_start(process, &errors, format!("cannot use its connection: {}", e))),
            };
            let mut reader = BufReader::new(stream);
            let mut hello = Vec::new();
            match read_frame(&mut reader, &mut hello) {
                Ok(()) if hello == self.call.as_bytes() => {}
                _ => return Err(failed_start(process, &errors, "the child process serves another call".to_string())),
            }
            let timeouts =
                reader.get_ref().set_read_timeout(self.timeout).and_then(|()| writer.set_write_timeout(self.timeout));
            if let Err(e) = timeouts {
                return Err(failed_start(process, &errors, format!("cannot set its time limit: {}", e)));
            }
            Ok(Served { process, reader, writer, errors })
        }
    }

    impl Drop for Parent {
        fn drop(&mut self) {
            if let Some(child) = self.child.take() {
                // The end of the connection ends the child.
                let Served { mut process, reader, writer, .. } = child;
                drop((reader, writer));
                if wait_within(&mut process, END_GRACE).is_none() {
                    let _ = process.kill();
                    let _ = process.wait();
                }
            }
            let _ = fs::remove_dir_all(&self.dir);
        }
    }

    impl Served {
        /// Ends the child after `error` on its connection: killed at once
        /// after a time-out, else waited for (its connection ends as it
        /// exits) and killed only if it stays; the failure's message, with
        /// `doing` for what it did when its process exited.
        fn end(self, error: io::Error, timeout: Option<Duration>, doing: &str) -> String {
            let Served { mut process, reader, writer, errors } = self;
            let timed_out = matches!(error.kind(), io::ErrorKind::WouldBlock | io::ErrorKind::TimedOut);
            drop((reader, writer));
            if let (true, Some(timeout)) = (timed_out, timeout) {
                let _ = process.kill();
                let _ = process.wait();
                return with_tail(format!("did not return within {}", text(timeout)), &errors);
            }
            let status = match wait_within(&mut process, END_GRACE) {
                Some(status) => Ok(status),
                None => {
                    let _ = process.kill();
                    process.wait()
                }
            };
            let what = match status {
                Ok(status) if status.code().is_some() => format!("{} {}", ended(status), doing),
                Ok(status) => ended(status),
                Err(e) => format!("the process could not be waited for ({})", e),
            };
            let what = match error.kind() {
                io::ErrorKind::InvalidData => {
                    format!("crashed: the process sent {}, and {}", error, what)
                }
                _ => format!("crashed: {}", what),
            };
            with_tail(what, &errors)
        }
    }

    /// How a child's process ended, in words.
    fn ended(status: ExitStatus) -> String {
        match (status.signal(), status.code()) {
            (Some(signal), _) => match signal_name(signal) {
                Some(name) => format!("the process was killed by signal {} ({})", signal, name),
                None => format!("the process was killed by signal {}", signal),
            },
            (None, Some(code)) => format!("the process exited with status {}", code),
            (None, None) => format!("the process ended ({})", status),
        }
    }

    fn signal_name(signal: i32) -> Option<&'static str> {
        let linux = cfg!(any(target_os = "linux", target_os = "android"));
        Some(match signal {
            1 => "SIGHUP",
            2 => "SIGINT",
            3 => "SIGQUIT",
            4 => "SIGILL",
            5 => "SIGTRAP",
            6 => "SIGABRT",
            7 if linux => "SIGBUS",
            8 => "SIGFPE",
            9 => "SIGKILL",
            10 if !linux => "SIGBUS",
            11 => "SIGSEGV",
            12 if !linux => "SIGSYS",
            13 => "SIGPIPE",
            14 => "SIGALRM",
            15 => "SIGTERM",
            31 if linux => "SIGSYS",
            _ => return None,
        })
    }

    /// `500 ms`, `10 s`.
    fn text(limit: Duration) -> String {
        if limit.subsec_nanos() % 1_000_000 != 0 {
            format!("{:?}", limit)
        } else if limit.as_millis() % 1000 == 0 {
            format!("{} s", limit.as_secs())
        } else {
            format!("{} ms", limit.as_millis())
        }
    }

    /// A child that could not start serving, ended; `why`, with what it
    /// wrote last.
    fn failed_start(mut process: Child, errors: &Tail, why: String) -> String {
        let _ = process.kill();
        let _ = process.wait();
        with_tail(why, errors)
    }

    /// `what`, then the last lines of the child's standard error, if it
    /// wrote any.
    fn with_tail(what: String, errors: &Tail) -> String {
        let bytes = tail(errors);
        let text = String::from_utf8_lossy(&bytes);
        let lines: Vec<&str> = text.lines().map(str::trim_end).filter(|line| !line.is_empty()).collect();
        if lines.is_empty() {
            return what;
        }
        let mut message = format!("{}; its standard error ended with:", what);
        for line in &lines[lines.len().saturating_sub(TAIL_LINES)..] {
            let line: String = line.chars().take(300).collect();
            message.push_str("\n    ");
            message.push_str(&line);
        }
        message
    }

    /// The last bytes of a child's standard error, once the thread that
    /// reads them has read all that the ended child wrote (or a moment has
    /// passed: a process the child started may hold the pipe open).
    fn tail(errors: &Tail) -> Vec<u8> {
        let deadline = Instant::now() + Duration::from_millis(500);
        let mut state = errors.state.lock().unwrap_or_else(|poisoned| poisoned.into_inner());
        while !state.1 {
            let left = match deadline.checked_duration_since(Instant::now()) {
                Some(left) if !left.is_zero() => left,
                _ => break,
            };
            state = match errors.ended.wait_timeout(state, left) {
                Ok((state, _)) => state,
                Err(poisoned) => poisoned.into_inner().0,
            };
        }
        let from = state.0.len().saturating_sub(TAIL_BYTES);
        state.0[from..].to_vec()
    }

    /// The child's exit status, if it ends within `limit`.
    fn wait_within(process: &mut Child, limit: Duration) -> Option<ExitStatus> {
        let start = Instant::now();
        let mut pause = Duration::from_micros(50);
        loop {
            match process.try_wait() {
                Ok(Some(status)) => return Some(status),
                Ok(None) if start.elapsed() < limit => std::thread::sleep(pause),
                _ => return None,
            }
            pause = (pause * 2).min(Duration::from_millis(10));
        }
    }

    /// A new folder in the temporary folder that only this user may enter.
    fn private_folder() -> io::Result<PathBuf> {
        let mut last = None;
        for _ in 0..16 {
            let name = format!("vantrel-fork-{}-{:016x}", std::process::id(), generate::fresh_seed());
            let dir = std::env::temp_dir().join(name);
            match fs::DirBuilder::new().mode(0o700).create(&dir) {
                Ok(()) => return Ok(dir),
                Err(e) if e.kind() == io::ErrorKind::AlreadyExists => last = Some(e),
                Err(e) => return Err(e),
            }
        }
        Err(last.unwrap_or_else(|| io::Error::new(io::ErrorKind::AlreadyExists, "no free name")))
    }
}

#[cfg(not(unix))]
mod unix {
    use super::super::generate::Rng;
    use super::super::record::Record;
    use super::super::run::{Outcome, Property};

    /// Not made where there is no fork mode.
    pub(crate) enum Forked {}

    impl Forked {
        pub(crate) fn outcome(&self, _: &[u8]) -> Outcome {
            match *self {}
        }
        pub(crate) fn recorded(&self, _: &[u8]) -> (Outcome, Record) {
            match *self {}
        }
        pub(crate) fn generated(&self, _: &mut [u8], _: Rng) -> Outcome {
            match *self {}
        }
        pub(crate) fn describe(&self, _: &[u8]) -> String {
            match *self {}
        }
    }

    pub(crate) enum Serving {}

    impl Serving {
        pub(crate) fn serve(self, _: &Property<'_>) -> ! {
            match self {}
        }
    }
}

#[cfg(all(test, unix))]
mod tests {
    use super::unix::*;
    use crate::check::record::{Draw, Event, Mark, Record};
    use crate::check::run::Outcome;
    use crate::unstructured::Read;
    use crate::Error;

    /// Every kind of read, mark, error and outcome comes back as it went,
    /// and a frame cut short, or with a kind no encoding gives, is no value.
    #[test]
    fn the_framing_gives_back_what_it_was_given() {
        let kinds = [
            Read::Int { signed: false },
            Read::Int { signed: true },
            Read::Bool,
            Read::Char,
            Read::Float,
            Read::Length { most: u64::MAX },
            Read::Range { width: u128::MAX - 5, base: u128::MAX - 9, signed: true },
            Read::Choice { count: 7 },
            Read::Bytes,
            Read::Raw,
        ];
        let record = Record {
            draws: kinds.iter().enumerate().map(|(i, &kind)| Draw { start: i, len: 2 * i + 1, kind, want: 3 * i + 2 }).collect(),
            events: [Mark::Enter, Mark::Element, Mark::Leave]
                .iter()
                .enumerate()
                .map(|(i, &mark)| Event { at: 3 * i, mark, depth: u32::MAX - i as u32 })
                .collect(),
            len: 1 << 40,
        };
        let mut out = Vec::new();
        put_record(&mut out, &record);
        let back = record_of(&out).expect("a record");
        assert_eq!(format!("{:?}", back), format!("{:?}", record));
        for cut in 0..out.len() {
            assert!(record_of(&out[..cut]).is_none(), "a record cut at {} of {} bytes", cut, out.len());
        }
        // The length and the count of draws, then the first draw's start
        // and length: its kind at 32, an integer's sign at 33.
        for (at, byte) in [(32, 99), (33, 2)] {
            let mut bad = out.clone();
            bad[at] = byte;
            assert!(record_of(&bad).is_none(), "{} at {}", byte, at);
        }
        let mark_at = out.len() - 5;
        let mut bad = out.clone();
        bad[mark_at] = 3;
        assert!(record_of(&bad).is_none(), "a mark of no kind");

        let outcomes = [
            Outcome::Pass,
            Outcome::Reject(Error::NotEnoughData),
            Outcome::Reject(Error::EmptyChoice),
            Outcome::Reject(Error::IncorrectFormat),
            Outcome::Reject(Error::TooDeep),
            Outcome::Reject(Error::Rejected),
            Outcome::Fail("panicked at a.rs:1:2: é\nsecond line".to_string()),
        ];
        for sent in &outcomes {
            let mut out = Vec::new();
            put_outcome(&mut out, sent);
            let mut fields = Fields::new(&out);
            let back = outcome(&mut fields).expect("an outcome");
            assert_eq!(show(&back), show(sent));
            assert!(outcome(&mut Fields::new(&out[..out.len() - 1])).is_none());
        }
        assert!(outcome(&mut Fields::new(&[3])).is_none());
        assert!(outcome(&mut Fields::new(&[1, 5])).is_none());
    }

    #[test]
    fn the_environment_turns_fork_mode_on_and_off_and_sets_its_time_limit() {
        use crate::check::Check;
        use std::time::Duration;
        let with = |pairs: &[(&str, &str)], check: Check| {
            let pairs: Vec<(String, String)> = pairs.iter().map(|(k, v)| (k.to_string(), v.to_string())).collect();
            check.with_env(&move |name: &str| pairs.iter().find(|(k, _)| k == name).map(|(_, v)| v.clone()))
        };
        let defaults = Check::new();
        assert_eq!((defaults.fork, defaults.timeout), (false, Duration::from_secs(10)));
        for (text, on) in [("1", true), ("on", true), (" yes ", true), ("true", true), ("0", false), ("off", false)] {
            let set = with(&[("VANTREL_FORK", text)], Check::new().fork(!on)).unwrap();
            assert_eq!(set.fork, on, "VANTREL_FORK={:?}", text);
            let set = with(&[("VANTREL_FORK", text)], Check::new().fork(on)).unwrap();
            assert_eq!(set.fork, on, "VANTREL_FORK={:?}", text);
        }
        let set = with(&[("VANTREL_TIMEOUT_MS", "250")], Check::new().timeout(Duration::from_secs(1))).unwrap();
        assert_eq!(set.timeout, Duration::from_millis(250));
        assert_eq!(with(&[("VANTREL_TIMEOUT_MS", "0")], Check::new()).unwrap().timeout, Duration::ZERO);
        assert_eq!(
            with(&[("VANTREL_FORK", "maybe")], Check::new()).unwrap_err(),
            "VANTREL_FORK=\"maybe\" is neither on nor off"
        );
        assert_eq!(
            with(&[("VANTREL_TIMEOUT_MS", "1s")], Check::new()).unwrap_err(),
            "VANTREL_TIMEOUT_MS=\"1s\" is not a number"
        );
    }

    fn show(outcome: &Outcome) -> String {
        match outcome {
            Outcome::Pass => "pass".to_string(),
            Outcome::Reject(e) => format!("reject {:?}", e),
            Outcome::Fail(message) => format!("fail {}", message),
        }
    }

    fn record_of(bytes: &[u8]) -> Option<Record> {
        record(&mut Fields::new(bytes))
    }
}

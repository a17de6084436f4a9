//! What fork mode costs a case: `vantrel::check` on a small struct, in this
//! process and in fork mode, each in a test of its own (fork mode runs the
//! test again in its child, up to its `check` call). `run.sh` runs the two
//! in turns and takes the medians.
//!
//! Each prints one line, `result MODE SECONDS-A-CASE [START-SECONDS]`:
//! in this process, the time of `CASES` cases over their number; in fork
//! mode, the time a case takes on top of a run of one case, from a run of
//! a hundredth of `CASES`, and the time of the run of one case (which
//! includes starting the child). A third, `round_trip`, times the least a
//! request to a child process can take: 16 bytes sent over a Unix socket
//! and sent back.

use std::hint::black_box;
use std::io::{Read, Write};
use std::os::unix::net::{UnixListener, UnixStream};
use std::process::Command;
use std::time::{Duration, Instant};

use vantrel::check::Check;
use vantrel::Vantrel;

#[derive(Debug, Vantrel)]
struct Span {
    start: u16,
    len: u8,
}

fn property(span: Span) {
    black_box(u32::from(span.start) + u32::from(span.len));
}

fn cases(default: u64) -> u64 {
    std::env::var("CASES").ok().and_then(|n| n.parse().ok()).unwrap_or(default)
}

/// The time of a run of `cases` cases that pass, failures not saved.
fn timed(check: Check, cases: u64) -> Duration {
    let start = Instant::now();
    let stats = check
        .seed(1)
        .cases(cases)
        .budget(Duration::from_secs(3600))
        .sizes(0..=3)
        .regressions(false)
        .try_run(property)
        .expect("the property holds");
    assert_eq!(stats.passed, cases);
    start.elapsed()
}

#[test]
#[ignore = "a benchmark: bench/fork/run.sh"]
fn in_process() {
    let cases = cases(2_000_000);
    let took = timed(Check::new().fork(false), cases);
    println!("result in-process {:e}", took.as_secs_f64() / cases as f64);
}

#[test]
#[ignore = "a benchmark: bench/fork/run.sh"]
fn forked() {
    let cases = cases(2_000_000) / 100;
    let one = timed(Check::new().fork(true), 1);
    let many = timed(Check::new().fork(true), cases);
    let each = (many.as_secs_f64() - one.as_secs_f64()) / (cases - 1) as f64;
    println!("result forked {:e} {:e}", each, one.as_secs_f64());
}

#[test]
#[ignore = "a benchmark: bench/fork/run.sh"]
fn round_trip() {
    let mut message = [0u8; 16];
    if let Some(socket) = std::env::var_os("ROUND_TRIP_SOCKET") {
        // The child: sends back what it reads until the connection ends.
        let mut stream = UnixStream::connect(socket).unwrap();
        while stream.read_exact(&mut message).is_ok() {
            stream.write_all(&message).unwrap();
        }
        return;
    }
    let dir = std::env::temp_dir().join(format!("fork-bench-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let socket = dir.join("socket");
    let listener = UnixListener::bind(&socket).unwrap();
    let mut child = Command::new(std::env::current_exe().unwrap())
        .args(["--exact", "round_trip", "--ignored", "--nocapture"])
        .env("ROUND_TRIP_SOCKET", &socket)
        .stdout(std::process::Stdio::null())
        .spawn()
        .unwrap();
    let (mut stream, _) = listener.accept().unwrap();
    let trips = cases(2_000_000) / 100;
    let mut once = || {
        stream.write_all(&message).unwrap();
        stream.read_exact(&mut message).unwrap();
    };
    (0..1000).for_each(|_| once());
    let start = Instant::now();
    (0..trips).for_each(|_| once());
    let each = start.elapsed().as_secs_f64() / trips as f64;
    drop(stream);
    child.wait().unwrap();
    std::fs::remove_dir_all(&dir).unwrap();
    println!("result round-trip {:e}", each);
}

//! Tells the crate which of the newer standard types its compiler has, so
//! that the crate builds on rustc 1.63 and implements them where they exist:
//! `cfg(vantrel_once_cell)` from 1.70 (`std::cell::OnceCell`) and
//! `cfg(vantrel_saturating)` from 1.74 (`std::num::Saturating`); and
//! `cfg(vantrel_diagnostic_hints)` from 1.78, whose compiler reads the
//! `#[diagnostic::...]` attributes that add notes to its errors; and it
//! declares `cfg(fuzzing)`, which fuzz builds set. The version
//! is read from `$RUSTC --version`; a compiler whose version cannot be read
//! is taken as 1.63. Prints nothing else.

use std::env;
use std::ffi::OsString;
use std::process::Command;

/// Each cfg and the minor version of Rust 1 from which the standard library has the type.
const NEWER_TYPES: [(&str, u32); 2] = [("vantrel_once_cell", 70), ("vantrel_saturating", 74)];

/// The cfg of the `diagnostic` attribute namespace, and the minor version that has it.
const DIAGNOSTIC_HINTS: (&str, u32) = ("vantrel_diagnostic_hints", 78);

/// The first minor version whose cargo checks the names of cfgs.
const CHECKED_CFGS_SINCE: u32 = 80;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC");
    let minor = rustc_minor_version().unwrap_or(63);
    for (cfg, since) in NEWER_TYPES.into_iter().chain([DIAGNOSTIC_HINTS]) {
        if minor >= CHECKED_CFGS_SINCE {
            println!("cargo:rustc-check-cfg=cfg({})", cfg);
        }
        if minor >= since {
            println!("cargo:rustc-cfg={}", cfg);
        }
    }
    if minor >= CHECKED_CFGS_SINCE {
        println!("cargo:rustc-check-cfg=cfg(fuzzing)");
        println!("cargo:rustc-check-cfg=cfg(vantrel_mutator)");
    }
}

/// `N` of the compiler's version `1.N.P`, from `rustc 1.N.P (...)`.
fn rustc_minor_version() -> Option<u32> {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let output = Command::new(rustc).arg("--version").output().ok()?;
    let text = String::from_utf8(output.stdout).ok()?;
    let version = text.split_whitespace().nth(1)?;
    let mut parts = version.split('.');
    if parts.next()? != "1" {
        return None;
    }
    parts.next()?.parse().ok()
}

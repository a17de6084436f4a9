//! Compiles the derive's C++ core and links it into this crate.
//!
//! The core's sources are part of this package, in `core/`. They are
//! compiled as a few unity translation units (each includes several of the
//! core's files), because reading the standard headers dominates the cost of
//! a small translation unit: one unit when the build has no spare jobs, up to
//! `MAX_UNITS` when cargo's jobserver has slots free right now, so that a
//! build on an idle machine finishes sooner and a busy one spends no extra
//! CPU. Where the jobserver cannot be read without waiting (it is read
//! through `/proc` on Linux), `NUM_JOBS` sets the number of units.
//!
//! Settings, as C and C++ build scripts commonly read them: the compiler is
//! `CXX_<target>`, `HOST_CXX` or `CXX`, otherwise the first of `c++`, `g++`
//! and `clang++` that compiles C++20; `CXXFLAGS_<target>`, `HOST_CXXFLAGS`
//! and `CXXFLAGS` are added to every compile, after this script's own flags;
//! `AR_<target>`, `HOST_AR` or `AR` names the archiver (default `ar`).
//! A compiler wrapper (a cache such as ccache or sccache, or a distributed
//! build) runs every compile: the first word of `CXX` when there is more
//! than one, otherwise `VANTREL_CXX_WRAPPER`, otherwise `RUSTC_WRAPPER` when
//! it names ccache or sccache (a wrapper of rustc that is neither is meant for
//! rustc alone, and is not used for C++).
//! `OPT_LEVEL` picks the optimisation: `-Og` for cargo's 0 and 1 (what each
//! level costs and gains is on the benchmarks page, bench/README.md), `-O2`
//! for 2 and 3, `-Os` for `s` and `z`. Debug information is not asked
//! for (add `-g` to `CXXFLAGS` to have it). Everything is written under
//! `OUT_DIR`.
//!
//! The script is part of every clean build of a crate that uses the derive,
//! and is compiled unoptimised there: it is written with plain loops over
//! few types, as each generic function of the standard library it uses
//! (a sort, an iterator adaptor, a closure passed to one) is compiled anew
//! into it.
//!
//! One module a job: `settings` (the environment), `sources` (what to
//! compile), `compiler` (which compiler, and the probe that it compiles
//! C++20), `units` (the unity units), `jobserver` (the parallel slots),
//! `compile` (the compiles side by side) and `archive` (the library).
//!
//! The same script builds the command-line tool's package, which carries
//! the tool's sources in `tools/` beside `core/`: there it compiles those
//! and the core's `tool_only/` too, and the tool's C++ `main` is the
//! program's entry. In the packages whose program is Rust
//! (`RUST_MAIN_PACKAGES`: `cargo vantrel`), that `main` is compiled under
//! another name, and `vantrel_expand_entry` calls it with C linkage.

mod archive;
mod compile;
mod compiler;
mod jobserver;
mod settings;
mod sources;
mod units;

use std::env;
use std::path::{Path, PathBuf};
use std::process;

use archive::archive;
use compile::compile_all;
use compiler::{cxx_runtime, find_compiler, WRAPPER_SETTINGS};
use jobserver::Slots;
use settings::setting_names;
use sources::discover;
use units::{write_units, MAX_UNITS};

pub(crate) const LIBRARY: &str = "vantrel_core";

fn main() {
    let target = env::var("TARGET").unwrap_or_default();
    for var in ["CXX", "CXXFLAGS", "AR"] {
        for name in setting_names(var, &target) {
            println!("cargo:rerun-if-env-changed={}", name);
        }
    }
    for var in WRAPPER_SETTINGS {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    println!("cargo:rerun-if-changed=build");

    let manifest = env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR");
    let core = Path::new(&manifest).join("core");
    let tool = Path::new(&manifest).join("tools");
    let tool = if tool.is_dir() { Some(tool) } else { None };
    let files = match discover(&core, tool.as_deref()) {
        Ok(files) if !files.sources.is_empty() => files,
        Ok(_) => fail(&format!("no C++ sources found in {}", core.display())),
        Err(e) => fail(&format!("cannot read the C++ core at {}: {}", core.display(), e)),
    };
    for path in files.watched.iter().chain(files.sources.iter()) {
        println!("cargo:rerun-if-changed={}", path.display());
    }

    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let compiler = find_compiler(&target, &out_dir);
    let mut slots = Slots::take(MAX_UNITS - 1);
    let units = write_units(&files.sources, 1 + slots.len(), &out_dir);
    let compiled = compile_all(&compiler, &core, &units, &mut slots);
    drop(slots);
    let objects = compiled.unwrap_or_else(|message| fail(&message));
    archive(&objects, &target, &out_dir);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    println!("cargo:rustc-link-lib={}", cxx_runtime(&compiler, &target));
}

/// Stops the build with a message that says what to do. Slots taken from
/// the jobserver must have been given back before.
pub(crate) fn fail(message: &str) -> ! {
    let package = env::var("CARGO_PKG_NAME").unwrap_or_else(|_| "vantrel_derive".to_owned());
    eprintln!("error: {}: {}", package, message);
    process::exit(1);
}

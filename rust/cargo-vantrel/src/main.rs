//! `cargo vantrel`: the fuzz targets of a crate that uses `vantrel`, and
//! what `#[derive(Vantrel)]` writes for its types (`cargo vantrel --help`).
//!
//! Installed once with `cargo install cargo-vantrel` (or `cargo install
//! --path rust/cargo-vantrel` from a checkout), cargo runs it as
//! `cargo-vantrel vantrel ARGS...` for `cargo vantrel ARGS...`; it can also
//! be run as `cargo-vantrel ARGS...`.
//!
//! `expand` is the C++ tool of `vantrel-expand`: the build script compiles
//! the derive's core and the tool's sources into this program, the tool's
//! `main` renamed, and [`expand`] calls it through `vantrel_expand_entry`.

use std::env;
use std::process;

mod expand;
mod fuzz;
mod manifest;

const USAGE: &str = "\
usage: cargo vantrel <command> [options]

The fuzz targets of a crate that uses vantrel, and what #[derive(Vantrel)]
writes for its types. Run from anywhere inside the crate.

Commands:
  fuzz init | add | list | build | run | cmin | tmin | replay | save
             the crate's libFuzzer targets, in fuzz/ beside its Cargo.toml
             (`cargo vantrel fuzz --help`)
  expand [--pretty] [--type NAME] [FILE...]
             prints what the derive writes for the types of the files, or of
             the whole crate (`cargo vantrel expand --help`)

  --help     print this text
  --version  print the version
";

/// The outcome of a command: its exit status, or an error message that
/// `main` prints (and exits 1 for).
pub type Outcome = Result<i32, String>;

fn main() {
    let mut args: Vec<String> = Vec::new();
    for arg in env::args_os().skip(1) {
        match arg.into_string() {
            Ok(arg) => args.push(arg),
            Err(arg) => {
                eprintln!("error: the argument {:?} is not UTF-8 text", arg);
                process::exit(2);
            }
        }
    }
    // Cargo runs `cargo-vantrel vantrel ARGS...` for `cargo vantrel ARGS...`.
    if args.first().map(String::as_str) == Some("vantrel") {
        args.remove(0);
    }
    let outcome = match args.first().map(String::as_str) {
        Some("fuzz") => fuzz::main(&args[1..]),
        Some("expand") => expand::main(&args[1..]),
        None | Some("--help") | Some("-h") | Some("help") => {
            print!("{}", USAGE);
            Ok(if args.is_empty() { 2 } else { 0 })
        }
        Some("--version") | Some("-V") => {
            println!("cargo-vantrel {}", env!("CARGO_PKG_VERSION"));
            Ok(0)
        }
        Some(other) => Err(format!("no command `{}`: the commands are fuzz and expand (cargo vantrel --help)", other)),
    };
    match outcome {
        Ok(status) => process::exit(status),
        Err(message) => {
            eprintln!("error: {}", message);
            process::exit(1);
        }
    }
}

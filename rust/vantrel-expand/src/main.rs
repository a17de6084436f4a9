//! `vantrel-expand`: prints what `#[derive(Vantrel)]` writes for the types
//! of a Rust source file (`vantrel-expand --help`).
//!
//! The program is the C++ tool itself: the build script compiles the
//! derive's core and the tool's sources, and the tool's own `main` is the
//! program's entry, so it behaves exactly as the tool built with CMake.
#![no_main]

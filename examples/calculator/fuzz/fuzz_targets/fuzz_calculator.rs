//! The calculator's property as a libFuzzer target: built and run by
//! `cargo vantrel fuzz run fuzz_calculator` from examples/calculator (or
//! `bash scripts/fuzz.sh run fuzz_calculator` there, without installing the
//! subcommand), and by scripts/fuzz-example.sh.
#![no_main]

vantrel::fuzz_target!(calculator::never_panics);

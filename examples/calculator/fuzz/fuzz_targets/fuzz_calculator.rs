//! The calculator's property as a libFuzzer target: built and run by
//! `bash scripts/fuzz.sh run fuzz_calculator` from examples/calculator (and
//! by scripts/fuzz-example.sh).
#![no_main]

vantrel::fuzz_target!(calculator::never_panics);

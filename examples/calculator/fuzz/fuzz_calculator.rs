//! The calculator's property as a libFuzzer target: built and run by
//! scripts/fuzz-example.sh.
#![no_main]

vantrel::fuzz_target!(calculator::never_panics);

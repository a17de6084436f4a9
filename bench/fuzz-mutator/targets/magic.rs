#![no_main]
use fuzz_mutator_bench::*;

vantrel::fuzz_target!(|x: Magic| magic_bug(x));

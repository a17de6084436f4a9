#![no_main]
use fuzz_mutator_bench::*;

vantrel::fuzz_target!(|x: Vec<Command>| model_bug(x));

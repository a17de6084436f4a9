#![no_main]
use fuzz_mutator_bench::*;

vantrel::fuzz_target!(|x: Vec<Request>| word_bug(x));

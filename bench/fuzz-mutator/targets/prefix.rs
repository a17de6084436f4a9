#![no_main]
vantrel::fuzz_target!(|x: Vec<u8>| fuzz_mutator_bench::prefix_bug(x));

#![no_main]
use fuzz_mutator_bench::*;

vantrel::fuzz_target!(|x: Vec<(u8, Outer)>| variant_bug(x));

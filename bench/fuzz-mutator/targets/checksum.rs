#![no_main]
use fuzz_mutator_bench::*;

vantrel::fuzz_target!(|x: Packet| checksum_bug(x));

#![no_main]
use fuzz_mutator_bench::*;

vantrel::fuzz_target!(|x: Expr| expr_bug(x));

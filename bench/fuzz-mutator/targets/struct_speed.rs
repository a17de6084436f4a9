#![no_main]
// The cost of the mutator on a small struct: a target that never fails.
vantrel::fuzz_target!(|x: fuzz_mutator_bench::Small| {
    std::hint::black_box(x);
});

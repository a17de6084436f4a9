#![no_main]
// The cost of the mutator on a Vec<u8>: a target that never fails.
vantrel::fuzz_target!(|x: Vec<u8>| {
    std::hint::black_box(x);
});

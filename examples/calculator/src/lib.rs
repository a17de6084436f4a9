//! A stack calculator with a planted bug, to show the property runner of
//! `vantrel` and its fuzz targets finding it.
//!
//! A program is a list of [`Op`]s, each derived from bytes. [`run`] should
//! return a [`Fault`] for every program it cannot run, and never panic; but
//! its `Swap` checks for one operand where it needs two, so a program that
//! swaps a stack of one value panics. Its smallest case is
//! `[Push(0), Swap]`:
//!
//! - `cargo test -p calculator -- --ignored` runs [`never_panics`] as a
//!   property test and prints the report of that case;
//! - `bash scripts/fuzz-example.sh` builds the same property as a libFuzzer
//!   target (`fuzz/fuzz_targets/fuzz_calculator.rs`, in the crate of its
//!   own that `fuzz/` holds), which finds the bug in seconds, and replays
//!   the fuzzer's inputs under `cargo test`;
//! - `cargo run -p calculator --bin calculator-input -- FILE` prints the
//!   program that an input file gives and runs it.

use vantrel::Vantrel;

/// One instruction.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Vantrel)]
pub enum Op {
    /// Pushes a number.
    Push(i16),
    /// Replaces the two top numbers with their sum.
    Add,
    /// Replaces the two top numbers with the lower minus the top one.
    Sub,
    /// Replaces the two top numbers with their product.
    Mul,
    /// Pushes a copy of the top number.
    Dup,
    /// Exchanges the two top numbers.
    Swap,
    /// Removes the top number.
    Drop,
}

/// Why a program cannot run.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Fault {
    /// The instruction at this index needs more numbers than the stack holds.
    Underflow(usize),
    /// The instruction at this index overflows a 64-bit number.
    Overflow(usize),
}

/// Runs `program` on an empty stack and returns the stack it leaves.
pub fn run(program: &[Op]) -> Result<Vec<i64>, Fault> {
    let mut stack: Vec<i64> = Vec::new();
    for (at, op) in program.iter().enumerate() {
        let needs = match op {
            Op::Push(_) => 0,
            Op::Dup | Op::Drop => 1,
            // The planted bug: swapping needs two numbers, not one.
            Op::Swap => 1,
            Op::Add | Op::Sub | Op::Mul => 2,
        };
        if stack.len() < needs {
            return Err(Fault::Underflow(at));
        }
        match *op {
            Op::Push(n) => stack.push(i64::from(n)),
            Op::Dup => stack.push(stack[stack.len() - 1]),
            Op::Drop => {
                stack.pop();
            }
            Op::Swap => {
                let top = stack.len() - 1;
                stack.swap(top, top - 1);
            }
            Op::Add | Op::Sub | Op::Mul => {
                let b = stack.pop().unwrap_or_default();
                let a = stack.pop().unwrap_or_default();
                let value = match op {
                    Op::Add => a.checked_add(b),
                    Op::Sub => a.checked_sub(b),
                    _ => a.checked_mul(b),
                };
                stack.push(value.ok_or(Fault::Overflow(at))?);
            }
        }
    }
    Ok(stack)
}

/// The property that the bug breaks: every program runs or faults, and
/// never panics.
pub fn never_panics(program: Vec<Op>) {
    let _ = run(&program);
}

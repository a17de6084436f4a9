//! A property as the entry of a libFuzzer target, and single fuzzer inputs
//! run through a property.

use std::fmt;
use std::path::Path;

use crate::{Result, Unstructured, Vantrel};

/// The bytes libFuzzer hands to its entry.
///
/// # Safety
///
/// `data` must point at `size` readable bytes that live through the call, or
/// `size` must be 0.
unsafe fn input<'a>(data: *const u8, size: usize) -> &'a [u8] {
    if size == 0 || data.is_null() {
        &[]
    } else {
        // SAFETY: the caller guarantees `size` readable bytes at `data`.
        std::slice::from_raw_parts(data, size)
    }
}

/// The body of the fuzzer entry that [`fuzz_target!`](crate::fuzz_target) defines: builds a
/// `T` from the input and runs `property` on it. An input that gives no
/// value is skipped, and so is one that the property rejects
/// ([`assume`](crate::assume)). When the property panics, the value is printed with
/// `{:?}` on stderr and the process aborts, which libFuzzer reports as a
/// crash and saves the input of; nothing unwinds into the fuzzer.
///
/// # Safety
///
/// `data` must point at `size` readable bytes that live through the call, or
/// `size` must be 0, as libFuzzer guarantees.
pub unsafe fn fuzz_entry<T, F>(data: *const u8, size: usize, property: F) -> i32
where
    T: for<'a> Vantrel<'a> + fmt::Debug,
    F: Fn(T),
{
    // SAFETY: passed on from the caller.
    let bytes = input(data, size);
    let outcome = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {
        if let Ok(value) = T::vantrel_take_rest(Unstructured::new(bytes)) {
            // An input that the property rejects is skipped.
            let _ = super::panics::skipping(|| property(value));
        }
    }));
    if outcome.is_err() {
        eprintln!("failing input: {}", super::typed_describe::<T>(bytes));
        std::process::abort();
    }
    0
}

/// [`fuzz_entry`] for a property of the byte source: an `Err` or a
/// rejection ([`assume`](crate::assume)) skips the input; a panic prints the
/// bytes and aborts.
///
/// # Safety
///
/// As for [`fuzz_entry`].
pub unsafe fn fuzz_entry_source<F>(data: *const u8, size: usize, property: F) -> i32
where
    F: for<'a, 'b> Fn(&'b mut Unstructured<'a>) -> Result<()>,
{
    // SAFETY: passed on from the caller.
    let bytes = input(data, size);
    let outcome = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {
        super::panics::skipping(|| property(&mut Unstructured::new(bytes)))
    }));
    if outcome.is_err() {
        eprintln!("failing input: {:?}", bytes);
        std::process::abort();
    }
    0
}

/// Runs the input file at `path` through `property`: prints the value it
/// gives with `{:?}` on stdout, then runs the property, whose panic goes
/// through (a rejection by [`assume`](crate::assume) is printed, and is no
/// panic). Panics when the file cannot be read or gives no value.
///
/// ```
/// let file = std::env::temp_dir().join(format!("vantrel-doc-input-{}", std::process::id()));
/// std::fs::write(&file, [0xe8, 0x03]).unwrap();
/// vantrel::check::run_file(&file, |x: u64| assert_eq!(x, 1000)); // prints 1000
/// # std::fs::remove_file(&file).unwrap();
/// ```
pub fn run_file<T, F>(path: impl AsRef<Path>, property: F)
where
    T: for<'a> Vantrel<'a> + fmt::Debug,
    F: Fn(T),
{
    let path = path.as_ref();
    let bytes = std::fs::read(path).unwrap_or_else(|e| panic!("cannot read {}: {}", path.display(), e));
    match T::vantrel_take_rest(Unstructured::new(&bytes)) {
        Ok(value) => {
            println!("{:?}", value);
            if let Err(at) = super::panics::skipping(|| property(value)) {
                println!("{}", super::panics::rejected_note(at));
            }
        }
        Err(e) => panic!("{} gives no value of {}: {}", path.display(), std::any::type_name::<T>(), e),
    }
}

/// The `main` of a fuzz target built without `--cfg fuzzing` (and without
/// libFuzzer), which [`fuzz_target!`](crate::fuzz_target) defines: runs each
/// file named in `args` (each file of a folder, by name, skipping names that
/// start with `.`) through `property`, printing the file, its value with
/// `{:?}` on a line `value: ...` and whether the property passes; a panic
/// prints its message as any panic does. Returns the exit status: 1 when
/// any input failed or could not be read, else 0. An input that gives no
/// value is skipped, as the fuzzer skips it. `cargo vantrel fuzz replay`
/// builds and runs the target so.
pub fn replay_files<T, F>(args: impl Iterator<Item = std::ffi::OsString>, property: F) -> i32
where
    T: for<'a> Vantrel<'a> + fmt::Debug,
    F: Fn(T),
{
    replay_inputs(args, |bytes| match T::vantrel_take_rest(Unstructured::new(bytes)) {
        Ok(value) => {
            println!("value: {:?}", value);
            run_skipping(|| property(value))
        }
        Err(e) => {
            println!("gives no value of {} ({}): skipped, as the fuzzer skips it", std::any::type_name::<T>(), e);
            None
        }
    })
}

/// [`replay_files`] for a property of the byte source: the value printed is
/// the bytes; an `Err` skips the input.
pub fn replay_files_source<F>(args: impl Iterator<Item = std::ffi::OsString>, property: F) -> i32
where
    F: for<'a, 'b> Fn(&'b mut Unstructured<'a>) -> Result<()>,
{
    replay_inputs(args, |bytes| {
        println!("value: {:?}", bytes);
        run_skipping(|| property(&mut Unstructured::new(bytes)))
    })
}

/// Runs a property on one replayed input: whether it passed, or `None`
/// when it rejected the input ([`assume`](crate::assume)), which is said.
fn run_skipping<R>(run: impl FnOnce() -> R) -> Option<bool> {
    let outcome = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| super::panics::skipping(run)));
    match outcome {
        Ok(Ok(_)) => Some(true),
        Ok(Err(at)) => {
            println!("{}: skipped, as the fuzzer skips it", super::panics::rejected_note(at));
            None
        }
        Err(_) => Some(false),
    }
}

/// Runs `one` on the bytes of every file that `args` name; `one` gives
/// whether the property passed, or `None` for an input it skipped.
fn replay_inputs(args: impl Iterator<Item = std::ffi::OsString>, mut one: impl FnMut(&[u8]) -> Option<bool>) -> i32 {
    let mut files = Vec::new();
    let mut unreadable = 0;
    for arg in args {
        let path = std::path::PathBuf::from(arg);
        if path.is_dir() {
            match std::fs::read_dir(&path) {
                Ok(entries) => {
                    let mut names: Vec<_> = entries
                        .flatten()
                        .filter(|e| !e.file_name().to_string_lossy().starts_with('.'))
                        .map(|e| e.path())
                        .filter(|p| p.is_file())
                        .collect();
                    names.sort();
                    files.extend(names);
                }
                Err(e) => {
                    eprintln!("cannot read the folder {}: {}", path.display(), e);
                    unreadable += 1;
                }
            }
        } else {
            files.push(path);
        }
    }
    if files.is_empty() && unreadable == 0 {
        eprintln!("no input to replay: name files or folders of inputs (a corpus, crash files)");
        return 2;
    }
    let (mut failed, mut passed, mut skipped) = (0, 0, 0);
    for file in &files {
        println!("{}", file.display());
        let bytes = match std::fs::read(file) {
            Ok(bytes) => bytes,
            Err(e) => {
                println!("cannot read it: {}", e);
                unreadable += 1;
                continue;
            }
        };
        match one(&bytes) {
            Some(true) => passed += 1,
            Some(false) => {
                failed += 1;
                println!("fails");
            }
            None => skipped += 1,
        }
    }
    println!("replayed {} inputs: {} failed, {} passed, {} skipped", files.len(), failed, passed, skipped);
    if failed + unreadable > 0 {
        1
    } else {
        0
    }
}

/// Defines `LLVMFuzzerTestOneInput`, the entry of a libFuzzer target, for
/// a property: `fuzz_target!(|value: T| ...)` builds a `T` from each input
/// (as [`check`](fn@crate::check) does), `fuzz_target!(source: |u| ...)`
/// hands over the byte source (as [`check_source`](crate::check_source)
/// does). Put it in a `#![no_main]` binary and link it against libFuzzer:
/// `cargo vantrel fuzz run` builds and runs it (`cargo install
/// cargo-vantrel`). A failing input is printed with `{:?}` before the
/// process aborts.
///
/// Built without `--cfg fuzzing` (which fuzz builds pass) and outside
/// tests, the target also gets a `main` that replays the files it is given
/// ([`replay_files`]): `cargo vantrel fuzz replay TARGET FILE...` builds it
/// so, as a plain program.
///
/// In a fuzz build with the mutator (`cargo vantrel fuzz run NAME
/// --mutator`: `--cfg fuzzing --cfg vantrel_mutator`), the typed form also
/// defines libFuzzer's custom mutator and crossover, which change an input
/// along the structure of its value (see the crate's section on fuzzing);
/// `VANTREL_MUTATOR=off` then leaves the mutations to libFuzzer. The source form
/// has libFuzzer's own mutations only: its record would come from running
/// the property.
///
/// ```no_run
/// #![no_main]
/// vantrel::fuzz_target!(|data: Vec<u16>| {
///     let mut sorted = data.clone();
///     sorted.sort_unstable();
///     assert_eq!(sorted.len(), data.len());
/// });
/// ```
#[macro_export]
macro_rules! fuzz_target {
    (source: $property:expr) => {
        /// The fuzzer's entry: runs the property on one input.
        #[no_mangle]
        pub extern "C" fn LLVMFuzzerTestOneInput(data: *const u8, size: usize) -> i32 {
            // SAFETY: libFuzzer passes `size` readable bytes at `data`.
            unsafe { $crate::check::fuzz_entry_source(data, size, $property) }
        }
        $crate::__fuzz_replay_main!(replay_files_source, $property);
    };
    ($property:expr) => {
        /// The fuzzer's entry: runs the property on one input.
        #[no_mangle]
        pub extern "C" fn LLVMFuzzerTestOneInput(data: *const u8, size: usize) -> i32 {
            // SAFETY: libFuzzer passes `size` readable bytes at `data`.
            unsafe { $crate::check::fuzz_entry(data, size, $property) }
        }
        $crate::__fuzz_replay_main!(replay_files, $property);

        $crate::__vantrel_fuzz_build_only! {
            /// The fuzzer's mutation: along the structure of the value the input
            /// gives, or libFuzzer's own.
            #[no_mangle]
            pub extern "C" fn LLVMFuzzerCustomMutator(data: *mut u8, size: usize, max_size: usize, seed: u32) -> usize {
                extern "C" {
                    fn LLVMFuzzerMutate(data: *mut u8, size: usize, max_size: usize) -> usize;
                }
                // SAFETY: libFuzzer passes `max_size` writable bytes at `data`,
                // the first `size` of them the input.
                unsafe { $crate::check::fuzz_mutate(data, size, max_size, seed, LLVMFuzzerMutate, &$property) }
            }

            /// The fuzzer's crossover: a sub-value of one input put in the other.
            #[no_mangle]
            pub extern "C" fn LLVMFuzzerCustomCrossOver(
                data1: *const u8,
                size1: usize,
                data2: *const u8,
                size2: usize,
                out: *mut u8,
                max_out_size: usize,
                seed: u32,
            ) -> usize {
                // SAFETY: libFuzzer passes two inputs and `max_out_size` writable
                // bytes at `out`.
                unsafe { $crate::check::fuzz_crossover(data1, size1, data2, size2, out, max_out_size, seed, &$property) }
            }
        }
    };
}

/// The replaying `main` of [`fuzz_target!`](crate::fuzz_target): defined
/// only without `--cfg fuzzing` (`fuzzing` is no cfg that rustc knows, hence
/// the `allow`) and outside tests, whose harness has its own.
#[doc(hidden)]
#[macro_export]
macro_rules! __fuzz_replay_main {
    ($replay:ident, $property:expr) => {
        #[allow(unknown_lints, unexpected_cfgs)]
        const _: () = {
            /// Replays the files named on the command line.
            #[cfg(not(any(fuzzing, test)))]
            #[no_mangle]
            pub extern "C" fn main(_argc: i32, _argv: *const *const u8) -> i32 {
                $crate::check::$replay(::std::env::args_os().skip(1), $property)
            }
        };
    };
}

/// The items given in a fuzz build with the mutator (`--cfg fuzzing` and
/// `--cfg vantrel_mutator`, which `cargo vantrel fuzz build --mutator`
/// passes to every crate), none otherwise: the mutator's entries call
/// libFuzzer, which only a fuzz build links, and a target that defines them
/// has libFuzzer change its defaults (it turns `-len_control` off), so a
/// build without the mutator keeps libFuzzer as it is. The cfgs are read
/// here, where the build script declares them, not in the crate of the
/// target.
#[cfg(all(fuzzing, vantrel_mutator))]
#[doc(hidden)]
#[macro_export]
macro_rules! __vantrel_fuzz_build_only {
    ($($item:item)*) => { $($item)* };
}

/// See the other definition: not a fuzz build with the mutator.
#[cfg(not(all(fuzzing, vantrel_mutator)))]
#[doc(hidden)]
#[macro_export]
macro_rules! __vantrel_fuzz_build_only {
    ($($item:item)*) => {};
}

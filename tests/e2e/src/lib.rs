//! Types and helpers shared by the end-to-end tests of the `Vantrel` derive.
//!
//! The types with a few hundred fields and variants are written by the build
//! script into `OUT_DIR`, so that a derive over a large definition is compiled
//! by rustc like any other user code.

/// Number of fields of [`generated::ManyFields`] and variants of [`generated::ManyVariants`].
pub const GENERATED_COUNT: usize = 300;

/// The generated wide struct and enum, with accessors that let tests check them.
pub mod generated {
    include!(concat!(env!("OUT_DIR"), "/generated.rs"));
}

use vantrel::{Unstructured, Vantrel};

/// Builds a `T` with `vantrel` from `data` and reports how many bytes were left.
pub fn build<'a, T: Vantrel<'a>>(data: &'a [u8]) -> (vantrel::Result<T>, usize) {
    let mut u = Unstructured::new(data);
    let value = T::vantrel(&mut u);
    (value, u.len())
}

/// Builds a `T` with `vantrel_take_rest` from `data`.
pub fn build_take_rest<'a, T: Vantrel<'a>>(data: &'a [u8]) -> vantrel::Result<T> {
    T::vantrel_take_rest(Unstructured::new(data))
}

/// The little-endian bytes of `x`: what the derive's variant selector reads back as `x`.
pub fn selector(x: u32) -> [u8; 4] {
    x.to_le_bytes()
}

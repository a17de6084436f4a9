//! The runtime `vantrel` with `#[derive(Vantrel)]` from vantrel_syn_derive
//! in place of vantrel_derive's: code that names `vantrel::...` compiles
//! against this crate as against the runtime (tests/diagnostics.rs passes
//! it to rustc under the name `vantrel`).

pub use vantrel::*;
pub use vantrel_syn_derive::Vantrel;

//! Records the compiler that builds this crate, so that tests/diagnostics.rs
//! compiles its cases with the same one.

fn main() {
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    println!("cargo:rustc-env=CHECK_RUSTC={}", rustc);
    println!("cargo:rerun-if-env-changed=RUSTC");
}

//! Writes a struct with a few hundred fields and an enum with a few hundred
//! variants, both deriving `Vantrel`, and records the compiler that built the
//! crate so that the compile-fail runner uses the same one.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::PathBuf;

const COUNT: usize = 300;

fn main() {
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    fs::write(out.join("generated.rs"), generated_source()).expect("write generated.rs");

    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    println!("cargo:rustc-env=VANTREL_E2E_RUSTC={}", rustc);
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC");
}

/// `ManyFields` has fields `f0` .. `f299`, alternately `u8` and `u16`;
/// `ManyVariants` has variants `V0` .. `V299`, alternately unit and `(u8)`.
fn generated_source() -> String {
    let mut s = String::new();
    s.push_str("use vantrel::Vantrel;\n\n");
    s.push_str("#[derive(Vantrel, Debug, Clone, PartialEq)]\npub struct ManyFields {\n");
    for i in 0..COUNT {
        let _ = writeln!(s, "    pub f{}: {},", i, field_type(i));
    }
    s.push_str("}\n\nimpl ManyFields {\n");
    s.push_str("    /// Every field widened to u16, in declaration order.\n");
    s.push_str("    pub fn values(&self) -> Vec<u16> {\n        vec![\n");
    for i in 0..COUNT {
        let _ = writeln!(s, "            u16::from(self.f{}),", i);
    }
    s.push_str("        ]\n    }\n}\n\n");
    s.push_str("/// Size in bytes of field `i` of `ManyFields`.\n");
    s.push_str(
        "pub fn many_fields_width(i: usize) -> usize {\n    if i % 2 == 0 { 1 } else { 2 }\n}\n\n",
    );

    s.push_str("#[derive(Vantrel, Debug, Clone, PartialEq)]\npub enum ManyVariants {\n");
    for i in 0..COUNT {
        if i % 2 == 0 {
            let _ = writeln!(s, "    V{},", i);
        } else {
            let _ = writeln!(s, "    V{}(u8),", i);
        }
    }
    s.push_str("}\n\nimpl ManyVariants {\n");
    s.push_str("    /// Declaration position of the variant and its payload, if any.\n");
    s.push_str("    pub fn position(&self) -> (usize, Option<u8>) {\n        match *self {\n");
    for i in 0..COUNT {
        if i % 2 == 0 {
            let _ = writeln!(s, "            ManyVariants::V{} => ({}, None),", i, i);
        } else {
            let _ = writeln!(
                s,
                "            ManyVariants::V{}(x) => ({}, Some(x)),",
                i, i
            );
        }
    }
    s.push_str("        }\n    }\n}\n");
    s
}

fn field_type(i: usize) -> &'static str {
    if i % 2 == 0 {
        "u8"
    } else {
        "u16"
    }
}

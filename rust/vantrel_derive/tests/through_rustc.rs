//! Builds and runs, with the cargo and rustc that run this test, a crate
//! whose derive inputs hold every kind of token (tests/check/app.rs).

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

fn write(path: &Path, text: &str) {
    fs::create_dir_all(path.parent().unwrap()).unwrap();
    fs::write(path, text).unwrap();
}

#[test]
fn every_token_kind_crosses_the_bridge() {
    let here = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    let vantrel = here.join("..").join("vantrel").canonicalize().unwrap();
    let sources = here.join("tests").join("check");
    let root = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("through_rustc");
    // A lock file left by another cargo version may be unreadable.
    let _ = fs::remove_file(root.join("Cargo.lock"));
    write(
        &root.join("Cargo.toml"),
        "[workspace]\nmembers = [\"input_maker\", \"app\"]\n",
    );
    write(
        &root.join("input_maker").join("Cargo.toml"),
        "[package]\nname = \"input_maker\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
         [lib]\nproc-macro = true\npath = \"input_maker.rs\"\n",
    );
    fs::copy(
        sources.join("input_maker.rs"),
        root.join("input_maker").join("input_maker.rs"),
    )
    .unwrap();
    write(
        &root.join("app").join("Cargo.toml"),
        &format!(
            "[package]\nname = \"app\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
             [[bin]]\nname = \"app\"\npath = \"app.rs\"\n\n[dependencies]\n\
             input_maker = {{ path = \"../input_maker\" }}\nvantrel = {{ path = {:?} }}\n",
            vantrel.to_str().unwrap()
        ),
    );
    fs::copy(sources.join("app.rs"), root.join("app").join("app.rs")).unwrap();

    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let output = Command::new(cargo)
        .args(["run", "--offline", "-q", "-p", "app", "--manifest-path"])
        .arg(root.join("Cargo.toml"))
        .env("CARGO_TARGET_DIR", root.join("target"))
        .output()
        .expect("cargo runs");
    assert!(
        output.status.success(),
        "the crate failed to build or run:\n{}{}",
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    );
}

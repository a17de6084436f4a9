//! The complete program of `README.md` (its first `rust` block with a `main`)
//! is compiled by rustc against the built `vantrel` crate with every warning
//! an error, run, and must print exactly the `text` block that follows it.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::time::SystemTime;

/// The body of the first block fenced as ```` ```LANG ```` at or after `from`
/// in `text`, and the offset just past its closing fence.
fn fenced_block(text: &str, lang: &str, from: usize) -> Option<(String, usize)> {
    let opening = format!("\n```{}\n", lang);
    let start = from + text[from..].find(&opening)? + opening.len();
    let length = text[start..].find("\n```\n")?;
    Some((text[start..=start + length].to_string(), start + length + 5))
}

/// The `libvantrel-*.rlib` files next to this test binary, newest first.
fn vantrel_rlibs(deps: &Path) -> Vec<PathBuf> {
    let mut found: Vec<(SystemTime, PathBuf)> = fs::read_dir(deps)
        .expect("read the deps directory")
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| {
            let name = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
            name.starts_with("libvantrel-") && name.ends_with(".rlib")
        })
        .map(|path| {
            let modified = fs::metadata(&path).and_then(|m| m.modified());
            (modified.unwrap_or(SystemTime::UNIX_EPOCH), path)
        })
        .collect();
    found.sort();
    found.into_iter().rev().map(|(_, path)| path).collect()
}

#[test]
fn readme_program_compiles_without_warnings_and_prints_what_the_readme_shows() {
    let readme = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../README.md");
    let text = fs::read_to_string(&readme).expect("read README.md");
    let mut from = 0;
    let (program, end) = loop {
        let (block, end) = fenced_block(&text, "rust", from).expect("a rust block with `fn main`");
        if block.contains("fn main(") {
            break (block, end);
        }
        from = end;
    };
    let (shown, _) = fenced_block(&text, "text", end).expect("a text block after the program");
    assert!(
        text[end..].find("\n```").unwrap() == text[end..].find("\n```text\n").unwrap(),
        "the block that follows the program is not the output it prints"
    );

    let exe = std::env::current_exe().expect("test binary path");
    let deps = exe.parent().expect("deps directory");
    let scratch = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("readme");
    fs::create_dir_all(&scratch).expect("scratch directory");
    let source = scratch.join("main.rs");
    fs::write(&source, &program).expect("write the program");
    let binary = scratch.join("readme_program");

    // The deps directory may hold more than one build of the crate; the
    // newest that compiles the program is the one this suite built.
    let mut failures = String::new();
    let built = vantrel_rlibs(deps).into_iter().any(|rlib| {
        let output = Command::new(env!("VANTREL_E2E_RUSTC"))
            .args(["--edition", "2021", "--crate-type", "bin", "-D", "warnings"])
            .arg("-L")
            .arg(format!("dependency={}", deps.display()))
            .arg("--extern")
            .arg(format!("vantrel={}", rlib.display()))
            .arg("-o")
            .arg(&binary)
            .arg(&source)
            .output()
            .expect("run rustc");
        failures.push_str(&String::from_utf8_lossy(&output.stderr));
        output.status.success()
    });
    assert!(built, "the README's program does not compile cleanly:\n{}", failures);

    let run = Command::new(&binary).output().expect("run the README's program");
    assert!(
        run.status.success(),
        "the README's program failed: {}",
        String::from_utf8_lossy(&run.stderr)
    );
    assert_eq!(String::from_utf8_lossy(&run.stdout), shown);
}

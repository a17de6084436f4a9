//! Malformed input through vantrel_syn_derive: each case of the repository's
//! tests/compile_fail/ is compiled by rustc against this crate (the runtime
//! with this derive) under the name `vantrel`, and its first error must be
//! the one the case's `//~ ERROR` or `//~ FIRST` line expects of
//! vantrel_derive: the same message over the same span.
//!
//! Where the message is the wording of a parser (syn's here, the C++ core's
//! there), only the span is compared (`PARSER_WORDING`).

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// Cases whose expected message is the C++ core's parser's own wording.
const PARSER_WORDING: &[&str] = &[
    "container_bound_not_an_expression.rs",
    "container_bound_string_lifetime.rs",
    "container_bound_string_predicate.rs",
    "container_meta_list_parse_error.rs",
];

#[derive(Debug, PartialEq)]
struct Diagnostic {
    /// `line:column-line:column` of the primary span.
    position: String,
    message: String,
}

fn expected(source: &str) -> Diagnostic {
    let line = source
        .lines()
        .find_map(|line| {
            line.strip_prefix("//~ ERROR ")
                .or_else(|| line.strip_prefix("//~ FIRST "))
        })
        .expect("a `//~ ERROR` or `//~ FIRST` line");
    let (position, message) = line.split_once(' ').expect("a position and a message");
    Diagnostic {
        position: position.to_string(),
        message: message.to_string(),
    }
}

/// The first error of rustc's JSON diagnostics: the top-level message and
/// the primary span, whose fields come before its `is_primary`.
fn first_error(json: &str) -> Option<Diagnostic> {
    let line = json.lines().find(|line| {
        line.contains(r#""level":"error""#) && line.contains(r#""is_primary":true"#)
    })?;
    let span = &line[..line.find(r#""is_primary":true"#)?];
    let number = |key: &str| {
        let at = span.rfind(&format!("\"{}\":", key)).expect(key) + key.len() + 3;
        span[at..]
            .split(|c: char| !c.is_ascii_digit())
            .next()
            .unwrap()
            .to_string()
    };
    let position = format!(
        "{}:{}-{}:{}",
        number("line_start"),
        number("column_start"),
        number("line_end"),
        number("column_end")
    );
    Some(Diagnostic {
        position,
        message: json_string(&line[line.find(r#""message":""#)? + 11..]),
    })
}

/// The JSON string that `text` starts with (after its opening quote).
fn json_string(text: &str) -> String {
    let mut out = String::new();
    let mut chars = text.chars();
    while let Some(c) = chars.next() {
        match c {
            '"' => break,
            '\\' => match chars.next() {
                Some('n') => out.push('\n'),
                Some('t') => out.push('\t'),
                Some('u') => {
                    let code: String = chars.by_ref().take(4).collect();
                    out.extend(u32::from_str_radix(&code, 16).ok().and_then(char::from_u32));
                }
                Some(other) => out.push(other),
                None => break,
            },
            c => out.push(c),
        }
    }
    out
}

/// This crate's newest rlib beside the test binary, with its dependencies.
fn this_crate() -> (PathBuf, PathBuf) {
    let deps = std::env::current_exe()
        .unwrap()
        .parent()
        .unwrap()
        .to_path_buf();
    let rlib = fs::read_dir(&deps)
        .unwrap()
        .filter_map(|entry| entry.ok())
        .filter(|entry| {
            let name = entry.file_name().to_string_lossy().into_owned();
            name.starts_with("libvantrel_syn_check-") && name.ends_with(".rlib")
        })
        .max_by_key(|entry| entry.metadata().and_then(|m| m.modified()).ok())
        .expect("libvantrel_syn_check-*.rlib beside the test binary")
        .path();
    (deps, rlib)
}

fn compile(case: &Path, deps: &Path, rlib: &Path, out: &Path) -> String {
    let output = Command::new(env!("CHECK_RUSTC"))
        .args([
            "--edition",
            "2021",
            "--crate-type",
            "lib",
            "--emit",
            "metadata",
            "--error-format",
            "json",
        ])
        .arg("--crate-name")
        .arg(case.file_stem().unwrap())
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("--extern")
        .arg(format!("vantrel={}", rlib.display()))
        .arg("--out-dir")
        .arg(out)
        .arg(case)
        .output()
        .expect("run rustc");
    String::from_utf8_lossy(&output.stderr).into_owned()
}

#[test]
fn malformed_input_gets_the_same_errors() {
    let cases_dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../../../tests/compile_fail");
    let (deps, rlib) = this_crate();
    let out = std::env::temp_dir().join(format!("vantrel-syn-check-{}", std::process::id()));
    fs::create_dir_all(&out).unwrap();

    let mut cases: Vec<PathBuf> = fs::read_dir(&cases_dir)
        .expect("the repository's tests/compile_fail")
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension().map_or(false, |e| e == "rs"))
        .collect();
    cases.sort();
    assert!(!cases.is_empty());
    let mut failures = Vec::new();
    for case in &cases {
        let name = case.file_name().unwrap().to_string_lossy().into_owned();
        let want = expected(&fs::read_to_string(case).unwrap());
        let got = first_error(&compile(case, &deps, &rlib, &out));
        let same = match &got {
            None => false,
            Some(got) if PARSER_WORDING.contains(&name.as_str()) => got.position == want.position,
            Some(got) => *got == want,
        };
        if !same {
            failures.push(format!(
                "{}:\n  expected {:?}\n  got      {:?}",
                name, want, got
            ));
        }
    }
    fs::remove_dir_all(&out).ok();
    assert!(
        failures.is_empty(),
        "{} of {} cases differ:\n{}",
        failures.len(),
        cases.len(),
        failures.join("\n")
    );
}

//! The fuzz target's saved inputs replayed under `cargo test`: the corpus
//! (`fuzz/corpus/fuzz_calculator/`, and the folder in `CALCULATOR_CORPUS`)
//! must pass, and every crash file (`fuzz/artifacts/fuzz_calculator/`, and
//! the folder in `CALCULATOR_CRASHES`)
//! must still fail on the planted bug, with the same smallest case.

use std::path::PathBuf;

use vantrel::check::Check;

fn folders(committed: &str, variable: &str) -> Vec<PathBuf> {
    let mut folders = vec![PathBuf::from(env!("CARGO_MANIFEST_DIR")).join(committed)];
    folders.extend(std::env::var_os(variable).map(PathBuf::from));
    folders
}

#[test]
fn the_corpus_passes() {
    let mut replayed = 0;
    for folder in folders("fuzz/corpus/fuzz_calculator", "CALCULATOR_CORPUS") {
        replayed += vantrel::check::replay_dir(&folder, calculator::never_panics);
    }
    assert!(replayed > 0, "no corpus to replay");
}

#[test]
fn every_crash_still_fails_on_the_planted_bug() {
    let mut crashes = Vec::new();
    for folder in folders("fuzz/artifacts/fuzz_calculator", "CALCULATOR_CRASHES") {
        let entries = std::fs::read_dir(&folder).unwrap_or_else(|e| panic!("{}: {}", folder.display(), e));
        crashes.extend(entries.map(|entry| entry.unwrap().path()).filter(|path| {
            path.file_name().map_or(false, |name| name.to_string_lossy().starts_with("crash-"))
        }));
    }
    assert!(!crashes.is_empty(), "no crash file to replay");
    for crash in crashes {
        let failure = Check::new().try_replay_file(&crash, calculator::never_panics).unwrap_err();
        assert_eq!(failure.value(), "[Push(0), Swap]", "{}", crash.display());
    }
}

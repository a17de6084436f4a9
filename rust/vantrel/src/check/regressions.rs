//! Saved failures: the inputs that made a test fail, kept in a file beside
//! the test and replayed first on every later run.
//!
//! The file is text: lines starting with `#` are comments; every other line
//! is one input in hexadecimal (`-` for the empty input), optionally
//! followed by `#` and the value it gave, for the reader.

use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};

/// The folder, beside the test's source file, that holds the saved failures.
pub(crate) const FOLDER: &str = "vantrel-regressions";

const HEADER: &str = "\
# Inputs on which a property failed, saved by vantrel::check and replayed
# before any new case on every run of the test. Keep this file under version
# control, so that a fixed bug stays fixed; delete a line to forget an input.
";

/// The file of the test running on this thread, whose `check` call is in
/// `source_file` (a path as `file!()` gives it) at `line`.
///
/// The test is named by its thread, as the test harness names it; outside a
/// test the file is named by the line of the call. `None` when the source
/// file is not found from here.
pub(crate) fn file_beside(source_file: &str, line: u32) -> Option<PathBuf> {
    let source = locate(Path::new(source_file))?;
    let stem = source.file_stem()?.to_string_lossy().into_owned();
    let thread = std::thread::current();
    let name = match thread.name() {
        Some(test) if test != "main" => format!("{}-{}", stem, test.replace("::", "-")),
        _ => format!("{}-line{}", stem, line),
    };
    let name: String = name
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() || c == '-' || c == '_' || c == '.' { c } else { '_' })
        .collect();
    Some(source.parent()?.join(FOLDER).join(name + ".txt"))
}

/// Finds a source path relative to some ancestor of the package folder or
/// of the working folder (cargo gives workspace members' paths from the
/// workspace root and runs their tests in the package folder).
fn locate(source: &Path) -> Option<PathBuf> {
    if source.is_absolute() {
        return Some(source.to_path_buf()).filter(|p| p.is_file());
    }
    let mut bases = Vec::new();
    if let Some(dir) = std::env::var_os("CARGO_MANIFEST_DIR") {
        bases.push(PathBuf::from(dir));
    }
    if let Ok(dir) = std::env::current_dir() {
        bases.push(dir);
    }
    bases
        .iter()
        .flat_map(|base| base.ancestors())
        .map(|dir| dir.join(source))
        .find(|candidate| candidate.is_file())
}

/// The saved inputs of `file`; none when it does not exist.
pub(crate) fn load(file: &Path) -> io::Result<Vec<Vec<u8>>> {
    let text = match fs::read_to_string(file) {
        Ok(text) => text,
        Err(e) if e.kind() == io::ErrorKind::NotFound => return Ok(Vec::new()),
        Err(e) => return Err(e),
    };
    let mut inputs = Vec::new();
    for (number, line) in text.lines().enumerate() {
        let data = line.split('#').next().unwrap_or("").trim();
        if data.is_empty() {
            continue;
        }
        match parse_hex(data) {
            Some(bytes) => inputs.push(bytes),
            None => {
                return Err(io::Error::new(
                    io::ErrorKind::InvalidData,
                    format!("{}:{}: not an input in hexadecimal: {:?}", file.display(), number + 1, line),
                ))
            }
        }
    }
    Ok(inputs)
}

/// Adds `bytes` to `file` unless it is there already, creating the file and
/// its folder when needed.
pub(crate) fn save(file: &Path, bytes: &[u8], value: &str) -> io::Result<()> {
    if load(file)?.iter().any(|saved| saved == bytes) {
        return Ok(());
    }
    if let Some(dir) = file.parent() {
        fs::create_dir_all(dir)?;
    }
    let fresh = !file.exists();
    let mut out = fs::OpenOptions::new().create(true).append(true).open(file)?;
    if fresh {
        out.write_all(HEADER.as_bytes())?;
    }
    let value: String = value.chars().filter(|c| *c != '\n' && *c != '\r').take(200).collect();
    writeln!(out, "{} # {}", to_hex(bytes), value)
}

/// The bytes as lowercase hexadecimal, two digits each, no separator; `-`
/// for no bytes.
pub(crate) fn to_hex(bytes: &[u8]) -> String {
    if bytes.is_empty() {
        return "-".to_string();
    }
    bytes.iter().map(|b| format!("{:02x}", b)).collect()
}

fn parse_hex(text: &str) -> Option<Vec<u8>> {
    if text == "-" {
        return Some(Vec::new());
    }
    let digits: Vec<u8> = text.bytes().filter(|b| !b.is_ascii_whitespace()).collect();
    if digits.len() % 2 != 0 {
        return None;
    }
    digits
        .chunks(2)
        .map(|pair| u8::from_str_radix(std::str::from_utf8(pair).ok()?, 16).ok())
        .collect()
}

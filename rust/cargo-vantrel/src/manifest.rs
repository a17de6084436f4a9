//! What the subcommand reads of a crate's `Cargo.toml`: its sections, a key
//! of a section, a dependency's entry, and the `path`s inside an entry, by
//! a reading of TOML's lines that is enough for manifests as cargo and
//! people write them (a table per `[header]`, one key a line, inline tables
//! on one line or spread over several).

use std::fs;
use std::path::{Component, Path, PathBuf};

/// A `[header]` of a manifest with the lines under it, up to the next one.
#[derive(Debug)]
pub struct Section {
    /// The header's name, as written between the brackets, trimmed
    /// (`dependencies`, `patch.crates-io`, `bin` for `[[bin]]`); empty for
    /// the lines before the first header.
    pub name: String,
    /// Whether the header is of an array of tables (`[[bin]]`).
    pub array: bool,
    /// The header line and the lines under it, as written.
    pub lines: Vec<String>,
}

impl Section {
    /// The text of the section, header included.
    pub fn text(&self) -> String {
        let mut text = String::new();
        for line in &self.lines {
            text.push_str(line);
            text.push('\n');
        }
        text
    }

    /// The entries of the section, a key and its value each; a value spread
    /// over several lines (an inline table or array) is joined into one.
    pub fn entries(&self) -> Vec<(String, String)> {
        let body = if self.name.is_empty() { &self.lines[..] } else { &self.lines[1..] };
        let mut entries = Vec::new();
        let mut pending: Option<(String, String)> = None;
        for line in body {
            let line = strip_comment(line);
            if let Some((key, mut value)) = pending.take() {
                value.push(' ');
                value.push_str(line.trim());
                if balanced(&value) {
                    entries.push((key, value));
                } else {
                    pending = Some((key, value));
                }
                continue;
            }
            let at = match line.find('=') {
                Some(at) => at,
                None => continue,
            };
            let key = unquote(line[..at].trim());
            let value = line[at + 1..].trim().to_owned();
            if balanced(&value) {
                entries.push((key, value));
            } else {
                pending = Some((key, value));
            }
        }
        entries
    }

    /// The value of `key` in the section, as written.
    pub fn get(&self, key: &str) -> Option<String> {
        for (k, v) in self.entries() {
            if k == key {
                return Some(v);
            }
        }
        None
    }
}

/// The sections of a manifest's text, in order.
pub fn sections(text: &str) -> Vec<Section> {
    let mut sections = vec![Section { name: String::new(), array: false, lines: Vec::new() }];
    for line in text.lines() {
        let trimmed = strip_comment(line).trim();
        if trimmed.starts_with('[') && trimmed.ends_with(']') && !inside_value(&sections) {
            let array = trimmed.starts_with("[[") && trimmed.ends_with("]]");
            let inner = if array { &trimmed[2..trimmed.len() - 2] } else { &trimmed[1..trimmed.len() - 1] };
            sections.push(Section { name: inner.trim().to_owned(), array, lines: vec![line.to_owned()] });
        } else {
            sections.last_mut().expect("there is always a section").lines.push(line.to_owned());
        }
    }
    sections
}

/// Whether the last line read left an inline table or array open, so that
/// a line starting with `[` is a value's, not a header.
fn inside_value(sections: &[Section]) -> bool {
    let last = match sections.last() {
        Some(last) => last,
        None => return false,
    };
    let body = if last.name.is_empty() { &last.lines[..] } else { &last.lines[1.min(last.lines.len())..] };
    let mut open = String::new();
    for line in body {
        let line = strip_comment(line);
        if open.is_empty() {
            if let Some(at) = line.find('=') {
                let value = line[at + 1..].trim();
                if !balanced(value) {
                    open = value.to_owned();
                }
            }
        } else {
            open.push_str(line);
            if balanced(&open) {
                open.clear();
            }
        }
    }
    !open.is_empty()
}

/// The characters of `text` outside its strings (`"..."` with escapes,
/// `'...'` without), with their byte offsets; quotes included.
fn outside_strings(text: &str) -> impl Iterator<Item = (usize, char)> + '_ {
    let mut in_string: Option<char> = None;
    let mut escaped = false;
    text.char_indices().filter(move |&(_, c)| match in_string {
        Some(quote) => {
            if escaped {
                escaped = false;
            } else if c == '\\' && quote == '"' {
                escaped = true;
            } else if c == quote {
                in_string = None;
            }
            false
        }
        None => {
            if c == '"' || c == '\'' {
                in_string = Some(c);
            }
            true
        }
    })
}

/// A line without its comment (a `#` outside a string).
fn strip_comment(line: &str) -> &str {
    match outside_strings(line).find(|&(_, c)| c == '#') {
        Some((i, _)) => &line[..i],
        None => line,
    }
}

/// Whether every `{` and `[` of `value` outside strings is closed.
fn balanced(value: &str) -> bool {
    let depth = outside_strings(value).fold(0i32, |depth, (_, c)| match c {
        '{' | '[' => depth + 1,
        '}' | ']' => depth - 1,
        _ => depth,
    });
    depth <= 0
}

/// A key or a string as written, without its quotes.
pub fn unquote(text: &str) -> String {
    let text = text.trim();
    let quoted = text.len() >= 2
        && ((text.starts_with('"') && text.ends_with('"')) || (text.starts_with('\'') && text.ends_with('\'')));
    if quoted {
        text[1..text.len() - 1].to_owned()
    } else {
        text.to_owned()
    }
}

/// The first section named `name`.
pub fn section<'a>(sections: &'a [Section], name: &str) -> Option<&'a Section> {
    sections.iter().find(|s| !s.array && s.name == name)
}

/// The package name of a manifest.
pub fn package_name(sections: &[Section]) -> Option<String> {
    section(sections, "package").and_then(|s| s.get("name")).map(|v| unquote(&v))
}

/// Reads a manifest.
pub fn read(path: &Path) -> Result<Vec<Section>, String> {
    let text = fs::read_to_string(path).map_err(|e| format!("cannot read {}: {}", path.display(), e))?;
    Ok(sections(&text))
}

/// The entry of the dependency `name` in one of the sections `tables`
/// (`dependencies`, `dev-dependencies`, `workspace.dependencies`), as the
/// value of an inline table or a version string: `"0.1"`, `{ path = "..",
/// version = "0.1" }`; a `[dependencies.NAME]` table is given as an inline
/// table of its keys.
pub fn dependency(sections: &[Section], tables: &[&str], name: &str) -> Option<String> {
    for table in tables {
        if let Some(section) = section(sections, table) {
            for (key, value) in section.entries() {
                if key == name {
                    return Some(value);
                }
            }
        }
        if let Some(section) = section(sections, &format!("{}.{}", table, name)) {
            let mut parts = Vec::new();
            for (key, value) in section.entries() {
                parts.push(format!("{} = {}", key, value));
            }
            return Some(format!("{{ {} }}", parts.join(", ")));
        }
    }
    None
}

/// `text` (a manifest's section or entry) with every relative `path = "P"`
/// rewritten from the folder `from` to the folder `to`; absolute paths stay.
pub fn rewrite_paths(text: &str, from: &Path, to: &Path) -> String {
    let mut out = String::with_capacity(text.len());
    let mut rest = text;
    while let Some(at) = find_path_key(rest) {
        let after_key = &rest[at + 4..];
        let trimmed = after_key.trim_start();
        let value_start = if let Some(after_eq) = trimmed.strip_prefix('=') {
            let value = after_eq.trim_start();
            if value.starts_with('"') || value.starts_with('\'') {
                Some(rest.len() - value.len())
            } else {
                None
            }
        } else {
            None
        };
        let start = match value_start {
            Some(start) => start,
            None => {
                out.push_str(&rest[..at + 4]);
                rest = &rest[at + 4..];
                continue;
            }
        };
        let quote = rest[start..].chars().next().unwrap_or('"');
        let end = match rest[start + 1..].find(quote) {
            Some(end) => start + 1 + end,
            None => break,
        };
        let path = &rest[start + 1..end];
        out.push_str(&rest[..start + 1]);
        if Path::new(path).is_absolute() {
            out.push_str(path);
        } else {
            out.push_str(&relative(&from.join(path), to).to_string_lossy().replace('\\', "/"));
        }
        rest = &rest[end..];
    }
    out.push_str(rest);
    out
}

/// Where a key `path` starts in `text` (a word of its own, not part of
/// `base-path` or `xpath`).
fn find_path_key(text: &str) -> Option<usize> {
    let bytes = text.as_bytes();
    let mut from = 0;
    while let Some(found) = text[from..].find("path") {
        let at = from + found;
        let before_ok = at == 0 || !matches!(bytes[at - 1], b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9' | b'_' | b'-');
        let after = bytes.get(at + 4).copied();
        let after_ok = !matches!(after, Some(b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9' | b'_' | b'-'));
        if before_ok && after_ok {
            return Some(at);
        }
        from = at + 4;
    }
    None
}

/// `path` lexically, with `.` and `..` folded.
pub fn normal(path: &Path) -> PathBuf {
    let mut out = PathBuf::new();
    for component in path.components() {
        match component {
            Component::CurDir => {}
            Component::ParentDir => {
                if !out.pop() {
                    out.push("..");
                }
            }
            other => out.push(other.as_os_str()),
        }
    }
    out
}

/// `path` relative to the folder `base`; both absolute.
pub fn relative(path: &Path, base: &Path) -> PathBuf {
    let path = normal(path);
    let base = normal(base);
    let path_parts: Vec<_> = path.components().collect();
    let base_parts: Vec<_> = base.components().collect();
    let mut common = 0;
    while common < path_parts.len() && common < base_parts.len() && path_parts[common] == base_parts[common] {
        common += 1;
    }
    let mut out = PathBuf::new();
    for _ in common..base_parts.len() {
        out.push("..");
    }
    for part in &path_parts[common..] {
        out.push(part.as_os_str());
    }
    if out.as_os_str().is_empty() {
        out.push(".");
    }
    out
}

#[cfg(test)]
mod tests {
    use super::*;

    const MANIFEST: &str = r#"# a crate
[package]
name = "spans" # its name
version = "0.1.0"

[dependencies]
serde = "1"
vantrel = { path = "vendor/vantrel-0.1.0", version = "0.1" } # by path

[dev-dependencies.other]
path = "../other"
features = [
    "a",
    "b",
]

[patch.crates-io]
vantrel_derive = { path = "vendor/vantrel_derive-0.1.0" }
abs = { path = "/opt/abs" }

[[bin]]
name = "one"
"#;

    #[test]
    fn reads_sections_keys_and_dependencies() {
        let sections = sections(MANIFEST);
        let names: Vec<_> = sections.iter().map(|s| (s.name.as_str(), s.array)).collect();
        assert_eq!(
            names,
            [
                ("", false),
                ("package", false),
                ("dependencies", false),
                ("dev-dependencies.other", false),
                ("patch.crates-io", false),
                ("bin", true)
            ]
        );
        assert_eq!(package_name(&sections).as_deref(), Some("spans"));
        assert_eq!(
            dependency(&sections, &["dependencies"], "vantrel").as_deref(),
            Some(r#"{ path = "vendor/vantrel-0.1.0", version = "0.1" }"#)
        );
        assert_eq!(
            dependency(&sections, &["dependencies", "dev-dependencies"], "other").as_deref(),
            Some(r#"{ path = "../other", features = [ "a", "b", ] }"#)
        );
        assert_eq!(dependency(&sections, &["dependencies"], "none"), None);
    }

    #[test]
    fn a_header_inside_a_multiline_value_is_not_a_section() {
        let sections = sections("[a]\nx = [\n[1, 2],\n]\n[b]\n");
        let names: Vec<_> = sections.iter().map(|s| s.name.as_str()).collect();
        assert_eq!(names, ["", "a", "b"]);
    }

    #[test]
    fn rewrites_relative_paths_only() {
        let from = Path::new("/home/u/crate");
        let to = Path::new("/home/u/crate/fuzz");
        let cases = [
            (r#"{ path = "vendor/v", version = "0.1" }"#, r#"{ path = "../vendor/v", version = "0.1" }"#),
            (r#"{ path="../other" }"#, r#"{ path="../../other" }"#),
            (r#"{ path = "/opt/abs" }"#, r#"{ path = "/opt/abs" }"#),
            (r#"{ base-path = "x", xpath = "y" }"#, r#"{ base-path = "x", xpath = "y" }"#),
            ("path = './a/../b'\n", "path = '../b'\n"),
        ];
        for (text, expected) in cases {
            assert_eq!(rewrite_paths(text, from, to), expected, "{}", text);
        }
        assert_eq!(relative(Path::new("/a/b"), Path::new("/a/b")), Path::new("."));
        assert_eq!(relative(Path::new("/a/x/y"), Path::new("/a/b/c")), Path::new("../../x/y"));
    }
}

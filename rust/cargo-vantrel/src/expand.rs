//! `cargo vantrel expand`: what `#[derive(Vantrel)]` writes for the types of
//! some files, or of the current crate, read from its root and through its
//! `mod` declarations into their files as the compiler reads them. The
//! expansion is the C++ tool of `vantrel-expand`, compiled into this
//! program by the build script and called through `vantrel_expand_entry`
//! with the command line it would be given.

use std::collections::HashSet;
use std::env;
use std::ffi::CString;
use std::fs;
use std::io::Write;
use std::os::raw::{c_char, c_int};
use std::path::{Path, PathBuf};

use crate::manifest;
use crate::Outcome;

extern "C" {
    /// The tool's `main` (tools/vantrel_expand.cpp), under another name.
    fn vantrel_expand_entry(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

const USAGE: &str = "\
usage: cargo vantrel expand [--pretty | --check] [--all] [--type NAME] [FILE...]

Prints what #[derive(Vantrel)] writes for every struct, enum and union whose
#[derive(...)] names Vantrel, one expansion per type, in source order: in the
FILEs, or without one in the crate whose Cargo.toml is found from the current
folder upwards, read from its root (src/lib.rs, src/main.rs, or the paths its
[lib] and [[bin]] name) and through every `mod NAME;` into NAME.rs or
NAME/mod.rs (or the file a #[path = \"...\"] names), as the compiler reads it.
When no type is expanded it says so.

  --pretty    lay each expansion out as Rust is formatted, headed by a comment
              naming the type and its FILE:LINE
  --check     print no expansion; only report the types whose derive is a
              compile error
  --all       expand every struct, enum and union, whatever it derives
  --type NAME expand only the types named NAME
  --help      print this text

Exit status: 0 when every expansion succeeded; 1 when some type gives a
compile error (also reported on standard error); 2 when a file cannot be read
or is no Rust tokens, or no type has the name --type asks for.
";

pub fn main(args: &[String]) -> Outcome {
    let mut options = Vec::new();
    let mut files = Vec::new();
    let mut i = 0;
    while i < args.len() {
        let arg = args[i].as_str();
        match arg {
            "--help" | "-h" => {
                print!("{}", USAGE);
                return Ok(0);
            }
            "--pretty" | "--check" | "--all" => options.push(arg.to_owned()),
            "--type" => {
                i += 1;
                let name = args.get(i).ok_or("--type needs a type name")?;
                options.push("--type".to_owned());
                options.push(name.clone());
            }
            "--" => {
                files.extend(args[i + 1..].iter().cloned());
                break;
            }
            _ if arg.starts_with('-') && arg != "-" => {
                return Err(format!("unknown option {} (cargo vantrel expand --help)", arg))
            }
            _ => files.push(arg.to_owned()),
        }
        i += 1;
    }
    if files.is_empty() {
        let cwd = env::current_dir().map_err(|e| format!("cannot read the current folder: {}", e))?;
        let root = crate_root(&cwd)?;
        let roots = root_files(&root)?;
        let mut found = Vec::new();
        let mut seen = HashSet::new();
        for file in roots {
            walk(&file, true, &mut found, &mut seen);
        }
        for file in found {
            let shown = if file.starts_with(&cwd) { manifest::relative(&file, &cwd) } else { file };
            files.push(shown.to_string_lossy().into_owned());
        }
    }
    let mut argv = vec!["vantrel-expand".to_owned()];
    argv.extend(options);
    if !files.is_empty() && files.iter().all(|f| f != "--") {
        argv.push("--".to_owned());
    }
    argv.extend(files);
    Ok(call_tool(&argv))
}

/// Runs the tool's entry with `args` as its command line.
fn call_tool(args: &[String]) -> i32 {
    let mut owned = Vec::new();
    for arg in args {
        // An argument with a NUL byte cannot name a file.
        owned.push(CString::new(arg.replace('\0', "")).expect("no NUL byte is left"));
    }
    let mut argv: Vec<*mut c_char> = owned.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    argv.push(std::ptr::null_mut());
    let _ = std::io::stdout().flush();
    default_sigpipe();
    // SAFETY: `argv` holds `args.len()` NUL-terminated strings that live
    // through the call, then a null pointer, as a C `main` is given them;
    // the tool writes none of them.
    unsafe { vantrel_expand_entry(args.len() as c_int, argv.as_mut_ptr()) }
}

/// A closed pipe on standard output ends the program, as it ends the
/// standalone tool (Rust's runtime ignores the signal).
#[cfg(unix)]
fn default_sigpipe() {
    extern "C" {
        fn signal(signum: c_int, handler: usize) -> usize;
    }
    const SIGPIPE: c_int = 13;
    const SIG_DFL: usize = 0;
    // SAFETY: sets the disposition of one signal to the default.
    unsafe {
        signal(SIGPIPE, SIG_DFL);
    }
}

#[cfg(not(unix))]
fn default_sigpipe() {}

/// The folder of the first Cargo.toml with a `[package]` from `dir` upwards.
fn crate_root(dir: &Path) -> Result<PathBuf, String> {
    let mut at = Some(dir);
    while let Some(dir) = at {
        let manifest_path = dir.join("Cargo.toml");
        if manifest_path.is_file() {
            let sections = manifest::read(&manifest_path)?;
            if manifest::section(&sections, "package").is_some() {
                return Ok(dir.to_path_buf());
            }
        }
        at = dir.parent();
    }
    Err(format!("no crate's Cargo.toml in {} or above it: name the files to expand", dir.display()))
}

/// The crate's roots: its library's and its binaries' (the paths `[lib]` and
/// `[[bin]]` name, else src/lib.rs and src/main.rs when they exist).
fn root_files(root: &Path) -> Result<Vec<PathBuf>, String> {
    let sections = manifest::read(&root.join("Cargo.toml"))?;
    let mut roots = Vec::new();
    let lib = manifest::section(&sections, "lib").and_then(|s| s.get("path"));
    roots.push(root.join(lib.map_or_else(|| "src/lib.rs".to_owned(), |p| manifest::unquote(&p))));
    roots.push(root.join("src/main.rs"));
    for section in &sections {
        if section.array && section.name == "bin" {
            if let Some(path) = section.get("path") {
                roots.push(root.join(manifest::unquote(&path)));
            }
        }
    }
    let roots: Vec<PathBuf> = roots.into_iter().filter(|p| p.is_file()).collect();
    if roots.is_empty() {
        return Err(format!("the crate at {} has no src/lib.rs or src/main.rs", root.display()));
    }
    Ok(roots)
}

/// Adds `file` and, depth first in the order of their declarations, the
/// files of the modules it declares, to `found`. A file that `owns_dir`
/// (a crate root, a mod.rs, a file named by `#[path]`) keeps its modules
/// beside it; another, x.rs, in x/.
fn walk(file: &Path, owns_dir: bool, found: &mut Vec<PathBuf>, seen: &mut HashSet<PathBuf>) {
    let key = fs::canonicalize(file).unwrap_or_else(|_| file.to_path_buf());
    if !seen.insert(key) {
        return;
    }
    found.push(file.to_path_buf());
    let text = match fs::read_to_string(file) {
        Ok(text) => text,
        // The tool reports the file it cannot read.
        Err(_) => return,
    };
    let dir = file.parent().unwrap_or_else(|| Path::new(".")).to_path_buf();
    let stem = file.file_stem().map(|s| s.to_string_lossy().into_owned()).unwrap_or_default();
    let module_dir = if owns_dir { dir.clone() } else { dir.join(&stem) };
    for declared in declared_modules(&text) {
        let inline_dir = module_dir.join(declared.inline.join("/"));
        let candidates = match &declared.path {
            // A #[path] outside inline modules is relative to the file's folder.
            Some(path) if declared.inline.is_empty() => vec![dir.join(path)],
            Some(path) => vec![inline_dir.join(path)],
            None => {
                vec![inline_dir.join(format!("{}.rs", declared.name)), inline_dir.join(&declared.name).join("mod.rs")]
            }
        };
        match candidates.iter().find(|c| c.is_file()) {
            Some(child) => {
                let child = manifest::normal(child);
                let owns = declared.path.is_some() || child.file_name().map_or(false, |n| n == "mod.rs");
                walk(&child, owns, found, seen);
            }
            None => eprintln!(
                "cargo vantrel expand: {} declares `mod {}`, but neither {} is a file: skipped",
                file.display(),
                declared.name,
                candidates.iter().map(|c| c.display().to_string()).collect::<Vec<_>>().join(" nor ")
            ),
        }
    }
}

/// A `mod NAME;` of a file: its name, the inline modules it is declared in,
/// and the path a `#[path]` gives it.
#[derive(Debug, PartialEq)]
struct Declared {
    name: String,
    inline: Vec<String>,
    path: Option<String>,
}

#[derive(Debug, PartialEq)]
enum Token {
    Ident(String),
    Str(String),
    Punct(char),
}

/// The tokens of Rust source that matter for module declarations: names,
/// string literals and punctuation; comments, chars and lifetimes dropped.
fn tokens(text: &str) -> Vec<Token> {
    let chars: Vec<char> = text.chars().collect();
    let mut out = Vec::new();
    let mut i = 0;
    while i < chars.len() {
        let c = chars[i];
        if c.is_whitespace() {
            i += 1;
        } else if c == '/' && chars.get(i + 1) == Some(&'/') {
            while i < chars.len() && chars[i] != '\n' {
                i += 1;
            }
        } else if c == '/' && chars.get(i + 1) == Some(&'*') {
            let mut depth = 0;
            while i < chars.len() {
                if chars[i] == '/' && chars.get(i + 1) == Some(&'*') {
                    depth += 1;
                    i += 2;
                } else if chars[i] == '*' && chars.get(i + 1) == Some(&'/') {
                    depth -= 1;
                    i += 2;
                    if depth == 0 {
                        break;
                    }
                } else {
                    i += 1;
                }
            }
        } else if c == '"' {
            let (value, next) = quoted(&chars, i + 1);
            out.push(Token::Str(value));
            i = next;
        } else if (c == 'r' || c == 'b' || c == 'c') && raw_string_start(&chars, i).is_some() {
            let (hashes, open) = raw_string_start(&chars, i).unwrap_or((0, i));
            let mut j = open + 1;
            let mut value = String::new();
            while j < chars.len() {
                if chars[j] == '"' && (0..hashes).all(|k| chars.get(j + 1 + k) == Some(&'#')) {
                    break;
                }
                value.push(chars[j]);
                j += 1;
            }
            out.push(Token::Str(value));
            i = j + 1 + hashes;
        } else if (c == 'b' || c == 'c') && chars.get(i + 1) == Some(&'"') {
            let (value, next) = quoted(&chars, i + 2);
            out.push(Token::Str(value));
            i = next;
        } else if c == '\'' {
            // A char literal ('a', '\n', '\u{..}'), else a lifetime.
            if chars.get(i + 1) == Some(&'\\') {
                let mut j = i + 2;
                while j < chars.len() && chars[j] != '\'' {
                    j += 1;
                }
                i = j + 1;
            } else if chars.get(i + 2) == Some(&'\'') {
                i += 3;
            } else {
                i += 1;
            }
        } else if c.is_alphanumeric() || c == '_' {
            let start = i;
            while i < chars.len() && (chars[i].is_alphanumeric() || chars[i] == '_') {
                i += 1;
            }
            let word: String = chars[start..i].iter().collect();
            // A raw identifier, `r#name`.
            if word == "r" && chars.get(i) == Some(&'#') && chars.get(i + 1).map_or(false, |c| c.is_alphabetic()) {
                continue;
            }
            out.push(Token::Ident(word));
        } else {
            out.push(Token::Punct(c));
            i += 1;
        }
    }
    out
}

/// The value of a string whose text starts at `start`, and where it ends.
fn quoted(chars: &[char], start: usize) -> (String, usize) {
    let mut value = String::new();
    let mut j = start;
    while j < chars.len() && chars[j] != '"' {
        if chars[j] == '\\' {
            j += 1;
            match chars.get(j) {
                Some('n') => value.push('\n'),
                Some('t') => value.push('\t'),
                Some(&c) => value.push(c),
                None => {}
            }
        } else {
            value.push(chars[j]);
        }
        j += 1;
    }
    (value, j + 1)
}

/// Where a raw string (`r"`, `r#"`, `br"`, `cr#"`) starting at `i` opens:
/// its number of `#`s and the index of its `"`.
fn raw_string_start(chars: &[char], i: usize) -> Option<(usize, usize)> {
    let mut j = i;
    if chars[j] == 'b' || chars[j] == 'c' {
        j += 1;
    }
    if chars.get(j) != Some(&'r') {
        return None;
    }
    if i > 0 && (chars[i - 1].is_alphanumeric() || chars[i - 1] == '_') {
        return None;
    }
    j += 1;
    let mut hashes = 0;
    while chars.get(j) == Some(&'#') {
        hashes += 1;
        j += 1;
    }
    if chars.get(j) == Some(&'"') {
        Some((hashes, j))
    } else {
        None
    }
}

/// The `mod NAME;` declarations of a file, in order.
fn declared_modules(text: &str) -> Vec<Declared> {
    let tokens = tokens(text);
    let mut declared = Vec::new();
    // The inline modules open at this point, with the brace depth inside each.
    let mut inline: Vec<(String, usize)> = Vec::new();
    let mut depth = 0usize;
    let mut pending_path: Option<String> = None;
    let mut i = 0;
    while i < tokens.len() {
        match &tokens[i] {
            Token::Punct('#') => {
                // An attribute: `#[path = "..."]` is kept for the next module.
                let mut j = i + 1;
                if tokens.get(j) == Some(&Token::Punct('!')) {
                    j += 1;
                }
                if tokens.get(j) == Some(&Token::Punct('[')) {
                    let mut level = 0;
                    let start = j;
                    while j < tokens.len() {
                        match tokens[j] {
                            Token::Punct('[') => level += 1,
                            Token::Punct(']') => {
                                level -= 1;
                                if level == 0 {
                                    break;
                                }
                            }
                            _ => {}
                        }
                        j += 1;
                    }
                    if let (Some(Token::Ident(name)), Some(Token::Punct('=')), Some(Token::Str(path))) =
                        (tokens.get(start + 1), tokens.get(start + 2), tokens.get(start + 3))
                    {
                        if name == "path" && j == start + 4 {
                            pending_path = Some(path.clone());
                        }
                    }
                    i = j + 1;
                    continue;
                }
            }
            Token::Ident(word) if word == "mod" => {
                if let Some(Token::Ident(name)) = tokens.get(i + 1) {
                    match tokens.get(i + 2) {
                        Some(Token::Punct(';')) => {
                            declared.push(Declared {
                                name: name.clone(),
                                inline: inline.iter().map(|(n, _)| n.clone()).collect(),
                                path: pending_path.take(),
                            });
                            i += 3;
                            continue;
                        }
                        Some(Token::Punct('{')) => {
                            depth += 1;
                            inline.push((name.clone(), depth));
                            pending_path = None;
                            i += 3;
                            continue;
                        }
                        _ => {}
                    }
                }
            }
            Token::Punct('{') => {
                depth += 1;
                pending_path = None;
            }
            Token::Punct('}') => {
                if inline.last().map_or(false, |(_, d)| *d == depth) {
                    inline.pop();
                }
                depth = depth.saturating_sub(1);
                pending_path = None;
            }
            Token::Punct(';') => pending_path = None,
            _ => {}
        }
        i += 1;
    }
    declared
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn finds_module_declarations_as_the_compiler_reads_them() {
        let source = r##"
            //! mod commented;
            /* mod in_block_comment; /* nested mod x; */ mod still_comment; */
            mod a;
            pub(crate) mod b;
            #[cfg(test)]
            mod tests;
            #[path = "other/place.rs"]
            mod placed;
            const S: &str = "mod in_string;";
            const R: &str = r#"mod in_raw_string; "#;
            fn f<'a>(x: &'a str) -> char { let _ = 'm'; '\'' }
            mod inline {
                mod inner;
                fn g() { }
                mod deeper { mod deepest; }
            }
            mod after;
            macro_rules! m { ($name:ident) => { mod $name; } }
        "##;
        let found: Vec<(String, String, Option<String>)> =
            declared_modules(source).into_iter().map(|d| (d.name, d.inline.join("::"), d.path)).collect();
        let expected: Vec<(String, String, Option<String>)> = vec![
            ("a".into(), "".into(), None),
            ("b".into(), "".into(), None),
            ("tests".into(), "".into(), None),
            ("placed".into(), "".into(), Some("other/place.rs".into())),
            ("inner".into(), "inline".into(), None),
            ("deepest".into(), "inline::deeper".into(), None),
            ("after".into(), "".into(), None),
        ];
        assert_eq!(found, expected);
    }

    #[test]
    fn walks_a_crate_from_its_root_through_its_files() {
        let root = env::temp_dir().join(format!("cargo-vantrel-walk-{}", std::process::id()));
        let _ = fs::remove_dir_all(&root);
        let files: &[(&str, &str)] = &[
            ("src/lib.rs", "mod a; mod b; mod missing_on_purpose; #[path = \"elsewhere/c.rs\"] mod c;"),
            ("src/a.rs", "mod child;"),
            ("src/a/child.rs", ""),
            ("src/b/mod.rs", "pub mod grand;"),
            ("src/b/grand.rs", "mod inline { mod nested; }"),
            ("src/b/grand/inline/nested.rs", ""),
            ("src/elsewhere/c.rs", "mod beside;"),
            ("src/elsewhere/beside.rs", ""),
        ];
        for (path, text) in files {
            let path = root.join(path);
            fs::create_dir_all(path.parent().unwrap()).unwrap();
            fs::write(&path, text).unwrap();
        }
        let mut found = Vec::new();
        walk(&root.join("src/lib.rs"), true, &mut found, &mut HashSet::new());
        let found: Vec<String> =
            found.iter().map(|f| manifest::relative(f, &root).to_string_lossy().into_owned()).collect();
        assert_eq!(
            found,
            [
                "src/lib.rs",
                "src/a.rs",
                "src/a/child.rs",
                "src/b/mod.rs",
                "src/b/grand.rs",
                "src/b/grand/inline/nested.rs",
                "src/elsewhere/c.rs",
                "src/elsewhere/beside.rs"
            ]
        );
        fs::remove_dir_all(&root).unwrap();
    }
}

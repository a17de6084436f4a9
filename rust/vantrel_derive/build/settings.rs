//! The settings the build reads from the environment, as C and C++ build
//! scripts commonly name them.

use std::env;
use std::ffi::OsString;

/// The variables that may set `var`, most specific first: for the target
/// (`CXX_x86_64-unknown-linux-gnu`, `CXX_x86_64_unknown_linux_gnu`), for
/// the host (a proc macro runs on the host), then the plain name.
pub(crate) fn setting_names(var: &str, target: &str) -> Vec<String> {
    let mut names = Vec::new();
    if !target.is_empty() {
        names.push(format!("{}_{}", var, target));
        let mut underscored = String::with_capacity(target.len());
        for c in target.chars() {
            underscored.push(if c == '-' { '_' } else { c });
        }
        names.push(format!("{}_{}", var, underscored));
    }
    names.push(format!("HOST_{}", var));
    names.push(var.to_owned());
    names
}

pub(crate) fn setting(var: &str, target: &str) -> Option<OsString> {
    for name in setting_names(var, target) {
        if let Some(value) = non_empty_var(&name) {
            return Some(value);
        }
    }
    None
}

pub(crate) fn non_empty_var(name: &str) -> Option<OsString> {
    match env::var_os(name) {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

pub(crate) fn split_words(value: Option<OsString>) -> Vec<String> {
    let mut words = Vec::new();
    if let Some(Ok(value)) = value.map(OsString::into_string) {
        for word in value.split_whitespace() {
            words.push(word.to_owned());
        }
    }
    words
}

/// `words` with `separator` between them.
pub(crate) fn joined(words: &[String], separator: &str) -> String {
    let mut text = String::new();
    for (i, word) in words.iter().enumerate() {
        if i > 0 {
            text.push_str(separator);
        }
        text.push_str(word);
    }
    text
}

pub(crate) fn optimisation_flag() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("2") | Ok("3") => "-O2",
        Ok("s") | Ok("z") => "-Os",
        _ => "-Og",
    }
}

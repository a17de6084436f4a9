//! The C++ compiler: which one, run by which wrapper, with which flags, and
//! the probe that it compiles C++20.

use std::ffi::OsString;
use std::fs;
use std::io;
use std::path::Path;
use std::process::Command;

use crate::fail;
use crate::settings::{joined, non_empty_var, optimisation_flag, setting, split_words};

/// Where a compiler wrapper may be named, in the order they are tried after
/// the first word of `CXX`.
pub(crate) const WRAPPER_SETTINGS: [&str; 2] = ["VANTREL_CXX_WRAPPER", "RUSTC_WRAPPER"];

/// The wrappers of rustc that wrap C and C++ compilers as well.
pub(crate) const CACHING_WRAPPERS: [&str; 2] = ["sccache", "ccache"];

pub(crate) struct Compiler {
    /// The wrapper that runs the compiler (a cache, a distributed build), if any.
    wrapper: Option<OsString>,
    program: OsString,
    /// Words that followed the program in `CXX`, then this script's flags,
    /// then the user's `CXXFLAGS`.
    args: Vec<String>,
    uses_libcxx: bool,
}

/// Whether `program` is one of the caching wrappers, by its file name
/// (`/usr/bin/sccache`, `sccache.exe`).
pub(crate) fn is_caching_wrapper(program: &str) -> bool {
    match Path::new(program).file_stem() {
        Some(stem) => stem == CACHING_WRAPPERS[0] || stem == CACHING_WRAPPERS[1],
        None => false,
    }
}

/// The wrapper for a compiler named without one: `VANTREL_CXX_WRAPPER`
/// whatever it names, `RUSTC_WRAPPER` only when it names a caching wrapper.
pub(crate) fn wrapper_from_env() -> Option<OsString> {
    if let Some(wrapper) = non_empty_var(WRAPPER_SETTINGS[0]) {
        return Some(wrapper);
    }
    match non_empty_var(WRAPPER_SETTINGS[1]) {
        Some(wrapper) if wrapper.to_str().map_or(false, is_caching_wrapper) => Some(wrapper),
        _ => None,
    }
}

/// Splits `CXX` into its wrapper and compiler: `ccache g++` is g++ under
/// ccache, as `distcc g++` is under distcc; `g++ -m32` is g++ with a flag.
pub(crate) fn split_wrapper(mut words: Vec<String>) -> (Option<OsString>, Vec<String>) {
    if words.len() < 2 || words[1].starts_with('-') {
        return (wrapper_from_env(), words);
    }
    let wrapper = words.remove(0);
    (Some(OsString::from(wrapper)), words)
}

pub(crate) fn find_compiler(target: &str, out_dir: &Path) -> Compiler {
    let user_flags = split_words(setting("CXXFLAGS", target));
    let mut uses_libcxx = false;
    for flag in &user_flags {
        uses_libcxx |= flag == "-stdlib=libc++";
    }
    let from_env = split_words(setting("CXX", target));
    let mut candidates: Vec<(Option<OsString>, Vec<String>)> = Vec::new();
    if from_env.is_empty() {
        for name in ["c++", "g++", "clang++"] {
            candidates.push((wrapper_from_env(), vec![name.to_owned()]));
        }
    } else {
        candidates.push(split_wrapper(from_env));
    }
    // The oldest compilers the core builds with (g++ 10, clang++ 14) are the
    // first to define the C++20 value of __cplusplus.
    let probe = out_dir.join("probe.cpp");
    let probe_source = "#if __cplusplus < 202002L\n#error the compiler lacks C++20\n#endif\n";
    if let Err(e) = fs::write(&probe, probe_source) {
        fail(&format!("cannot write {}: {}", probe.display(), e));
    }
    let mut tried = Vec::new();
    for (wrapper, words) in candidates {
        let named = match &wrapper {
            Some(w) => format!("{} {}", w.to_string_lossy(), joined(&words, " ")),
            None => joined(&words, " "),
        };
        let with_user_flags = Compiler::new(&wrapper, &words, &user_flags, uses_libcxx);
        match with_user_flags.probe(&probe) {
            Ok(None) => return with_user_flags,
            Ok(Some(message)) => {
                // C++20 with this script's flags alone: the user's flags
                // turned it off (a `-std=` of their own comes later and wins).
                if !user_flags.is_empty() {
                    let without = Compiler::new(&wrapper, &words, &[], uses_libcxx);
                    if let Ok(None) = without.probe(&probe) {
                        fail(&flags_turn_off_cxx20(&named, &user_flags));
                    }
                }
                tried.push(format!("`{}` cannot compile C++20: {}", named, message));
            }
            Err(e) => tried.push(format!("`{}`: {}", named, e)),
        }
    }
    fail(&format!(
        "no C++20 compiler found ({}). Install one, for instance `apt-get install g++` \
         (g++ 10 or newer, or clang++ 14 or newer), or name it in the CXX environment variable.",
        joined(&tried, "; ")
    ));
}

/// The message for flags in `CXXFLAGS` under which a compiler that
/// compiles C++20 no longer does.
pub(crate) fn flags_turn_off_cxx20(compiler: &str, user_flags: &[String]) -> String {
    let mut standards = Vec::new();
    for flag in user_flags {
        if flag.starts_with("-std=") || flag.starts_with("--std") {
            standards.push(flag.clone());
        }
    }
    let cause = if standards.is_empty() {
        format!("a flag in CXXFLAGS (`{}`)", joined(user_flags, " "))
    } else {
        format!("`{}` in CXXFLAGS", joined(&standards, " "))
    };
    format!(
        "{} turns C++20 off: `{}` compiles C++20 without it, but CXXFLAGS come after this \
         script's `-std=c++20`. The core needs C++20 or newer: remove the flag, or name a later \
         standard (`-std=c++20`).",
        cause, compiler
    )
}

impl Compiler {
    /// The compiler `words` (the program, then words of `CXX` after it) run
    /// by `wrapper`, with this script's flags and then `flags`.
    pub(crate) fn new(wrapper: &Option<OsString>, words: &[String], flags: &[String], uses_libcxx: bool) -> Compiler {
        let mut args: Vec<String> = words[1..].to_vec();
        for flag in ["-std=c++20", optimisation_flag(), "-fPIC", "-pipe"] {
            args.push(flag.to_owned());
        }
        args.extend_from_slice(flags);
        Compiler { wrapper: wrapper.clone(), program: OsString::from(&words[0]), args, uses_libcxx }
    }

    pub(crate) fn command(&self) -> Command {
        let mut cmd = match &self.wrapper {
            Some(wrapper) => {
                let mut cmd = Command::new(wrapper);
                cmd.arg(&self.program);
                cmd
            }
            None => Command::new(&self.program),
        };
        cmd.args(&self.args);
        cmd
    }

    /// Checks that the compiler compiles C++20: `Ok(None)` when it does,
    /// `Ok(Some(first line of its messages))` when it does not.
    pub(crate) fn probe(&self, probe: &Path) -> io::Result<Option<String>> {
        let output = self.command().arg("-fsyntax-only").arg(probe).output()?;
        if output.status.success() {
            return Ok(None);
        }
        let messages = String::from_utf8_lossy(&output.stderr);
        Ok(Some(messages.lines().next().unwrap_or("").to_owned()))
    }
}

/// The C++ runtime library the core needs: libc++ when the flags ask for it
/// or the platform's compiler defaults to it, libstdc++ otherwise.
pub(crate) fn cxx_runtime(compiler: &Compiler, target: &str) -> &'static str {
    let mut defaults_to_libcxx = false;
    for part in target.split('-') {
        defaults_to_libcxx |= part == "apple" || part == "freebsd";
    }
    if compiler.uses_libcxx || defaults_to_libcxx {
        "c++"
    } else {
        "stdc++"
    }
}

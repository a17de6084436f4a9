//! Compiles the derive's C++ core and links it into this crate.
//!
//! The core lives in `../../src` relative to this crate, so the crate is used
//! from its repository, as a path or git dependency. A copy of the crate that
//! lives elsewhere names the core's directory in `VANTREL_CORE_DIR`.
//!
//! The compiler is `CXX` when set, otherwise the first of `c++`, `g++` and
//! `clang++` that compiles C++20; `CXXFLAGS` are added to every compile and
//! `AR` names the archiver (default `ar`).

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{self, Command};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

const LIBRARY: &str = "vantrel_core";

/// The directories whose sources make up the core, relative to its root; the
/// root's own `.cpp` files belong to it as well.
const SOURCE_DIRS: &[&str] = &["tokens", "syntax", "bridge"];

fn main() {
    for var in ["VANTREL_CORE_DIR", "CXX", "CXXFLAGS", "AR"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    println!("cargo:rerun-if-changed=build.rs");

    let core = core_dir();
    let files = match discover(&core) {
        Ok(files) => files,
        Err(e) => fail(&format!(
            "cannot read the C++ core at {}: {}",
            core.display(),
            e
        )),
    };
    if files.sources.is_empty() {
        fail(&format!("no C++ sources found under {}", core.display()));
    }
    for path in files.watched.iter().chain(files.sources.iter()) {
        println!("cargo:rerun-if-changed={}", path.display());
    }

    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let compiler = find_compiler(&out_dir);
    let objects = compile_all(&compiler, &core, &files.sources, &out_dir.join("obj"));
    archive(&objects, &out_dir);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    println!("cargo:rustc-link-lib={}", cxx_runtime(&compiler));
}

/// Stops the build with a message that says what to do.
fn fail(message: &str) -> ! {
    eprintln!("error: vantrel_derive: {}", message);
    process::exit(1);
}

fn core_dir() -> PathBuf {
    let dir = match env::var_os("VANTREL_CORE_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => {
            let manifest =
                env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR");
            Path::new(&manifest).join("..").join("..").join("src")
        }
    };
    let dir = fs::canonicalize(&dir).unwrap_or(dir);
    if !dir.join("lib.hpp").is_file() {
        fail(&format!(
            "the C++ core is not at {} (expected its lib.hpp there). Use this crate from the \
             vantrel repository (path or git dependency), or set VANTREL_CORE_DIR to the \
             repository's src directory.",
            dir.display()
        ));
    }
    dir
}

struct CoreFiles {
    sources: Vec<PathBuf>,
    /// Headers and directories: a change to any of them rebuilds the core.
    watched: Vec<PathBuf>,
}

fn discover(core: &Path) -> io::Result<CoreFiles> {
    let mut files = CoreFiles {
        sources: Vec::new(),
        watched: vec![core.to_path_buf()],
    };
    collect(core, false, &mut files)?;
    for dir in SOURCE_DIRS {
        let dir = core.join(dir);
        if dir.is_dir() {
            collect(&dir, true, &mut files)?;
        }
    }
    files.sources.sort();
    files.watched.sort();
    Ok(files)
}

fn collect(dir: &Path, recurse: bool, files: &mut CoreFiles) -> io::Result<()> {
    files.watched.push(dir.to_path_buf());
    let mut entries = Vec::new();
    for entry in fs::read_dir(dir)? {
        entries.push(entry?.path());
    }
    for path in entries {
        if path.is_dir() {
            if recurse {
                collect(&path, true, files)?;
            }
            continue;
        }
        match path.extension().and_then(|e| e.to_str()) {
            Some("cpp") => files.sources.push(path),
            Some("hpp") | Some("h") => files.watched.push(path),
            _ => {}
        }
    }
    Ok(())
}

struct Compiler {
    program: OsString,
    /// Words that followed the program in `CXX`, then `CXXFLAGS`.
    args: Vec<String>,
    uses_libcxx: bool,
}

fn split_words(value: Option<OsString>) -> Vec<String> {
    value
        .and_then(|v| v.into_string().ok())
        .map(|v| v.split_whitespace().map(str::to_owned).collect())
        .unwrap_or_default()
}

fn find_compiler(out_dir: &Path) -> Compiler {
    let flags = split_words(env::var_os("CXXFLAGS"));
    let uses_libcxx = flags.iter().any(|f| f == "-stdlib=libc++");
    let from_env = split_words(env::var_os("CXX"));
    let candidates: Vec<Vec<String>> = if from_env.is_empty() {
        ["c++", "g++", "clang++"]
            .iter()
            .map(|c| vec![c.to_string()])
            .collect()
    } else {
        vec![from_env]
    };
    let probe = out_dir.join("probe.cpp");
    let probe_source = "#include <concepts>\n#include <span>\n\
        template <std::integral T> T twice(T t) { return t + t; }\n\
        int probe(std::span<const int> s) { return twice(static_cast<int>(s.size())); }\n";
    if let Err(e) = fs::write(&probe, probe_source) {
        fail(&format!("cannot write {}: {}", probe.display(), e));
    }
    let mut tried = Vec::new();
    for words in candidates {
        let mut args: Vec<String> = words[1..].to_vec();
        args.extend(flags.iter().cloned());
        let compiler = Compiler {
            program: OsString::from(&words[0]),
            args,
            uses_libcxx,
        };
        let status = compiler
            .command()
            .arg("-c")
            .arg(&probe)
            .arg("-o")
            .arg(out_dir.join("probe.o"))
            .output();
        match status {
            Ok(output) if output.status.success() => return compiler,
            Ok(output) => tried.push(format!(
                "`{}` cannot compile C++20: {}",
                words.join(" "),
                String::from_utf8_lossy(&output.stderr)
                    .lines()
                    .next()
                    .unwrap_or("")
            )),
            Err(e) => tried.push(format!("`{}`: {}", words.join(" "), e)),
        }
    }
    fail(&format!(
        "no C++20 compiler found ({}). Install one, for instance `apt-get install g++` \
         (g++ 10 or newer, or clang++ 14 or newer), or name it in the CXX environment variable.",
        tried.join("; ")
    ));
}

impl Compiler {
    fn command(&self) -> Command {
        let mut cmd = Command::new(&self.program);
        cmd.args(["-std=c++20", "-O2", "-fPIC"]);
        cmd.args(&self.args);
        cmd
    }
}

fn jobs() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse().ok())
        .or_else(|| std::thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
}

/// Compiles every source on a pool of threads; returns the object files in
/// the order of `sources`.
fn compile_all(
    compiler: &Compiler,
    core: &Path,
    sources: &[PathBuf],
    obj_dir: &Path,
) -> Vec<PathBuf> {
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|src| {
            let relative = src.strip_prefix(core).unwrap_or(src);
            obj_dir.join(relative).with_extension("o")
        })
        .collect();
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..jobs().min(sources.len()) {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                if i >= sources.len() {
                    break;
                }
                if let Err(message) = compile_one(compiler, core, &sources[i], &objects[i]) {
                    failures
                        .lock()
                        .unwrap_or_else(|e| e.into_inner())
                        .push(message);
                }
            });
        }
    });
    let failures = failures.into_inner().unwrap_or_else(|e| e.into_inner());
    if !failures.is_empty() {
        fail(&format!(
            "the C++ core does not compile:\n{}",
            failures.join("\n")
        ));
    }
    objects
}

fn compile_one(
    compiler: &Compiler,
    core: &Path,
    source: &Path,
    object: &Path,
) -> Result<(), String> {
    if let Some(parent) = object.parent() {
        fs::create_dir_all(parent).map_err(|e| format!("{}: {}", parent.display(), e))?;
    }
    let output = compiler
        .command()
        .arg("-I")
        .arg(core)
        .arg("-c")
        .arg(source)
        .arg("-o")
        .arg(object)
        .output()
        .map_err(|e| format!("{}: cannot run the compiler: {}", source.display(), e))?;
    if output.status.success() {
        Ok(())
    } else {
        Err(format!(
            "{}:\n{}",
            source.display(),
            String::from_utf8_lossy(&output.stderr)
        ))
    }
}

fn archive(objects: &[PathBuf], out_dir: &Path) {
    let library = out_dir.join(format!("lib{}.a", LIBRARY));
    let _ = fs::remove_file(&library);
    let ar = env::var_os("AR")
        .filter(|a| !a.is_empty())
        .unwrap_or_else(|| OsString::from("ar"));
    let output = Command::new(&ar)
        .arg("crs")
        .arg(&library)
        .args(objects)
        .output();
    match output {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(&format!(
            "`{}` failed to archive the core: {}",
            ar.to_string_lossy(),
            String::from_utf8_lossy(&output.stderr)
        )),
        Err(e) => fail(&format!(
            "cannot run the archiver `{}` ({}). Install binutils (`apt-get install binutils`) or name \
             the archiver in the AR environment variable.",
            ar.to_string_lossy(),
            e
        )),
    }
}

/// The C++ runtime library the core needs: libc++ when the flags ask for it
/// or the platform's compiler defaults to it, libstdc++ otherwise.
fn cxx_runtime(compiler: &Compiler) -> &'static str {
    let target = env::var("TARGET").unwrap_or_default();
    if compiler.uses_libcxx || target.contains("apple") || target.contains("freebsd") {
        "c++"
    } else {
        "stdc++"
    }
}

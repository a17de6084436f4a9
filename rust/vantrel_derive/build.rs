//! Compiles the derive's C++ core and links it into this crate.
//!
//! The core's sources are part of this package, in `core/`. They are
//! compiled as a few unity translation units (each includes several of the
//! core's files), because reading the standard headers dominates the cost of
//! a small translation unit: one unit when the build has no spare jobs, up to
//! `MAX_UNITS` when cargo's jobserver has slots free right now, so that a
//! build on an idle machine finishes sooner and a busy one spends no extra
//! CPU. Where the jobserver cannot be read without waiting (it is read
//! through `/proc` on Linux), `NUM_JOBS` sets the number of units.
//!
//! Settings, as C and C++ build scripts commonly read them: the compiler is
//! `CXX_<target>`, `HOST_CXX` or `CXX`, otherwise the first of `c++`, `g++`
//! and `clang++` that compiles C++20; `CXXFLAGS_<target>`, `HOST_CXXFLAGS`
//! and `CXXFLAGS` are added to every compile, after this script's own flags;
//! `AR_<target>`, `HOST_AR` or `AR` names the archiver (default `ar`).
//! A compiler wrapper (a cache such as ccache or sccache, or a distributed
//! build) runs every compile: the first word of `CXX` when there is more
//! than one, otherwise `VANTREL_CXX_WRAPPER`, otherwise `RUSTC_WRAPPER` when
//! it names ccache or sccache (a wrapper of rustc that is neither is meant for
//! rustc alone, and is not used for C++).
//! `OPT_LEVEL` picks the optimisation: `-Og` for cargo's 0 and 1 (the core
//! runs four times slower unoptimised, for an eighth less compile, and `-O1`
//! costs three fifths more to compile for twice the speed),
//! `-O2` for 2 and 3, `-Os` for `s` and `z`. Debug information is not asked
//! for (add `-g` to `CXXFLAGS` to have it). Everything is written under
//! `OUT_DIR`.
//!
//! The script is part of every clean build of a crate that uses the derive,
//! and is compiled unoptimised there: it is written with plain loops over
//! few types, as each generic function of the standard library it uses
//! (a sort, an iterator adaptor, a closure passed to one) is compiled anew
//! into it.
//!
//! The same script builds the command-line tool's package, which carries
//! the tool's sources in `tools/` beside `core/`: there it compiles those
//! and the core's tool-only sources too, and the tool's C++ `main` is the
//! program's entry. In the packages whose program is Rust
//! (`RUST_MAIN_PACKAGES`: `cargo vantrel`), that `main` is compiled under
//! another name, and `vantrel_expand_entry` calls it with C linkage.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs::{self, File, OpenOptions};
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{self, Command, Stdio};

const LIBRARY: &str = "vantrel_core";

/// The directories whose sources make up the core, relative to `core/`, one
/// a layer.
const SOURCE_DIRS: &[&str] = &["tokens", "syntax", "derive", "bridge"];

/// The directory of the sources that serve the command-line tool and the
/// tests only (the pretty printer, texts in standard strings and streams,
/// the map of source files with their lines and columns), relative to
/// `core/`: compiled only with the tool's sources, as a unit's object is
/// linked whole.
const TOOL_ONLY_DIR: &str = "tool_only";

/// The packages that carry the tool's sources for a program whose `main` is
/// Rust's: the tool's C++ `main` is renamed for them.
const RUST_MAIN_PACKAGES: &[&str] = &["cargo-vantrel"];

/// The tool's source that defines its `main`, relative to the package.
const TOOL_MAIN: &str = "tools/vantrel_expand.cpp";

/// What a unit includes in place of the tool's source when `main` is Rust's:
/// the tool under the name `vantrel_expand_main` (as its fuzz target
/// compiles it), and an entry of C linkage that Rust can call.
const RENAMED_MAIN: (&str, &str) = (
    "#define main vantrel_expand_main\n",
    "#undef main\n\
     extern \"C\" int vantrel_expand_entry(int argc, char** argv) { return vantrel_expand_main(argc, argv); }\n",
);

/// More units than this gain little: each one reads the same headers again.
const MAX_UNITS: usize = 8;

/// Where a compiler wrapper may be named, in the order they are tried after
/// the first word of `CXX`.
const WRAPPER_SETTINGS: [&str; 2] = ["VANTREL_CXX_WRAPPER", "RUSTC_WRAPPER"];

/// The wrappers of rustc that wrap C and C++ compilers as well.
const CACHING_WRAPPERS: [&str; 2] = ["sccache", "ccache"];

fn main() {
    let target = env::var("TARGET").unwrap_or_default();
    for var in ["CXX", "CXXFLAGS", "AR"] {
        for name in setting_names(var, &target) {
            println!("cargo:rerun-if-env-changed={}", name);
        }
    }
    for var in WRAPPER_SETTINGS {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    println!("cargo:rerun-if-changed=build.rs");

    let manifest = env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR");
    let core = Path::new(&manifest).join("core");
    let tool = Path::new(&manifest).join("tools");
    let tool = if tool.is_dir() { Some(tool) } else { None };
    let files = match discover(&core, tool.as_deref()) {
        Ok(files) if !files.sources.is_empty() => files,
        Ok(_) => fail(&format!("no C++ sources found in {}", core.display())),
        Err(e) => fail(&format!("cannot read the C++ core at {}: {}", core.display(), e)),
    };
    for path in files.watched.iter().chain(files.sources.iter()) {
        println!("cargo:rerun-if-changed={}", path.display());
    }

    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let compiler = find_compiler(&target, &out_dir);
    let mut slots = Slots::take(MAX_UNITS - 1);
    let units = write_units(&files.sources, 1 + slots.len(), &out_dir);
    let compiled = compile_all(&compiler, &core, &units, &mut slots);
    drop(slots);
    let objects = compiled.unwrap_or_else(|message| fail(&message));
    archive(&objects, &target, &out_dir);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    println!("cargo:rustc-link-lib={}", cxx_runtime(&compiler, &target));
}

/// Stops the build with a message that says what to do. Slots taken from
/// the jobserver must have been given back before.
fn fail(message: &str) -> ! {
    let package = env::var("CARGO_PKG_NAME").unwrap_or_else(|_| "vantrel_derive".to_owned());
    eprintln!("error: {}: {}", package, message);
    process::exit(1);
}

/// The variables that may set `var`, most specific first: for the target
/// (`CXX_x86_64-unknown-linux-gnu`, `CXX_x86_64_unknown_linux_gnu`), for
/// the host (a proc macro runs on the host), then the plain name.
fn setting_names(var: &str, target: &str) -> Vec<String> {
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

fn setting(var: &str, target: &str) -> Option<OsString> {
    for name in setting_names(var, target) {
        if let Some(value) = non_empty_var(&name) {
            return Some(value);
        }
    }
    None
}

fn non_empty_var(name: &str) -> Option<OsString> {
    match env::var_os(name) {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

struct CoreFiles {
    sources: Vec<PathBuf>,
    /// Headers and directories: a change to any of them rebuilds the core.
    watched: Vec<PathBuf>,
}

/// The core's sources and headers; with `tool`, the tool's sources too and
/// the core's tool-only ones.
fn discover(core: &Path, tool: Option<&Path>) -> io::Result<CoreFiles> {
    let mut files = CoreFiles { sources: Vec::new(), watched: Vec::new() };
    collect(core, false, &mut files)?;
    for dir in SOURCE_DIRS {
        let dir = core.join(dir);
        if dir.is_dir() {
            collect(&dir, true, &mut files)?;
        }
    }
    if let Some(tool) = tool {
        collect(&core.join(TOOL_ONLY_DIR), true, &mut files)?;
        collect(tool, false, &mut files)?;
    }
    sort_paths(&mut files.sources);
    sort_paths(&mut files.watched);
    Ok(files)
}

/// Sorts a few dozen paths in place (an insertion sort: the standard one is
/// far more code to compile than this script has paths).
fn sort_paths(paths: &mut [PathBuf]) {
    for i in 1..paths.len() {
        let mut j = i;
        while j > 0 && paths[j] < paths[j - 1] {
            paths.swap(j, j - 1);
            j -= 1;
        }
    }
}

fn collect(dir: &Path, recurse: bool, files: &mut CoreFiles) -> io::Result<()> {
    files.watched.push(dir.to_path_buf());
    for entry in fs::read_dir(dir)? {
        let path = entry?.path();
        if path.is_dir() {
            if recurse {
                collect(&path, true, files)?;
            }
            continue;
        }
        let extension = match path.extension() {
            Some(extension) => extension.to_str(),
            None => None,
        };
        match extension {
            Some("cpp") => files.sources.push(path),
            Some("hpp") | Some("h") => files.watched.push(path),
            _ => {}
        }
    }
    Ok(())
}

struct Compiler {
    /// The wrapper that runs the compiler (a cache, a distributed build), if any.
    wrapper: Option<OsString>,
    program: OsString,
    /// Words that followed the program in `CXX`, then this script's flags,
    /// then the user's `CXXFLAGS`.
    args: Vec<String>,
    uses_libcxx: bool,
}

fn split_words(value: Option<OsString>) -> Vec<String> {
    let mut words = Vec::new();
    if let Some(Ok(value)) = value.map(OsString::into_string) {
        for word in value.split_whitespace() {
            words.push(word.to_owned());
        }
    }
    words
}

/// `words` with `separator` between them.
fn joined(words: &[String], separator: &str) -> String {
    let mut text = String::new();
    for (i, word) in words.iter().enumerate() {
        if i > 0 {
            text.push_str(separator);
        }
        text.push_str(word);
    }
    text
}

fn optimisation_flag() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("2") | Ok("3") => "-O2",
        Ok("s") | Ok("z") => "-Os",
        _ => "-Og",
    }
}

/// Whether `program` is one of the caching wrappers, by its file name
/// (`/usr/bin/sccache`, `sccache.exe`).
fn is_caching_wrapper(program: &str) -> bool {
    match Path::new(program).file_stem() {
        Some(stem) => stem == CACHING_WRAPPERS[0] || stem == CACHING_WRAPPERS[1],
        None => false,
    }
}

/// The wrapper for a compiler named without one: `VANTREL_CXX_WRAPPER`
/// whatever it names, `RUSTC_WRAPPER` only when it names a caching wrapper.
fn wrapper_from_env() -> Option<OsString> {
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
fn split_wrapper(mut words: Vec<String>) -> (Option<OsString>, Vec<String>) {
    if words.len() < 2 || words[1].starts_with('-') {
        return (wrapper_from_env(), words);
    }
    let wrapper = words.remove(0);
    (Some(OsString::from(wrapper)), words)
}

fn find_compiler(target: &str, out_dir: &Path) -> Compiler {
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
fn flags_turn_off_cxx20(compiler: &str, user_flags: &[String]) -> String {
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
    fn new(wrapper: &Option<OsString>, words: &[String], flags: &[String], uses_libcxx: bool) -> Compiler {
        let mut args: Vec<String> = words[1..].to_vec();
        for flag in ["-std=c++20", optimisation_flag(), "-fPIC", "-pipe"] {
            args.push(flag.to_owned());
        }
        args.extend_from_slice(flags);
        Compiler { wrapper: wrapper.clone(), program: OsString::from(&words[0]), args, uses_libcxx }
    }

    fn command(&self) -> Command {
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
    fn probe(&self, probe: &Path) -> io::Result<Option<String>> {
        let output = self.command().arg("-fsyntax-only").arg(probe).output()?;
        if output.status.success() {
            return Ok(None);
        }
        let messages = String::from_utf8_lossy(&output.stderr);
        Ok(Some(messages.lines().next().unwrap_or("").to_owned()))
    }
}

/// Writes `count` translation units (fewer when there are fewer sources),
/// each including a share of the sources of about the same cost; returns
/// their paths.
fn write_units(sources: &[PathBuf], count: usize, out_dir: &Path) -> Vec<PathBuf> {
    let count = count.clamp(1, sources.len());
    let package = env::var("CARGO_PKG_NAME").unwrap_or_default();
    let mut rust_main = false;
    for name in RUST_MAIN_PACKAGES {
        rust_main |= package == *name;
    }
    // Costliest first, each to the unit with the least so far; of sources
    // that cost the same, the first by path.
    let mut costs = Vec::with_capacity(sources.len());
    for source in sources {
        costs.push(compile_cost(source));
    }
    let mut unit_of = vec![usize::MAX; sources.len()];
    let mut unit_costs = vec![0usize; count];
    for _ in 0..sources.len() {
        let mut costliest = usize::MAX;
        for (i, &cost) in costs.iter().enumerate() {
            if unit_of[i] == usize::MAX && (costliest == usize::MAX || cost > costs[costliest]) {
                costliest = i;
            }
        }
        let mut cheapest = 0;
        for (unit, &cost) in unit_costs.iter().enumerate() {
            if cost < unit_costs[cheapest] {
                cheapest = unit;
            }
        }
        unit_of[costliest] = cheapest;
        unit_costs[cheapest] += costs[costliest];
    }
    let dir = out_dir.join("units");
    if let Err(e) = fs::create_dir_all(&dir) {
        fail(&format!("cannot create {}: {}", dir.display(), e));
    }
    let mut units = Vec::new();
    for unit in 0..count {
        // The sources are sorted, so a unit's text depends on its share alone.
        let mut text = String::new();
        for (i, source) in sources.iter().enumerate() {
            if unit_of[i] == unit {
                let renamed = rust_main && source.ends_with(TOOL_MAIN);
                if renamed {
                    text.push_str(RENAMED_MAIN.0);
                }
                text.push_str(&format!("#include \"{}\"\n", source.display()));
                if renamed {
                    text.push_str(RENAMED_MAIN.1);
                }
            }
        }
        let path = dir.join(format!("core{}.cpp", unit));
        if let Err(e) = fs::write(&path, text) {
            fail(&format!("cannot write {}: {}", path.display(), e));
        }
        units.push(path);
    }
    units
}

/// Compiles every unit at once: there are as many units as this script holds
/// slots (its own plus `slots`). A slot is handed back as each compiler
/// finishes. Returns the object files in the order of `units`, or the
/// compiler's messages.
fn compile_all(compiler: &Compiler, core: &Path, units: &[PathBuf], slots: &mut Slots) -> Result<Vec<PathBuf>, String> {
    let mut running = Vec::new();
    let mut failures = Vec::new();
    for unit in units {
        let object = unit.with_extension("o");
        let log = unit.with_extension("log");
        let log_file = match File::create(&log) {
            Ok(file) => file,
            Err(e) => {
                failures.push(format!("cannot write {}: {}", log.display(), e));
                continue;
            }
        };
        // Run in the units' directory and named relative to it, a unit
        // compiles to the same command and the same preprocessed text
        // whatever the target directory, so that a compiler cache finds
        // what another build stored.
        let mut command = compiler.command();
        if let Some(dir) = unit.parent() {
            command.current_dir(dir);
        }
        command
            .arg("-I")
            .arg(core)
            .arg("-c")
            .arg(file_name(unit))
            .arg("-o")
            .arg(file_name(&object))
            .stdout(Stdio::null())
            .stderr(log_file);
        match command.spawn() {
            Ok(child) => running.push((child, unit, log, object)),
            Err(e) => failures.push(format!("{}: cannot run the compiler: {}", unit.display(), e)),
        }
    }
    let mut objects = Vec::new();
    for (mut child, unit, log, object) in running {
        let status = child.wait();
        slots.release_one();
        match status {
            Ok(status) if status.success() => objects.push(object),
            Ok(_) => failures.push(first_lines_of(&log, 40)),
            Err(e) => failures.push(format!("{}: {}", unit.display(), e)),
        }
    }
    if failures.is_empty() {
        Ok(objects)
    } else {
        Err(format!("the C++ core does not compile:\n{}", joined(&failures, "\n")))
    }
}

fn file_name(path: &Path) -> &OsStr {
    path.file_name().unwrap_or_default()
}

/// The compiler's messages for one unit, cut after `most` lines: the first
/// error is what matters, and the rest is in the log.
fn first_lines_of(log: &Path, most: usize) -> String {
    let text = fs::read_to_string(log).unwrap_or_default();
    let mut shown = String::new();
    let mut lines = 0;
    for line in text.lines() {
        if lines < most {
            if lines > 0 {
                shown.push('\n');
            }
            shown.push_str(line);
        }
        lines += 1;
    }
    if lines > most {
        shown.push_str(&format!("\n[{} more lines in {}]", lines - most, log.display()));
    }
    shown
}

/// A rough measure of what a source costs to compile: its statements and
/// blocks, plus a share for what each file instantiates. Bytes would mislead:
/// the largest file is a table of data that compiles in no time.
fn compile_cost(source: &Path) -> usize {
    let mut cost = 40;
    for byte in fs::read(source).unwrap_or_default() {
        if byte == b';' || byte == b'{' {
            cost += 1;
        }
    }
    cost
}

/// Cargo's jobserver, as it passes it in `CARGO_MAKEFLAGS`: a pipe whose
/// bytes are free job slots. A build script holds one slot implicitly; each
/// byte it reads is one more, and it writes the same byte back when done.
struct Jobserver {
    read: File,
    write: File,
}

/// The slots this script holds besides its own. Those taken from the
/// jobserver are given back one by one, and all of them when dropped, on
/// every way out of the script that does not abort.
struct Slots {
    tokens: Vec<u8>,
    /// Where the tokens go back; none when they were not taken from a
    /// jobserver.
    write: Option<File>,
}

impl Slots {
    /// Up to `most` more slots: those free right now in cargo's jobserver,
    /// or, where it cannot be read without waiting, what `NUM_JOBS` allows.
    fn take(most: usize) -> Slots {
        match Jobserver::from_env() {
            Some(jobserver) => jobserver.acquire(most),
            None => {
                let jobs = match env::var("NUM_JOBS").map(|n| n.parse::<usize>()) {
                    Ok(Ok(jobs)) => jobs,
                    _ => 1,
                };
                Slots { tokens: vec![b'+'; jobs.saturating_sub(1).min(most)], write: None }
            }
        }
    }

    fn len(&self) -> usize {
        self.tokens.len()
    }

    fn release_one(&mut self) {
        if let Some(token) = self.tokens.pop() {
            if let Some(write) = self.write.as_mut() {
                let _ = write.write_all(&[token]);
            }
        }
    }
}

impl Drop for Slots {
    fn drop(&mut self) {
        while !self.tokens.is_empty() {
            self.release_one();
        }
    }
}

impl Jobserver {
    fn from_env() -> Option<Jobserver> {
        let flags = env::var("CARGO_MAKEFLAGS").ok()?;
        // The last of `--jobserver-auth=` (or the older `--jobserver-fds=`)
        // counts: `R,W` names inherited descriptors, `fifo:PATH` a named pipe.
        let mut auth = None;
        for word in flags.split_whitespace() {
            if let Some(value) = word.strip_prefix("--jobserver-auth=") {
                auth = Some(value);
            } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
                auth = Some(value);
            }
        }
        let auth = auth?;
        let (read_path, write_path) = match auth.strip_prefix("fifo:") {
            Some(path) => (PathBuf::from(path), PathBuf::from(path)),
            None => {
                let (r, w) = auth.split_once(',')?;
                let fds = Path::new("/proc/self/fd");
                (fds.join(r), fds.join(w))
            }
        };
        // Opening the pipe anew gives this script its own non-blocking
        // handle on it, leaving the inherited descriptors as they are.
        Some(Jobserver { read: open_nonblocking(&read_path, false)?, write: open_nonblocking(&write_path, true)? })
    }

    /// Takes up to `most` slots that are free right now, without waiting.
    fn acquire(mut self, most: usize) -> Slots {
        let mut tokens = Vec::new();
        let mut byte = [0u8; 1];
        while tokens.len() < most {
            match self.read.read(&mut byte) {
                Ok(1) => tokens.push(byte[0]),
                Err(e) if e.kind() == io::ErrorKind::Interrupted => continue,
                _ => break,
            }
        }
        Slots { tokens, write: Some(self.write) }
    }
}

#[cfg(unix)]
fn open_nonblocking(path: &Path, write: bool) -> Option<File> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    // O_NONBLOCK of Linux on the architectures that share the generic value.
    const O_NONBLOCK: i32 = 0o4000;
    if !cfg!(target_os = "linux")
        || !cfg!(any(
            target_arch = "x86_64",
            target_arch = "x86",
            target_arch = "aarch64",
            target_arch = "arm",
            target_arch = "riscv64",
            target_arch = "s390x",
            target_arch = "loongarch64"
        ))
    {
        return None;
    }
    // Only a pipe is a jobserver: a descriptor that was closed and reused
    // for something else must not be read from.
    if !fs::metadata(path).map_or(false, |m| m.file_type().is_fifo()) {
        return None;
    }
    OpenOptions::new().read(!write).write(write).custom_flags(O_NONBLOCK).open(path).ok()
}

#[cfg(not(unix))]
fn open_nonblocking(_path: &Path, _write: bool) -> Option<File> {
    None
}

fn archive(objects: &[PathBuf], target: &str, out_dir: &Path) {
    let library = out_dir.join(format!("lib{}.a", LIBRARY));
    let _ = fs::remove_file(&library);
    let ar = setting("AR", target).unwrap_or_else(|| OsString::from("ar"));
    let output = Command::new(&ar).arg("crs").arg(&library).args(objects).output();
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
fn cxx_runtime(compiler: &Compiler, target: &str) -> &'static str {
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

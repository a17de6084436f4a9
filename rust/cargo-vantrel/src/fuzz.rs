//! `cargo vantrel fuzz`: the libFuzzer targets of a crate, in the layout
//! Rust's fuzzing tools share: a crate of their own in `fuzz/` beside the
//! crate's `Cargo.toml`, which is its own workspace, so that `cargo build`
//! and `cargo test` of the crate never build it; one binary per target in
//! `fuzz/fuzz_targets/NAME.rs`; the corpus in `fuzz/corpus/NAME` and what
//! the fuzzer finds in `fuzz/artifacts/NAME`.
//!
//! A target is compiled by rustc with libFuzzer's coverage instrumentation
//! (sanitizer coverage), `--cfg fuzzing`, debug assertions and overflow
//! checks, in the release profile, for the host named as `--target` so that
//! none of it reaches build scripts or the derive; it is linked against the
//! libFuzzer runtime of the installed clang. Under OSS-Fuzz or
//! ClusterFuzzLite (`LIB_FUZZING_ENGINE` set) the engine is the libFuzzer of
//! their clang (`CC`), or the library `LIB_FUZZING_ENGINE` names.
//!
//! For `replay` and `save` the same target is built as a plain program,
//! without `--cfg fuzzing` and without libFuzzer: `fuzz_target!` then gives
//! it a `main` that runs the files it is given through the property.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

use crate::manifest::{self, Section};
use crate::Outcome;

const USAGE: &str = "\
usage: cargo vantrel fuzz <command> [options]

The libFuzzer targets of the crate whose Cargo.toml is found from the current
folder upwards, in fuzz/ beside it: fuzz/Cargo.toml (a crate and a workspace of
its own, which cargo build and cargo test of the crate never build),
fuzz/fuzz_targets/NAME.rs, fuzz/corpus/NAME, fuzz/artifacts/NAME.

Commands:
  init                      makes fuzz/Cargo.toml, with no target
  add NAME                  adds the target NAME (and fuzz/, the first time)
  list                      prints the names of the targets
  build [NAME]              builds one target, or every one
  run NAME [CORPUS...] [-- LIBFUZZER-ARGS...]
                            builds NAME and fuzzes it on fuzz/corpus/NAME (or
                            the folders named) until a crash, which it saves in
                            fuzz/artifacts/NAME; arguments after -- go to
                            libFuzzer (-max_total_time=60, -runs=N, -jobs=N)
  cmin NAME [-- LIBFUZZER-ARGS...]
                            shrinks fuzz/corpus/NAME to the inputs that keep
                            its coverage
  tmin NAME FILE [-- LIBFUZZER-ARGS...]
                            shrinks a crash to a smaller input that still
                            crashes, saved in fuzz/artifacts/NAME
  replay NAME FILE|DIR...   runs inputs through the target's property without
                            libFuzzer: prints each value ({:?}) and the panic
  save NAME FILE --to SAVED
                            adds FILE to the saved failures that a test's
                            vantrel::check replays first (the test's file in
                            its vantrel-regressions/ folder)

Build options (build, run, cmin, tmin, replay, save):
  --release                 the release profile (the default)
  --dev                     the dev profile (unoptimised)
  --debug-assertions        debug assertions and overflow checks (the default)
  --no-debug-assertions     neither
  --sanitizer address|none  AddressSanitizer (needs a nightly rustc) or none
                            (the default; FUZZ_SANITIZER sets it too)
  --jobs N, -j N            cargo's parallel jobs
  --fuzz-dir DIR            the fuzz crate's folder (default fuzz, or FUZZ_DIR)
  --mutator                 the structure-aware mutator of fuzz_target! built in
                            (`--cfg vantrel_mutator`): it changes inputs along
                            the value's structure; VANTREL_MUTATOR=off turns it
                            off at run time

Settings: FUZZ_TOOLCHAIN (a rustup toolchain as `+nightly`; by default nightly
when rustup has it, else the current toolchain: the flags are stable ones),
CLANG (the clang whose libFuzzer is linked), RUSTFLAGS (added after the
fuzzing flags), CARGO_TARGET_DIR (default fuzz/target); LIB_FUZZING_ENGINE,
CC: the engine of OSS-Fuzz and ClusterFuzzLite builds.
";

pub fn main(args: &[String]) -> Outcome {
    let command = match args.first() {
        Some(command) => command.as_str(),
        None => {
            eprint!("{}", USAGE);
            return Ok(2);
        }
    };
    if command == "--help" || command == "-h" || command == "help" {
        print!("{}", USAGE);
        return Ok(0);
    }
    let parsed = Parsed::from(&args[1..])?;
    if parsed.help {
        print!("{}", command_usage(command).unwrap_or(USAGE));
        return Ok(0);
    }
    let arity = |least: usize, most: usize| -> Result<(), String> {
        if parsed.words.len() < least || parsed.words.len() > most {
            Err(format!(
                "wrong arguments; usage: {}",
                command_usage(command).unwrap_or(USAGE).lines().next().unwrap_or("")
            ))
        } else {
            Ok(())
        }
    };
    let layout = Layout::find(&parsed.options)?;
    match command {
        "init" => {
            arity(0, 0)?;
            layout.init()?;
            Ok(0)
        }
        "add" => {
            arity(1, 1)?;
            layout.add(&parsed.words[0])?;
            Ok(0)
        }
        "list" => {
            arity(0, 0)?;
            for name in layout.targets()? {
                println!("{}", name);
            }
            Ok(0)
        }
        "build" => {
            arity(0, 1)?;
            let which = parsed.words.first().map(String::as_str);
            if let Some(name) = which {
                layout.known(name)?;
            }
            layout.build(&parsed.options, which)?;
            Ok(0)
        }
        "run" => {
            arity(1, usize::MAX)?;
            let name = &parsed.words[0];
            layout.known(name)?;
            let binary = layout.build(&parsed.options, Some(name))?;
            let artifacts = layout.dir.join("artifacts").join(name);
            create_dir(&artifacts)?;
            let mut corpora: Vec<PathBuf> = parsed.words[1..].iter().map(PathBuf::from).collect();
            if corpora.is_empty() {
                let corpus = layout.dir.join("corpus").join(name);
                create_dir(&corpus)?;
                corpora.push(corpus);
            }
            // A later -artifact_prefix among the arguments wins over this one.
            let mut command = Command::new(&binary);
            command.arg(format!("-artifact_prefix={}/", artifacts.display()));
            command.args(&parsed.passed).args(&corpora);
            run_to_end(command, &binary)
        }
        "cmin" => {
            arity(1, 1)?;
            let name = &parsed.words[0];
            layout.known(name)?;
            let binary = layout.build(&parsed.options, Some(name))?;
            let corpus = layout.dir.join("corpus").join(name);
            create_dir(&corpus)?;
            let merged = layout.dir.join("corpus").join(format!(".{}.cmin", name));
            let _ = fs::remove_dir_all(&merged);
            create_dir(&merged)?;
            let before = count_files(&corpus);
            let mut command = Command::new(&binary);
            command.arg("-merge=1").args(&parsed.passed).arg(&merged).arg(&corpus);
            let status = run_to_end(command, &binary)?;
            if status != 0 {
                let _ = fs::remove_dir_all(&merged);
                return Err(format!("the merge into {} failed (exit status {})", merged.display(), status));
            }
            fs::remove_dir_all(&corpus).map_err(|e| format!("cannot remove {}: {}", corpus.display(), e))?;
            fs::rename(&merged, &corpus)
                .map_err(|e| format!("cannot move {} to {}: {}", merged.display(), corpus.display(), e))?;
            eprintln!("{}: {} inputs, from {}", corpus.display(), count_files(&corpus), before);
            Ok(0)
        }
        "tmin" => {
            arity(2, 2)?;
            let name = &parsed.words[0];
            layout.known(name)?;
            let file = PathBuf::from(&parsed.words[1]);
            if !file.is_file() {
                return Err(format!("{} is not a file", file.display()));
            }
            let binary = layout.build(&parsed.options, Some(name))?;
            let artifacts = layout.dir.join("artifacts").join(name);
            create_dir(&artifacts)?;
            let base = file.file_name().map(|n| n.to_string_lossy().into_owned()).unwrap_or_default();
            let out = artifacts.join(format!("minimized-from-{}", base));
            let mut command = Command::new(&binary);
            command
                .arg("-minimize_crash=1")
                .arg("-runs=10000")
                .arg(format!("-exact_artifact_path={}", out.display()))
                .args(&parsed.passed)
                .arg(&file);
            let status = run_to_end(command, &binary)?;
            if out.is_file() {
                eprintln!("the smallest crash found: {} ({} bytes)", out.display(), file_len(&out));
                Ok(0)
            } else {
                Err(format!("libFuzzer left no smaller crash (exit status {}): does {} crash?", status, file.display()))
            }
        }
        "replay" => {
            arity(2, usize::MAX)?;
            let name = &parsed.words[0];
            layout.known(name)?;
            let binary = layout.build_replay(&parsed.options, name)?;
            let mut command = Command::new(&binary);
            command.args(&parsed.words[1..]);
            run_to_end(command, &binary)
        }
        "save" => {
            arity(2, 2)?;
            let name = &parsed.words[0];
            layout.known(name)?;
            let to = match &parsed.options.save_to {
                Some(to) => PathBuf::from(to),
                None => return Err("save needs --to FILE: the saved failures of the test that is to replay it".into()),
            };
            let file = PathBuf::from(&parsed.words[1]);
            let bytes = fs::read(&file).map_err(|e| format!("cannot read {}: {}", file.display(), e))?;
            let binary = layout.build_replay(&parsed.options, name)?;
            let output = Command::new(&binary)
                .arg(&file)
                .stderr(Stdio::inherit())
                .output()
                .map_err(|e| format!("cannot run {}: {}", binary.display(), e))?;
            let stdout = String::from_utf8_lossy(&output.stdout);
            let value = stdout
                .lines()
                .find_map(|line| line.strip_prefix("value: "))
                .ok_or_else(|| format!("{} gives no value for the target {}", file.display(), name))?;
            save(&to, &bytes, value)?;
            let fails = if output.status.success() { "it passes now" } else { "it fails" };
            eprintln!("saved {} in {} ({}): the test replays it first", file.display(), to.display(), fails);
            Ok(0)
        }
        other => Err(format!("no command `fuzz {}` (cargo vantrel fuzz --help)", other)),
    }
}

/// The first lines of the usage for one command, for its `--help`.
fn command_usage(command: &str) -> Option<&'static str> {
    let start = USAGE.find(&format!("\n  {} ", command)).or_else(|| USAGE.find(&format!("\n  {}\n", command)))?;
    let rest = &USAGE[start + 1..];
    // The command's lines run to the next command or the options.
    let mut end = 0;
    for (i, line) in rest.lines().enumerate() {
        if i > 0 && ((line.starts_with("  ") && !line.starts_with("   ")) || line.is_empty()) {
            break;
        }
        end += line.len() + 1;
    }
    let text = &rest[..end];
    let options = &USAGE[USAGE.find("Build options").unwrap_or(USAGE.len())..];
    // Leaked once per process, for a `--help`.
    Some(Box::leak(format!("usage: cargo vantrel fuzz {}\n{}", text.trim_start(), options).into_boxed_str()))
}

#[derive(Default)]
pub struct Options {
    dev: bool,
    no_debug_assertions: bool,
    sanitizer: Option<String>,
    jobs: Option<String>,
    fuzz_dir: Option<String>,
    save_to: Option<String>,
    mutator: bool,
}

/// A command's arguments: its words, its options, and what follows `--`.
struct Parsed {
    words: Vec<String>,
    options: Options,
    passed: Vec<String>,
    help: bool,
}

impl Parsed {
    fn from(args: &[String]) -> Result<Parsed, String> {
        let mut parsed = Parsed { words: Vec::new(), options: Options::default(), passed: Vec::new(), help: false };
        let mut i = 0;
        while i < args.len() {
            let arg = args[i].as_str();
            let mut value = |name: &str| -> Result<String, String> {
                if let Some(v) = arg.strip_prefix(&format!("{}=", name)) {
                    return Ok(v.to_owned());
                }
                i += 1;
                args.get(i).cloned().ok_or_else(|| format!("{} needs a value", name))
            };
            match arg {
                "--" => {
                    parsed.passed = args[i + 1..].to_vec();
                    break;
                }
                "--help" | "-h" => parsed.help = true,
                "--release" => parsed.options.dev = false,
                "--dev" => parsed.options.dev = true,
                "--debug-assertions" | "-a" => parsed.options.no_debug_assertions = false,
                "--no-debug-assertions" => parsed.options.no_debug_assertions = true,
                "--mutator" => parsed.options.mutator = true,
                _ if arg == "--sanitizer" || arg.starts_with("--sanitizer=") => {
                    parsed.options.sanitizer = Some(value("--sanitizer")?)
                }
                _ if arg == "--jobs" || arg.starts_with("--jobs=") => parsed.options.jobs = Some(value("--jobs")?),
                "-j" => parsed.options.jobs = Some(value("-j")?),
                _ if arg == "--fuzz-dir" || arg.starts_with("--fuzz-dir=") => {
                    parsed.options.fuzz_dir = Some(value("--fuzz-dir")?)
                }
                _ if arg == "--to" || arg.starts_with("--to=") => parsed.options.save_to = Some(value("--to")?),
                _ if arg.starts_with('-') && arg.len() > 1 => {
                    return Err(format!("unknown option {} (cargo vantrel fuzz --help)", arg))
                }
                _ => parsed.words.push(arg.to_owned()),
            }
            i += 1;
        }
        Ok(parsed)
    }
}

/// The crate and its fuzz crate's folder.
struct Layout {
    /// The crate's root: the folder of its Cargo.toml.
    root: PathBuf,
    /// The fuzz crate's folder (`ROOT/fuzz`).
    dir: PathBuf,
}

impl Layout {
    /// The crate whose Cargo.toml is found from the current folder upwards;
    /// from inside the fuzz crate, the crate it fuzzes.
    fn find(options: &Options) -> Result<Layout, String> {
        let cwd = env::current_dir().map_err(|e| format!("cannot read the current folder: {}", e))?;
        let fuzz_name = options.fuzz_dir.clone().or_else(|| env::var("FUZZ_DIR").ok()).unwrap_or_else(|| "fuzz".into());
        let mut at: Option<&Path> = Some(&cwd);
        while let Some(dir) = at {
            if dir.join("Cargo.toml").is_file() {
                // Inside the fuzz crate: the crate it fuzzes is the one above.
                let fuzz_crate = dir.file_name().map_or(false, |n| Path::new(n) == Path::new(&fuzz_name))
                    && dir.parent().map_or(false, |p| p.join("Cargo.toml").is_file());
                if !fuzz_crate {
                    let dir_name = Path::new(&fuzz_name);
                    let fuzz_dir = if dir_name.is_absolute() { dir_name.to_path_buf() } else { dir.join(dir_name) };
                    return Ok(Layout { root: dir.to_path_buf(), dir: fuzz_dir });
                }
            }
            at = dir.parent();
        }
        Err(format!("no Cargo.toml in {} or a folder above it: run from inside a crate", cwd.display()))
    }

    fn manifest(&self) -> PathBuf {
        self.dir.join("Cargo.toml")
    }

    /// The targets of fuzz/Cargo.toml: the names of its `[[bin]]`s.
    fn targets(&self) -> Result<Vec<String>, String> {
        if !self.manifest().is_file() {
            return Err(format!("no {}: add a target first (cargo vantrel fuzz add NAME)", self.manifest().display()));
        }
        let sections = manifest::read(&self.manifest())?;
        let mut names = Vec::new();
        for section in &sections {
            if section.array && section.name == "bin" {
                if let Some(name) = section.get("name") {
                    names.push(manifest::unquote(&name));
                }
            }
        }
        Ok(names)
    }

    fn known(&self, name: &str) -> Result<(), String> {
        let targets = self.targets()?;
        if targets.iter().any(|t| t == name) {
            Ok(())
        } else {
            Err(format!(
                "{} has no target {} (its targets: {}); add it with cargo vantrel fuzz add {}",
                self.manifest().display(),
                name,
                if targets.is_empty() { "none".to_owned() } else { targets.join(", ") },
                name
            ))
        }
    }

    /// Makes fuzz/Cargo.toml (when there is none) and fuzz/.gitignore.
    fn init(&self) -> Result<(), String> {
        if self.manifest().is_file() {
            eprintln!("{} is there already", self.manifest().display());
            return Ok(());
        }
        let root_manifest = self.root.join("Cargo.toml");
        let sections = manifest::read(&root_manifest)?;
        let name = manifest::package_name(&sections).ok_or_else(|| {
            format!("{} names no package: run from the crate's folder, not a workspace's", root_manifest.display())
        })?;
        create_dir(&self.dir)?;
        let dir = fs::canonicalize(&self.dir).map_err(|e| format!("cannot read {}: {}", self.dir.display(), e))?;
        let root = fs::canonicalize(&self.root).map_err(|e| format!("cannot read {}: {}", self.root.display(), e))?;
        let (vantrel, patches) = fuzz_dependencies(&root, &sections, &dir)?;
        let crate_path = manifest::relative(&root, &dir).to_string_lossy().replace('\\', "/");
        let text = format!(
            "# The fuzz targets of {name}: a crate of its own, and a workspace of its own,\n\
             # so that building and testing {name} never builds them.\n\
             # Built and run by `cargo vantrel fuzz run TARGET` (cargo install cargo-vantrel).\n\
             [package]\n\
             name = \"{name}-fuzz\"\n\
             version = \"0.0.0\"\n\
             edition = \"2021\"\n\
             publish = false\n\
             \n\
             [dependencies]\n\
             {name} = {{ path = \"{crate_path}\" }}\n\
             {vantrel}\n\
             \n\
             [workspace]\n\
             {patches}",
            name = name,
            crate_path = crate_path,
            vantrel = vantrel,
            patches = patches,
        );
        write(&self.manifest(), &text)?;
        let gitignore = self.dir.join(".gitignore");
        if !gitignore.exists() {
            write(&gitignore, "/target\n/Cargo.lock\n")?;
        }
        eprintln!("made {}", self.manifest().display());
        Ok(())
    }

    /// Adds the target `name`: its `[[bin]]`, its source (unless there is
    /// one), its corpus and artifacts folders.
    fn add(&self, name: &str) -> Result<(), String> {
        let mut chars = name.chars();
        let valid = chars.next().map_or(false, |c| c.is_ascii_alphabetic() || c == '_')
            && chars.all(|c| c.is_ascii_alphanumeric() || c == '_' || c == '-');
        if !valid {
            return Err(format!("`{}` is not a target name (letters, digits, _ and -, not first a digit)", name));
        }
        self.init()?;
        if self.targets()?.iter().any(|t| t == name) {
            return Err(format!("{} already has the target {}", self.manifest().display(), name));
        }
        let root_manifest = manifest::read(&self.root.join("Cargo.toml"))?;
        let package = manifest::package_name(&root_manifest).unwrap_or_default();
        let lib = package.replace('-', "_");
        let mut text = fs::read_to_string(self.manifest())
            .map_err(|e| format!("cannot read {}: {}", self.manifest().display(), e))?;
        if !text.ends_with('\n') {
            text.push('\n');
        }
        text.push_str(&format!(
            "\n[[bin]]\nname = \"{name}\"\npath = \"fuzz_targets/{name}.rs\"\ntest = false\ndoc = false\nbench = false\n",
            name = name
        ));
        write(&self.manifest(), &text)?;
        let source = self.dir.join("fuzz_targets").join(format!("{}.rs", name));
        create_dir(&self.dir.join("fuzz_targets"))?;
        if !source.exists() {
            write(
                &source,
                &format!(
                    "#![no_main]\n\
                     \n\
                     // Each input of the fuzzer is built into the closure's argument, of any type\n\
                     // that implements vantrel::Vantrel and owns its data (a type of {lib}\n\
                     // that derives it); a panic is a crash.\n\
                     vantrel::fuzz_target!(|input: Vec<u8>| {{\n    \
                         let _ = input; // call {lib} here\n\
                     }});\n",
                    lib = lib
                ),
            )?;
        }
        create_dir(&self.dir.join("corpus").join(name))?;
        create_dir(&self.dir.join("artifacts").join(name))?;
        eprintln!("added {}; run it with: cargo vantrel fuzz run {}", source.display(), name);
        Ok(())
    }

    fn target_dir(&self) -> PathBuf {
        match env::var_os("CARGO_TARGET_DIR") {
            Some(dir) if !dir.is_empty() => {
                let dir = PathBuf::from(dir);
                if dir.is_absolute() {
                    dir
                } else {
                    env::current_dir().map(|cwd| cwd.join(&dir)).unwrap_or(dir)
                }
            }
            _ => self.dir.join("target"),
        }
    }

    /// Builds one target (or every one) for libFuzzer; returns the binary
    /// of `which`, or the folder of the binaries.
    fn build(&self, options: &Options, which: Option<&str>) -> Result<PathBuf, String> {
        let toolchain = Toolchain::find()?;
        let mut flags: Vec<String> = [
            "-Cpasses=sancov-module",
            "-Cllvm-args=-sanitizer-coverage-level=4",
            "-Cllvm-args=-sanitizer-coverage-inline-8bit-counters",
            "-Cllvm-args=-sanitizer-coverage-pc-table",
            "-Cllvm-args=-sanitizer-coverage-trace-compares",
            "--cfg",
            "fuzzing",
        ]
        .iter()
        .map(|s| s.to_string())
        .collect();
        if !options.no_debug_assertions {
            flags.push("-Cdebug-assertions".into());
            flags.push("-Coverflow-checks".into());
        }
        if options.mutator {
            flags.push("--cfg".into());
            flags.push("vantrel_mutator".into());
        }
        let sanitizer = options.sanitizer.clone().or_else(|| env::var("FUZZ_SANITIZER").ok()).unwrap_or_default();
        match sanitizer.as_str() {
            "" | "none" => {}
            "address" => {
                if !toolchain.nightly {
                    return Err(format!(
                        "--sanitizer address needs a nightly rustc, and {} is not one: rustup toolchain install \
                         nightly (or FUZZ_TOOLCHAIN=+nightly)",
                        toolchain.version
                    ));
                }
                flags.push("-Zsanitizer=address".into());
            }
            other => return Err(format!("--sanitizer {}: only address and none are supported", other)),
        }
        // The engine: libFuzzer's runtime archive, the one of $CC under
        // OSS-Fuzz (whose LIB_FUZZING_ENGINE, -fsanitize=fuzzer, would have
        // the clang driver link its sanitizer runtimes too, beside rustc's);
        // an engine that LIB_FUZZING_ENGINE names as a library is linked as
        // it is.
        let engine_setting = env::var("LIB_FUZZING_ENGINE").ok().filter(|v| !v.is_empty());
        let engine = match engine_setting.as_deref() {
            None | Some("-fsanitize=fuzzer") => {
                let clang = match env::var("CLANG").ok().filter(|v| !v.is_empty()) {
                    Some(clang) => clang,
                    None if engine_setting.is_some() => env::var("CC").unwrap_or_else(|_| "clang".into()),
                    None => "clang".into(),
                };
                let arch = toolchain.host.split('-').next().unwrap_or("").to_owned();
                let runtime = libfuzzer_runtime(&clang, &arch)?;
                flags.push(format!("-Clink-arg={}", runtime.display()));
                runtime.display().to_string()
            }
            Some(words) => {
                for word in words.split_whitespace() {
                    flags.push(format!("-Clink-arg={}", word));
                }
                words.to_owned()
            }
        };
        // libFuzzer is C++ and calls libm and libc; an older rustc names
        // those libraries before the link arguments, so they are named again
        // after it.
        for lib in ["-lstdc++", "-lm", "-lc"] {
            flags.push(format!("-Clink-arg={}", lib));
        }
        eprintln!("fuzz: {}, libFuzzer: {}", toolchain.version, engine);
        let target_dir = self.target_dir();
        self.cargo_build(&toolchain, options, &flags, which, &target_dir)?;
        let out = target_dir.join(&toolchain.host).join(if options.dev { "debug" } else { "release" });
        Ok(match which {
            Some(name) => out.join(name),
            None => out,
        })
    }

    /// Builds the target `name` as a plain program that replays files
    /// (`fuzz_target!`'s `main` without `--cfg fuzzing`), in a target
    /// folder of its own so that neither build undoes the other.
    fn build_replay(&self, options: &Options, name: &str) -> Result<PathBuf, String> {
        let toolchain = Toolchain::find()?;
        let mut flags = Vec::new();
        if !options.no_debug_assertions {
            flags.push("-Cdebug-assertions".to_owned());
            flags.push("-Coverflow-checks".to_owned());
        }
        let target_dir = self.target_dir().join("replay");
        self.cargo_build(&toolchain, options, &flags, Some(name), &target_dir)?;
        Ok(target_dir.join(&toolchain.host).join(if options.dev { "debug" } else { "release" }).join(name))
    }

    fn cargo_build(
        &self,
        toolchain: &Toolchain,
        options: &Options,
        flags: &[String],
        which: Option<&str>,
        target_dir: &Path,
    ) -> Result<(), String> {
        if !self.manifest().is_file() {
            return Err(format!("no {}: add a target first (cargo vantrel fuzz add NAME)", self.manifest().display()));
        }
        let mut rustflags = flags.join(" ");
        if let Ok(user) = env::var("RUSTFLAGS") {
            if !user.trim().is_empty() {
                rustflags.push(' ');
                rustflags.push_str(user.trim());
            }
        }
        let mut command = Command::new(toolchain.cargo());
        command.args(&toolchain.selector).arg("build");
        if !options.dev {
            command.arg("--release");
        }
        command.arg("--target").arg(&toolchain.host).arg("--target-dir").arg(target_dir);
        match which {
            Some(name) => command.arg("--bin").arg(name),
            None => command.arg("--bins"),
        };
        if let Some(jobs) = &options.jobs {
            command.arg("-j").arg(jobs);
        }
        command.current_dir(&self.dir).env("RUSTFLAGS", rustflags).env_remove("CARGO_TARGET_DIR");
        let status = command.status().map_err(|e| format!("cannot run cargo: {}", e))?;
        if status.success() {
            Ok(())
        } else {
            Err(format!(
                "the build of {} failed",
                which.map_or("the fuzz targets".to_owned(), |n| format!("the target {}", n))
            ))
        }
    }
}

/// The fuzz crate's dependency on vantrel, and the `[patch]` and
/// `[replace]` sections of the crate's workspace, with their relative
/// paths made relative to the fuzz crate's folder `dir`.
fn fuzz_dependencies(root: &Path, sections: &[Section], dir: &Path) -> Result<(String, String), String> {
    const TABLES: &[&str] = &["dependencies", "dev-dependencies", "build-dependencies"];
    // The workspace whose manifest holds the patches: the crate's own, or
    // the first above it that has a [workspace].
    let mut workspace: Option<(PathBuf, Vec<Section>)> = None;
    if manifest::section(sections, "workspace").is_none() {
        let mut at = root.parent();
        while let Some(up) = at {
            let candidate = up.join("Cargo.toml");
            if candidate.is_file() {
                let found = manifest::read(&candidate)?;
                if manifest::section(&found, "workspace").is_some() {
                    workspace = Some((up.to_path_buf(), found));
                    break;
                }
            }
            at = up.parent();
        }
    }
    let version = {
        let v = env!("CARGO_PKG_VERSION");
        let mut parts = v.split('.');
        format!("{}.{}", parts.next().unwrap_or("0"), parts.next().unwrap_or("1"))
    };
    let mut vantrel = format!("vantrel = \"{}\"", version);
    if let Some(entry) = manifest::dependency(sections, TABLES, "vantrel") {
        let inherits = entry.replace(' ', "").contains("workspace=true");
        let from_workspace = if inherits {
            workspace.as_ref().and_then(|(ws_root, ws)| {
                manifest::dependency(ws, &["workspace.dependencies"], "vantrel")
                    .map(|e| manifest::rewrite_paths(&e, ws_root, dir))
            })
        } else {
            None
        };
        vantrel = match from_workspace {
            Some(entry) => format!("vantrel = {}", entry),
            None if inherits => vantrel,
            None => format!("vantrel = {}", manifest::rewrite_paths(&entry, root, dir)),
        };
    }
    let (patch_root, patch_sections): (&Path, &[Section]) = match &workspace {
        Some((ws_root, ws)) => (ws_root, ws),
        None => (root, sections),
    };
    let mut patches = String::new();
    for section in patch_sections {
        let name = section.name.as_str();
        let copied = !section.array
            && (name.starts_with("patch.")
                || name.starts_with("patch ")
                || name == "replace"
                || name.starts_with("replace."));
        if copied {
            patches.push('\n');
            patches.push_str(manifest::rewrite_paths(&section.text(), patch_root, dir).trim_end());
            patches.push('\n');
        }
    }
    Ok((vantrel, patches))
}

/// The toolchain that builds the targets.
struct Toolchain {
    /// `+nightly`, or nothing for the current toolchain.
    selector: Vec<String>,
    host: String,
    version: String,
    nightly: bool,
}

impl Toolchain {
    fn find() -> Result<Toolchain, String> {
        let mut selector = Vec::new();
        match env::var("FUZZ_TOOLCHAIN") {
            Ok(t) if !t.is_empty() => selector.push(t),
            _ => {
                let rustup = Command::new("rustup").args(["toolchain", "list"]).stderr(Stdio::null()).output();
                if let Ok(output) = rustup {
                    if String::from_utf8_lossy(&output.stdout).lines().any(|l| l.starts_with("nightly")) {
                        selector.push("+nightly".to_owned());
                    }
                }
            }
        }
        let output = Command::new("rustc").args(&selector).arg("-vV").output().map_err(|e| {
            format!("cannot run rustc ({}): install a Rust toolchain (rustup, or apt-get install rustc cargo)", e)
        })?;
        if !output.status.success() {
            return Err(format!(
                "rustc {} -vV failed: {}",
                selector.join(" "),
                String::from_utf8_lossy(&output.stderr).trim()
            ));
        }
        let text = String::from_utf8_lossy(&output.stdout).into_owned();
        let field = |name: &str| text.lines().find_map(|l| l.strip_prefix(name)).map(str::to_owned);
        let host = field("host: ").ok_or("rustc -vV names no host")?;
        let release = field("release: ").unwrap_or_default();
        let version = text.lines().next().unwrap_or("rustc").to_owned();
        Ok(Toolchain { selector, host, version, nightly: release.contains("nightly") })
    }

    /// The cargo to run: the one on PATH (rustup's, which takes `+nightly`),
    /// else the one that runs this subcommand.
    fn cargo(&self) -> PathBuf {
        if self.selector.is_empty() {
            if let Some(cargo) = env::var_os("CARGO") {
                return PathBuf::from(cargo);
            }
        }
        PathBuf::from("cargo")
    }
}

/// The libFuzzer runtime of `clang`: in the folder `-print-runtime-dir`
/// names (older layout: lib/linux, one archive per architecture; newer:
/// lib/TRIPLE), else anywhere in its resource folder.
fn libfuzzer_runtime(clang: &str, arch: &str) -> Result<PathBuf, String> {
    let ask = |flag: &str| -> Option<String> {
        let output = Command::new(clang).arg(flag).stderr(Stdio::null()).output().ok()?;
        if output.status.success() {
            Some(String::from_utf8_lossy(&output.stdout).trim().to_owned())
        } else {
            None
        }
    };
    let resource = match ask("-print-resource-dir") {
        Some(dir) => dir,
        None => {
            return Err(format!(
                "{} is missing: the libFuzzer runtime comes with clang (Debian: apt-get install clang \
                 libclang-rt-N-dev; CLANG names another clang)",
                clang
            ))
        }
    };
    let mut dirs = Vec::new();
    if let Some(runtime) = ask("-print-runtime-dir") {
        dirs.push(PathBuf::from(runtime));
    }
    dirs.push(Path::new(&resource).join("lib"));
    for dir in dirs {
        let mut found = Vec::new();
        find_runtime(&dir, arch, &mut found, 0);
        found.sort();
        if let Some(first) = found.into_iter().next() {
            return Ok(first);
        }
    }
    let major = ask("-dumpversion").unwrap_or_default();
    let major = major.split('.').next().unwrap_or("N");
    Err(format!(
        "{} ({}) has no libFuzzer runtime for {}: apt-get install libclang-rt-{}-dev",
        clang, resource, arch, major
    ))
}

fn find_runtime(dir: &Path, arch: &str, found: &mut Vec<PathBuf>, depth: usize) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(_) => return,
    };
    for entry in entries.flatten() {
        let path = entry.path();
        if path.is_dir() && depth < 4 {
            find_runtime(&path, arch, found, depth + 1);
            continue;
        }
        let name = entry.file_name().to_string_lossy().into_owned();
        let in_arch_dir = path.to_string_lossy().contains(arch);
        if name == format!("libclang_rt.fuzzer-{}.a", arch) || (name == "libclang_rt.fuzzer.a" && in_arch_dir) {
            found.push(path);
        }
    }
}

/// Runs `command` to its end; its exit status (128 + the signal when a
/// signal ended it).
fn run_to_end(mut command: Command, program: &Path) -> Outcome {
    let status = command.status().map_err(|e| format!("cannot run {}: {}", program.display(), e))?;
    if let Some(code) = status.code() {
        return Ok(code);
    }
    #[cfg(unix)]
    {
        use std::os::unix::process::ExitStatusExt;
        if let Some(signal) = status.signal() {
            return Ok(128 + signal);
        }
    }
    Ok(1)
}

fn create_dir(dir: &Path) -> Result<(), String> {
    fs::create_dir_all(dir).map_err(|e| format!("cannot make the folder {}: {}", dir.display(), e))
}

fn write(path: &Path, text: &str) -> Result<(), String> {
    fs::write(path, text).map_err(|e| format!("cannot write {}: {}", path.display(), e))
}

fn count_files(dir: &Path) -> usize {
    fs::read_dir(dir).map(|entries| entries.flatten().filter(|e| e.path().is_file()).count()).unwrap_or(0)
}

fn file_len(path: &Path) -> u64 {
    fs::metadata(path).map(|m| m.len()).unwrap_or(0)
}

/// The header of a new file of saved failures (vantrel's own).
const SAVED_HEADER: &str = "\
# Inputs on which a property failed, saved by vantrel::check and replayed
# before any new case on every run of the test. Keep this file under version
# control, so that a fixed bug stays fixed; delete a line to forget an input.
";

/// The longest value comment of a saved line, in chars, as vantrel cuts it.
const COMMENT_CHARS: usize = 200;

/// Adds `bytes` to the file of saved failures `to`, with its value, unless
/// it is there already: one input in lowercase hexadecimal per line (`-` for
/// none), `# [not shrunk] VALUE` after it, so that the test's next run
/// shrinks the fuzzer's input and saves its smallest form in its place.
fn save(to: &Path, bytes: &[u8], value: &str) -> Result<(), String> {
    let mut hex = String::with_capacity(bytes.len() * 2);
    for byte in bytes {
        hex.push_str(&format!("{:02x}", byte));
    }
    if hex.is_empty() {
        hex.push('-');
    }
    let mut text = match fs::read_to_string(to) {
        Ok(text) => text,
        Err(e) if e.kind() == std::io::ErrorKind::NotFound => String::new(),
        Err(e) => return Err(format!("cannot read {}: {}", to.display(), e)),
    };
    if text.lines().any(|line| line.split('#').next().map(str::trim) == Some(hex.as_str())) {
        eprintln!("{} holds that input already", to.display());
        return Ok(());
    }
    if text.is_empty() {
        text.push_str(SAVED_HEADER);
    }
    if !text.ends_with('\n') {
        text.push('\n');
    }
    text.push_str(&format!("{} # [not shrunk] {}\n", hex, comment(value)));
    if let Some(dir) = to.parent() {
        if !dir.as_os_str().is_empty() {
            create_dir(dir)?;
        }
    }
    write(to, &text)
}

/// The value as vantrel writes it in a saved line: on one line, cut after
/// the last whole token within the limit, with ` ...` after.
fn comment(value: &str) -> String {
    let one_line: String = value.chars().map(|c| if c == '\n' || c == '\r' { ' ' } else { c }).collect();
    if one_line.chars().count() <= COMMENT_CHARS {
        return one_line;
    }
    let head: String = one_line.chars().take(COMMENT_CHARS).collect();
    let cut = head.rfind([' ', ',']).unwrap_or(head.len());
    format!("{} ...", head[..cut].trim_end_matches([',', ' ']))
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn options_words_and_libfuzzer_arguments() {
        let args: Vec<String> = ["t", "--sanitizer=address", "-j", "3", "c1", "--dev", "--", "-runs=5", "--dev"]
            .iter()
            .map(|s| s.to_string())
            .collect();
        let parsed = Parsed::from(&args).unwrap();
        assert_eq!(parsed.words, ["t", "c1"]);
        assert_eq!(parsed.passed, ["-runs=5", "--dev"]);
        assert_eq!(parsed.options.sanitizer.as_deref(), Some("address"));
        assert_eq!(parsed.options.jobs.as_deref(), Some("3"));
        assert!(parsed.options.dev);
        assert!(Parsed::from(&["--frobnicate".to_string()]).is_err());
        assert!(Parsed::from(&["--jobs".to_string()]).is_err());
    }

    #[test]
    fn every_command_has_its_help() {
        for command in ["init", "add", "list", "build", "run", "cmin", "tmin", "replay", "save"] {
            let usage = command_usage(command).unwrap_or_else(|| panic!("no usage for {}", command));
            assert!(usage.starts_with(&format!("usage: cargo vantrel fuzz {}", command)), "{}", usage);
            assert!(usage.contains("--sanitizer"), "{}", usage);
        }
    }

    #[test]
    fn a_saved_line_is_vantrels_format() {
        let dir = env::temp_dir().join(format!("cargo-vantrel-save-{}", std::process::id()));
        let file = dir.join("vantrel-regressions").join("t.txt");
        save(&file, &[0xe8, 0x03, 0x0a], "Span { start: 1000, len: 10 }").unwrap();
        save(&file, &[], "[]").unwrap();
        save(&file, &[0xe8, 0x03, 0x0a], "Span { start: 1000, len: 10 }").unwrap();
        let text = fs::read_to_string(&file).unwrap();
        assert!(text.starts_with(SAVED_HEADER));
        let lines: Vec<_> = text.lines().filter(|l| !l.starts_with('#')).collect();
        assert_eq!(lines, ["e8030a # [not shrunk] Span { start: 1000, len: 10 }", "- # [not shrunk] []"]);
        fs::remove_dir_all(&dir).unwrap();
        let long = format!("[{}]", vec!["123"; 100].join(", "));
        let cut = comment(&long);
        assert!(cut.ends_with("123 ...") && cut.chars().count() <= COMMENT_CHARS + 4, "{}", cut);
    }
}

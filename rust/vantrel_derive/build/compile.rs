//! Compiling the units side by side, one per slot.

use std::ffi::OsStr;
use std::fs::{self, File};
use std::path::{Path, PathBuf};
use std::process::Stdio;

use crate::compiler::Compiler;
use crate::jobserver::Slots;
use crate::settings::joined;

/// Compiles every unit at once: there are as many units as this script holds
/// slots (its own plus `slots`). A slot is handed back as each compiler
/// finishes. Returns the object files in the order of `units`, or the
/// compiler's messages.
pub(crate) fn compile_all(
    compiler: &Compiler,
    core: &Path,
    units: &[PathBuf],
    slots: &mut Slots,
) -> Result<Vec<PathBuf>, String> {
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

pub(crate) fn file_name(path: &Path) -> &OsStr {
    path.file_name().unwrap_or_default()
}

/// The compiler's messages for one unit, cut after `most` lines: the first
/// error is what matters, and the rest is in the log.
pub(crate) fn first_lines_of(log: &Path, most: usize) -> String {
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

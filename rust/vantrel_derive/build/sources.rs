//! Finding the core's sources and the headers whose changes rebuild it.

use std::fs;
use std::io;
use std::path::{Path, PathBuf};

/// The directories whose sources make up the core, relative to `core/`, one
/// a layer.
pub(crate) const SOURCE_DIRS: &[&str] = &["tokens", "syntax", "derive", "bridge"];

/// The directory of the sources that serve the command-line tool and the
/// tests only (the pretty printer, texts in standard strings and streams,
/// the map of source files with their lines and columns), relative to
/// `core/`: compiled only with the tool's sources, as a unit's object is
/// linked whole.
pub(crate) const TOOL_ONLY_DIR: &str = "tool_only";

pub(crate) struct CoreFiles {
    pub(crate) sources: Vec<PathBuf>,
    /// Headers and directories: a change to any of them rebuilds the core.
    pub(crate) watched: Vec<PathBuf>,
}

/// The core's sources and headers; with `tool`, the tool's sources too and
/// the core's tool-only ones.
pub(crate) fn discover(core: &Path, tool: Option<&Path>) -> io::Result<CoreFiles> {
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
pub(crate) fn sort_paths(paths: &mut [PathBuf]) {
    for i in 1..paths.len() {
        let mut j = i;
        while j > 0 && paths[j] < paths[j - 1] {
            paths.swap(j, j - 1);
            j -= 1;
        }
    }
}

pub(crate) fn collect(dir: &Path, recurse: bool, files: &mut CoreFiles) -> io::Result<()> {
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

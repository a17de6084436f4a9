//! The unity translation units: the sources shared out among a few units of
//! about the same cost.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};

use crate::fail;

/// The packages that carry the tool's sources for a program whose `main` is
/// Rust's: the tool's C++ `main` is renamed for them.
pub(crate) const RUST_MAIN_PACKAGES: &[&str] = &["cargo-vantrel"];

/// The tool's source that defines its `main`, relative to the package.
pub(crate) const TOOL_MAIN: &str = "tools/vantrel_expand.cpp";

/// What a unit includes in place of the tool's source when `main` is Rust's:
/// the tool under the name `vantrel_expand_main` (as its fuzz target
/// compiles it), and an entry of C linkage that Rust can call.
pub(crate) const RENAMED_MAIN: (&str, &str) = (
    "#define main vantrel_expand_main\n",
    "#undef main\n\
     extern \"C\" int vantrel_expand_entry(int argc, char** argv) { return vantrel_expand_main(argc, argv); }\n",
);

/// More units than this gain little: each one reads the same headers again.
pub(crate) const MAX_UNITS: usize = 8;

/// Writes `count` translation units (fewer when there are fewer sources),
/// each including a share of the sources of about the same cost; returns
/// their paths.
pub(crate) fn write_units(sources: &[PathBuf], count: usize, out_dir: &Path) -> Vec<PathBuf> {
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

/// A rough measure of what a source costs to compile: its statements and
/// blocks, plus a share for what each file instantiates. Bytes would mislead:
/// the largest file is a table of data that compiles in no time.
pub(crate) fn compile_cost(source: &Path) -> usize {
    let mut cost = 40;
    for byte in fs::read(source).unwrap_or_default() {
        if byte == b';' || byte == b'{' {
            cost += 1;
        }
    }
    cost
}

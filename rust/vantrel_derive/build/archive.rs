//! The static library of the compiled units.

use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

use crate::settings::setting;
use crate::{fail, LIBRARY};

pub(crate) fn archive(objects: &[PathBuf], target: &str, out_dir: &Path) {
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

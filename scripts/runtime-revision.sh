# Sourced by the benchmarks that run a program against the runtime crate of
# an earlier revision and of the working tree (bench/runtime-cost,
# bench/runtime-bounds, bench/check/compare.sh), after they set `root`.
#
# unpack_revision REV SCRATCH: REV's tree, unpacked once into
# SCRATCH/src-COMMIT (files unpacked by `git archive` carry the commit's time,
# so a folder of its own per commit keeps cargo from taking another commit's
# build for up to date); sets `commit` (REV's short hash) and `old_runtime`
# (its rust/vantrel).
unpack_revision() {
  commit="$(git -C "$root" rev-parse --short "$1^{commit}")"
  local src="$2/src-$commit"
  if [ ! -d "$src/rust/vantrel" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    git -C "$root" archive "$commit" | tar -x -C "$src"
  fi
  old_runtime="$src/rust/vantrel"
}

# runtime_crate DIR NAME MAIN-RS RUNTIME PROFILE CARGO-ARGS...: a crate NAME
# in DIR of the one file MAIN-RS, depending on the runtime at RUNTIME by path,
# built with that cargo profile into DIR/target; prints the binary.
runtime_crate() {
  local dir=$1 name=$2 main=$3 runtime=$4 profile=$5
  shift 5
  mkdir -p "$dir/src"
  cp "$main" "$dir/src/main.rs"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "$name"
version = "0.1.0"
edition = "2021"
publish = false

[dependencies]
vantrel = { path = "$runtime" }

[workspace]
TOML
  (cd "$dir" && CARGO_TARGET_DIR="$dir/target" cargo build --offline -q --profile "$profile" "$@" >&2)
  local out=$profile
  [ "$profile" = dev ] && out=debug
  echo "$dir/target/$out/$name"
}

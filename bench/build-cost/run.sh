#!/usr/bin/env bash
# Measures the clean build cost of the proc-macro crate vantrel_derive against
# a floor: bench/build-cost/floor, a derive written the conventional way, whose
# build is syn, quote and proc-macro2 -- the least such a derive must build --
# and beside it the syn-based derive of the same macro
# (bench/build-cost/syn-derive), which builds the floor and its own code.
#
#   bash bench/build-cost/run.sh            # 5 pairs per form and job setting
#   ROUNDS=9 bash bench/build-cost/run.sh   # more pairs
#   FORMS=dependency bash bench/build-cost/run.sh   # one form only
#   CXX=clang++ bash bench/build-cost/run.sh
#   PER_FILE=0 bash bench/build-cost/run.sh # without the rows per file
#
# Two forms of the same build. `dependency`, as a user builds it: a
# one-line application that depends on the derive, which comes (with syn,
# quote and proc-macro2 for the floor) from a directory source of packaged
# crates (common.sh), so that cargo builds it as it builds a crate from a
# registry: without incremental state and with the build-dependency profile.
# `member`, as this repository's developers build it: `cargo build -p
# vantrel_derive` in the workspace and `cargo build` in the floor's folder,
# where the derive's own crates (its build script and library, the floor's
# library) are compiled incrementally and with debug information, and syn
# and its fellows are still dependencies from a registry.
#
# For each form, `-j 1` and cargo's default jobs, runs ROUNDS pairs of clean
# debug builds (`cargo build --offline`, each in a fresh, empty
# CARGO_TARGET_DIR under build/build-cost/), the floor, vantrel_derive and the
# syn-based derive in turns, which one goes first rotating, so that the load
# of a shared machine falls on all alike. Prints per setting the median wall
# seconds of each, the ratios of the medians to the floor's, and the median
# user+sys CPU seconds of each whole build (bash's `time` over cargo and all
# it waits for).
#
# Then one more vantrel_derive build per job setting (in the first form),
# untimed, with the C++ compiler wrapped: every run of it is timed and its
# user+sys seconds summed, which is the CPU the build script spends
# compiling the C++ core (its probe included). The wrapper runs the compiler
# the build script would pick anyway: the one CXX_<host>, HOST_CXX or CXX
# names when set (that variable then names the wrapper), else c++, g++ or
# clang++ found on PATH, by the same names (shims of those names come first
# on PATH).
#
# Last, one row per file of the core (bench/build-cost/per-file.sh): each
# file's compile cost over its headers in instructions, as the build script
# compiles it, with the single unit's and plain C's of the same size, so
# that a regression shows where it comes from.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${ROUNDS:-5}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "build-cost: ROUNDS must be a positive number" >&2; exit 1; }
read -r -a forms <<<"${FORMS:-dependency member}"
for form in "${forms[@]}"; do
  case "$form" in
    dependency | member) ;;
    *) echo "build-cost: FORMS holds dependency, member or both, not '$form'" >&2; exit 1 ;;
  esac
done
scratch="$root/build/build-cost"

bash "$root/scripts/install-packages.sh" librust-syn-dev librust-quote-dev librust-proc-macro2-dev

if ! command -v cargo >/dev/null && [ -x "$HOME/.cargo/bin/cargo" ]; then
  PATH="$HOME/.cargo/bin:$PATH"
fi
# A clean build is what is measured: no compiler cache, and cargo's default
# jobs are its own, not the environment's.
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_BUILD_JOBS CARGO_TARGET_DIR

mkdir -p "$scratch"
# The lock files (ignored by git) are made before the timed builds.
[ -f "$here/floor/Cargo.lock" ] || (cd "$here/floor" && cargo generate-lockfile --offline -q)
[ -f "$here/syn-derive/Cargo.lock" ] || (cd "$here/syn-derive" && cargo generate-lockfile --offline -q)

# The applications of the dependency form, with their lock files.
bench=build-cost
source "$here/common.sh"
make_registry "$scratch/registry"
for which in floor derive syn; do
  app="$scratch/app-$which"
  rm -rf "$app"
  mkdir -p "$app/src"
  case "$which" in
    floor) dependency='build_cost_floor = "0.0.0"' ;;
    derive) dependency='vantrel_derive = "0.1"' ;;
    *) dependency='vantrel_syn_derive = "0.0.0"' ;;
  esac
  cat >"$app/Cargo.toml" <<EOF
# Written by bench/build-cost/run.sh.
[package]
name = "build_cost_app"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
$dependency

[workspace]
EOF
  echo 'fn main() {}' >"$app/src/main.rs"
  registry_config "$app" "$scratch/registry"
  (cd "$app" && cargo generate-lockfile --offline -q)
done

# build WHICH FORM CARGO-ARGS...: a timed clean build of the floor or the
# derive in that form.
build() {
  local which=$1 form=$2
  shift 2
  if [ "$form" = dependency ]; then
    timed "$which" "$scratch/app-$which" "$@"
  elif [ "$which" = floor ]; then
    timed floor "$here/floor" "$@"
  elif [ "$which" = syn ]; then
    timed syn "$here/syn-derive" "$@"
  else
    timed derive "$root" -p vantrel_derive "$@"
  fi
}

settings=()
for form in "${forms[@]}"; do settings+=("$form -j1" "$form default"); done
declare -A wall cpu cxx_cpu cxx_runs
for setting in "${settings[@]}"; do
  read -r form label <<<"$setting"
  if [ "$label" = "-j1" ]; then jobs=(-j 1); else jobs=(); fi
  declare -A walls=([floor]="" [derive]="" [syn]="") cpus=([floor]="" [derive]="" [syn]="")
  for r in $(seq "$rounds"); do
    read -r -a order <<<"$(rotated "$r" floor derive syn)"
    for which in "${order[@]}"; do
      out=$(build "$which" "$form" "${jobs[@]}")
      read -r w c <<<"$out"
      walls[$which]+=" $w" cpus[$which]+=" $c"
      printf 'round %d/%d %s %s: %-6s %7.2f s wall %7.2f s cpu\n' "$r" "$rounds" "$form" "$label" "$which" "$w" "$c" >&2
    done
  done
  for which in floor derive syn; do
    wall[$setting $which]=$(median <<<"${walls[$which]}")
    cpu[$setting $which]=$(median <<<"${cpus[$which]}")
  done
done

# The wrapped builds. shim WRAPPER COMMAND...: writes a script that runs
# COMMAND with its own arguments under `time` and logs its user+sys seconds.
shims="$scratch/cxx-shims"
cxx_log="$scratch/cxx-cpu.log"
rm -rf "$shims"
mkdir -p "$shims"
shim() {
  local wrapper=$1
  shift
  {
    echo '#!/usr/bin/env bash'
    echo "# Written by bench/build-cost/run.sh: runs $* and logs its user+sys seconds."
    echo 'exec 3>&1 4>&2'
    echo "TIMEFORMAT='%3U %3S'"
    printf 't=$( { time %s "$@" 1>&3 2>&4 3>&- 4>&-; } 2>&1 )\n' "$(printf '%q ' "$@")"
    echo 'rc=$?'
    printf 'printf "%%s %%s\\n" %q "$t" >>%q\n' "$(basename "$1")" "$cxx_log"
    echo 'exit $rc'
  } >"$wrapper"
  chmod +x "$wrapper"
}
# The compiler named by the most specific of the usual variables that is set
# (for the target, for the host, plain), in which that variable names the
# wrapper instead.
host="$("${RUSTC:-rustc}" -vV | sed -n 's/^host: //p')"
cxx_var=""
for name in "CXX_$host" "CXX_${host//-/_}" HOST_CXX CXX; do
  if [ -n "$(printenv "$name" || true)" ]; then cxx_var=$name; break; fi
done
if [ -n "$cxx_var" ]; then
  read -r -a cxx_words <<<"$(printenv "$cxx_var")"
  shim "$shims/cxx" "${cxx_words[@]}"
  wrapped_env=("$cxx_var=$shims/cxx")
  compiler=("${cxx_words[@]}")
else
  for name in c++ g++ clang++; do
    real="$(command -v "$name" || true)"
    [ -z "$real" ] || shim "$shims/$name" "$real"
  done
  wrapped_env=(PATH="$shims:$PATH")
  compiler=(c++)
fi
for label in -j1 default; do
  if [ "$label" = "-j1" ]; then jobs=(-j 1); else jobs=(); fi
  : >"$cxx_log"
  extra_env=("${wrapped_env[@]}")
  build derive "${forms[0]}" "${jobs[@]}" >/dev/null
  extra_env=()
  cxx_cpu[$label]=$(awk '{ s += $2 + $3 } END { printf "%.2f", s }' "$cxx_log")
  cxx_runs[$label]=$(wc -l <"$cxx_log")
  printf 'wrapped %s: build script C++ %7.2f s cpu in %d compiler runs\n' \
    "$label" "${cxx_cpu[$label]}" "${cxx_runs[$label]}" >&2
  if [ "${cxx_runs[$label]}" -eq 0 ]; then
    echo "build-cost: no C++ compiler run was seen through the wrapper; the C++ CPU is unknown" >&2
  fi
done
rm -rf "$scratch"/target-*

printf '\nclean debug builds; seconds, medians of %d rotated rounds per row\n' "$rounds"
printf '%-19s %6s %7s %5s %7s %5s %7s %7s %7s %7s %4s\n' \
  form/jobs floor derive ratio syn ratio floor derive syn C++ runs
for setting in "${settings[@]}"; do
  read -r form label <<<"$setting"
  f=${wall[$setting floor]} d=${wall[$setting derive]} y=${wall[$setting syn]}
  printf '%-19s %6.2f %7.2f %5.2f %7.2f %5.2f %7.2f %7.2f %7.2f %7.2f %4d\n' "$form $label" \
    "$f" "$d" "$(awk -v a="$d" -v b="$f" 'BEGIN { print a / b }')" \
    "$y" "$(awk -v a="$y" -v b="$f" 'BEGIN { print a / b }')" \
    "${cpu[$setting floor]}" "${cpu[$setting derive]}" "${cpu[$setting syn]}" \
    "${cxx_cpu[$label]}" "${cxx_runs[$label]}"
done
echo "wall seconds of floor, derive (vantrel_derive) and syn (the syn-based derive), each ratio to the floor's;" \
  "then CPU seconds (user+sys of the whole build) of each; C++: the build script's C++ CPU seconds in one" \
  "wrapped build of vantrel_derive in the first form, in that many compiler runs"
echo "$("${RUSTC:-rustc}" --version) | $(cargo --version) | $("${compiler[@]}" --version | head -1) | nproc $(nproc)"

if [ "${PER_FILE:-1}" != 0 ]; then
  echo
  bash "$here/per-file.sh"
fi

#!/usr/bin/env bash
# What adding vantrel_derive costs an application that already builds syn,
# quote and proc-macro2 (as most do, through some other derive): the clean
# debug build of a small binary crate that uses the floor derive
# (bench/build-cost/floor), against the same crate that also depends on
# vantrel_derive.
#
#   bash bench/build-cost/marginal.sh            # 5 pairs per job setting
#   ROUNDS=9 bash bench/build-cost/marginal.sh
#
# Both derives come from a directory source of packaged crates (registry.sh),
# as a user's build gets them from a registry.
#
# For `-j 1` and for cargo's default jobs, runs ROUNDS pairs of clean builds
# (each in a fresh target dir under build/build-cost/marginal/), the two
# crates in turns, which one goes first alternating. Prints the medians of
# wall and CPU (user + sys) seconds of each and the difference of the
# medians: the marginal cost. A derive written with syn adds at least its own
# crate's compile to such an application (syn itself is built already).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${ROUNDS:-5}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "marginal: ROUNDS must be a positive number" >&2; exit 1; }
scratch="$root/build/build-cost/marginal"

bash "$root/scripts/install-packages.sh" librust-syn-dev librust-quote-dev librust-proc-macro2-dev
if ! command -v cargo >/dev/null && [ -x "$HOME/.cargo/bin/cargo" ]; then
  PATH="$HOME/.cargo/bin:$PATH"
fi
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_BUILD_JOBS CARGO_TARGET_DIR

# app NAME EXTRA-DEPENDENCY-LINE: a binary crate in $scratch/NAME.
app() {
  local dir="$scratch/$1"
  mkdir -p "$dir/src"
  registry_config "$dir" "$scratch/registry"
  cat >"$dir/Cargo.toml" <<EOF
# Written by bench/build-cost/marginal.sh.
[package]
name = "marginal_$1"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
build_cost_floor = "0.0.0"
$2

[workspace]
EOF
  cat >"$dir/src/main.rs" <<'EOF'
#[derive(build_cost_floor::Floor)]
#[allow(dead_code)]
struct Config {
    name: String,
    retries: u8,
}

fn main() {}
EOF
  (cd "$dir" && cargo generate-lockfile --offline -q)
}
mkdir -p "$scratch"
source "$here/registry.sh"
make_registry "$scratch/registry"
app base ""
app with 'vantrel_derive = "0.1"'

TIMEFORMAT='%3R %3U %3S'
timed() {  # NAME CARGO-ARGS...: "WALL CPU" of a clean build of that crate
  local name=$1 t
  shift
  local target="$scratch/target-$name" log="$scratch/$name.log"
  rm -rf "$target"
  if ! t=$( { time (cd "$scratch/$name" &&
      CARGO_TARGET_DIR="$target" cargo build --offline "$@" >"$log" 2>&1); } 2>&1 ); then
    echo "marginal: the $name build failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}
median() {
  tr ' ' '\n' | grep . | sort -g |
    awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

printf '\nclean debug builds of an application with syn; seconds, medians of %d alternated pairs\n' "$rounds"
printf '%-8s %10s %10s %9s %9s %9s %9s\n' jobs base-wall with-wall +wall base-cpu with-cpu +cpu
for label in -j1 default; do
  if [ "$label" = "-j1" ]; then jobs=(-j 1); else jobs=(); fi
  bw="" bc="" ww="" wc=""
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then order=(base with); else order=(with base); fi
    for which in "${order[@]}"; do
      read -r w c <<<"$(timed "$which" "${jobs[@]}")"
      if [ "$which" = base ]; then bw+=" $w" bc+=" $c"; else ww+=" $w" wc+=" $c"; fi
      printf 'round %d/%d %s: %-4s %7.2f s wall %7.2f s cpu\n' "$r" "$rounds" "$label" "$which" "$w" "$c" >&2
    done
  done
  b1=$(median <<<"$bw") b2=$(median <<<"$bc") w1=$(median <<<"$ww") w2=$(median <<<"$wc")
  printf '%-8s %10.2f %10.2f %+9.2f %9.2f %9.2f %+9.2f\n' "$label" "$b1" "$w1" \
    "$(awk -v a="$w1" -v b="$b1" 'BEGIN { print a - b }')" "$b2" "$w2" \
    "$(awk -v a="$w2" -v b="$b2" 'BEGIN { print a - b }')"
done
rm -rf "$scratch"/target-*
echo "$(rustc --version) | $(cargo --version) | nproc $(nproc)"

#!/usr/bin/env bash
# What the derive costs a crate that adopts it, against a derive written on
# syn (bench/build-cost/floor: syn, quote and proc-macro2, parsing its input
# and expanding to nothing, the least such a derive builds), side by side in
# one run, in turns:
#
# - clean build, no syn in the crate graph: each derive crate built from an
#   empty target directory;
# - clean build, syn already in the graph: the floor built first and not
#   timed, then, its source touched, the floor's own crate alone (syn,
#   quote and proc-macro2 as the graph already has them: for the host, as a
#   proc macro's dependencies are built); vantrel_derive needs none of them,
#   so its figure is its clean build again;
# - clean `cargo check` of a user's crate of one derived type (a derive is
#   compiled in full by `cargo check` too, as is a build script): vantrel
#   (runtime and derive) against the floor;
# - incremental build and `cargo check` of a crate of 1,000 types of four
#   fields (src/lib.rs touched, the dependencies built): with
#   `#[derive(Vantrel)]`, with the floor's derive (syn's parse of each type,
#   no output: the least a derive on syn spends), and with no derive.
#
# Debug profile, --offline, syn from Debian's packages (directory source of
# the floor). ROUNDS (default 3) pairs per setting, JOBS (default "1 2") the
# cargo -j settings. Prints the median wall and CPU (user + sys) seconds.
#
#   bash bench/adopter/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
floor="$root/bench/build-cost/floor"
work="${WORK:-$root/build/adopter}"
rounds="${ROUNDS:-3}"
read -r -a job_settings <<<"${JOBS:-1 2}"
bash "$root/scripts/install-packages.sh" librust-syn-dev librust-quote-dev librust-proc-macro2-dev >/dev/null
unset RUSTC_WRAPPER VANTREL_CXX_WRAPPER CARGO_TARGET_DIR CARGO_BUILD_JOBS
rm -rf "$work"
mkdir -p "$work"
[ -f "$floor/Cargo.lock" ] || (cd "$floor" && cargo generate-lockfile --offline -q)

# The users' crates: one derived type each.
mkdir -p "$work/user-vantrel/src" "$work/user-floor/src" "$work/user-floor/.cargo"
cat > "$work/user-vantrel/Cargo.toml" <<TOML
[package]
name = "user_vantrel"
version = "0.0.0"
edition = "2021"
[dependencies]
vantrel = { path = "$root/rust/vantrel" }
[workspace]
TOML
printf 'use vantrel::Vantrel;\n#[derive(Vantrel)]\npub struct Span { pub start: u16, pub len: u8 }\n' > "$work/user-vantrel/src/lib.rs"
cat > "$work/user-floor/Cargo.toml" <<TOML
[package]
name = "user_floor"
version = "0.0.0"
edition = "2021"
[dependencies]
build_cost_floor = { path = "$floor" }
[workspace]
TOML
cp "$floor/.cargo/config.toml" "$work/user-floor/.cargo/"
printf '#[derive(build_cost_floor::Floor)]\npub struct Span { pub start: u16, pub len: u8 }\n' > "$work/user-floor/src/lib.rs"
(cd "$work/user-floor" && cargo generate-lockfile --offline -q)

# The 1,000-type crates, one per derive and one without.
for kind in vantrel floor plain; do
  mkdir -p "$work/many-$kind/src"
  case $kind in
    vantrel) cp "$work/user-vantrel/Cargo.toml" "$work/many-$kind/"; attr='#[derive(vantrel::Vantrel)]' ;;
    floor) cp -r "$work/user-floor/Cargo.toml" "$work/user-floor/.cargo" "$work/many-$kind/"; attr='#[derive(build_cost_floor::Floor)]' ;;
    plain) printf '[package]\nname = "many_plain"\nversion = "0.0.0"\nedition = "2021"\n[workspace]\n' > "$work/many-$kind/Cargo.toml"; attr='' ;;
  esac
  for i in $(seq 1000); do
    printf '%s\npub struct T%d { pub a: u8, pub b: u16, pub c: Vec<u32>, pub d: Option<String> }\n' "$attr" "$i"
  done > "$work/many-$kind/src/lib.rs"
  (cd "$work/many-$kind" && cargo generate-lockfile --offline -q)
done
(cd "$work/user-vantrel" && cargo generate-lockfile --offline -q)

# timed DIR PREPARE CARGO-ARGS...: the command in DIR with a fresh target
# directory; with PREPARE `built`, after the same command untimed and its
# src/lib.rs touched; prints "WALL CPU".
timed() {
  local dir="$1" prepare="$2" target="$work/target"
  shift 2
  rm -rf "$target"
  if [ "$prepare" = built ]; then
    (cd "$dir" && CARGO_TARGET_DIR="$target" cargo "$@" --offline --quiet -j "$jobs")
    touch "$dir/src/lib.rs"
  fi
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && CARGO_TARGET_DIR="$target" /usr/bin/time -f '%U %S' -o "$work/time" cargo "$@" --offline --quiet -j "$jobs")
  end=$(date +%s.%N)
  read -r user sys < "$work/time"
  echo "$(echo "$end - $start" | bc) $(echo "$user + $sys" | bc)"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
report() {  # LABEL FILE
  printf '%-44s wall %5.2f s  cpu %5.2f s   (%s)\n' "$1" "$(cut -d' ' -f1 "$2" | median)" "$(cut -d' ' -f2 "$2" | median)" \
    "$(cut -d' ' -f1 "$2" | paste -sd/)"
}

echo "$(rustc --version), $(c++ --version | head -n 1), $rounds rounds"
for jobs in "${job_settings[@]}"; do
  : > "$work/vantrel.$jobs"; : > "$work/floor.$jobs"; : > "$work/floor-on-syn.$jobs"
  : > "$work/check-vantrel.$jobs"; : > "$work/check-floor.$jobs"
  for kind in vantrel floor plain; do : > "$work/many-build-$kind.$jobs"; : > "$work/many-check-$kind.$jobs"; done
  for round in $(seq "$rounds"); do
    timed "$root" - build -p vantrel_derive >> "$work/vantrel.$jobs"
    timed "$floor" - build >> "$work/floor.$jobs"
    timed "$floor" built build >> "$work/floor-on-syn.$jobs"
    timed "$work/user-vantrel" - check >> "$work/check-vantrel.$jobs"
    timed "$work/user-floor" - check >> "$work/check-floor.$jobs"
    for kind in vantrel floor plain; do
      timed "$work/many-$kind" built build >> "$work/many-build-$kind.$jobs"
      timed "$work/many-$kind" built check >> "$work/many-check-$kind.$jobs"
    done
  done
  echo "cargo -j $jobs"
  report "vantrel_derive, clean build" "$work/vantrel.$jobs"
  report "syn-based floor, clean build" "$work/floor.$jobs"
  report "syn-based floor, syn already built" "$work/floor-on-syn.$jobs"
  report "user crate, clean cargo check, vantrel" "$work/check-vantrel.$jobs"
  report "user crate, clean cargo check, floor" "$work/check-floor.$jobs"
  for step in build check; do
    report "1,000 types, incremental $step, vantrel" "$work/many-$step-vantrel.$jobs"
    report "1,000 types, incremental $step, floor" "$work/many-$step-floor.$jobs"
    report "1,000 types, incremental $step, no derive" "$work/many-$step-plain.$jobs"
  done
done

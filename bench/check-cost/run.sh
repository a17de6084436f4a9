#!/usr/bin/env bash
# What #[derive(Vantrel)] adds to a rebuild of a user's crate after a touch,
# in valgrind's instruction counts (the firm figures) and in seconds: a
# crate of N derived types of mixed shapes (bench/expansion-cost/generate.py)
# against its written-out twin (the same types, every expansion written out
# as source by vantrel-expand), and the same crate derived by the same derive
# written on syn (bench/build-cost/syn-derive). The derives come from a
# directory source of packaged crates (make_registry of bench/build-cost), as
# a user's build gets them: without incremental state, with the
# build-dependency profile. The runtime is the working tree's, by path,
# without its derive feature.
#
#   bash bench/check-cost/run.sh             # N=1000 types, 3 timed rounds
#   N=200 ROUNDS=5 VALGRIND=0 bash bench/check-cost/run.sh
#
# Rows: `cargo check` after a touch; the same with the user's
# `[profile.dev.package.vantrel_derive] opt-level = 3`; `cargo build` (debug)
# after a touch. For each: rustc's instructions for the touched crate (its
# one rustc process under callgrind, the proc macro running inside it), the
# excess over the twin per type and as a share of the twin, and the median
# wall seconds of ROUNDS rebuilds in turns. With BREAKDOWN=1 (the default)
# the derived crate's check is also split by where its instructions go: the
# derive's C++ core, the derive's Rust adapter with the standard library
# code built into it, and the compiler. Callgrind's files stay in
# build/check-cost/callgrind for callgrind_annotate; the derived crate as
# rustc expands it (-Zunpretty=expanded) in build/check-cost, to compare two
# revisions' output.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
count="${N:-1000}"
rounds="${ROUNDS:-3}"
valgrind="${VALGRIND:-1}"
breakdown="${BREAKDOWN:-1}"
work="$root/build/check-cost"

if ! command -v cargo >/dev/null && [ -x "$HOME/.cargo/bin/cargo" ]; then
  PATH="$HOME/.cargo/bin:$PATH"
fi
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_TARGET_DIR CARGO_BUILD_JOBS
bash "$root/scripts/install-packages.sh" g++ cmake ninja-build valgrind \
  librust-syn-dev librust-quote-dev librust-proc-macro2-dev >/dev/null

echo "check-cost: building vantrel-expand" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$root/build/release" vantrel-expand >/dev/null
expand="$root/build/release/tools/vantrel-expand"

echo "check-cost: packaging the derives" >&2
rm -rf "$work"
mkdir -p "$work/callgrind"
# make_registry reads the derives beside it in bench/build-cost.
(
  here="$root/bench/build-cost" scratch="$work" bench=check-cost
  source "$root/bench/build-cost/common.sh"
  make_registry "$work/registry"
)

# The crates: derived by vantrel_derive (twice: as is, and with the user's
# opt-level = 3 for the derive), by the syn-based derive, and written out.
python3 "$root/bench/expansion-cost/generate.py" "$count" derive > "$work/derived.rs"
crate() {  # NAME DEPENDENCY-LINE PROFILE-LINES SOURCE
  local dir="$work/$1"
  mkdir -p "$dir/src" "$dir/.cargo"
  cat > "$dir/Cargo.toml" <<TOML
[package]
name = "$1"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vantrel = { path = "$root/rust/vantrel", default-features = false }
$2

$3
[workspace]
TOML
  cat > "$dir/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$work/registry"
TOML
  printf '%s' "$4" > "$dir/src/lib.rs"
}
derive_source() {  # CRATE-OF-THE-DERIVE
  sed "s/^use vantrel::Vantrel;/use vantrel::Vantrel;\nuse $1::Vantrel;/" "$work/derived.rs"
}
crate derived 'vantrel_derive = "=0.1.0"' '' "$(derive_source vantrel_derive)"
crate derived_opt3 'vantrel_derive = "=0.1.0"' \
  "$(printf '[profile.dev.package.vantrel_derive]\nopt-level = 3\n')" "$(derive_source vantrel_derive)"
crate syn_derived 'vantrel_syn_derive = "=0.0.0"' '' "$(derive_source vantrel_syn_derive)"
crate written '' '' "$(python3 "$root/bench/expansion-cost/generate.py" "$count" plain
  "$expand" "$work/derived.rs" | sed 's/^/\n/')"

# Every rustc call goes through this wrapper, so that switching callgrind on
# changes nothing cargo's fingerprints see; it runs the touched crate under
# callgrind when VANTREL_CALLGRIND_OUT names an output file.
cat > "$work/wrapper.sh" <<'SH'
#!/usr/bin/env bash
if [ -n "${VANTREL_CALLGRIND_OUT:-}" ]; then
  for arg in "$@"; do
    if [ "$arg" = "$VANTREL_CALLGRIND_CRATE" ]; then
      exec valgrind --tool=callgrind --callgrind-out-file="$VANTREL_CALLGRIND_OUT" -q "$@"
    fi
  done
fi
exec "$@"
SH
chmod +x "$work/wrapper.sh"
export RUSTC_WRAPPER="$work/wrapper.sh"

crates=(written derived derived_opt3 syn_derived)
echo "check-cost: building the crates" >&2
for c in "${crates[@]}"; do
  (cd "$work/$c" && cargo build --offline -q && cargo check --offline -q) 2>"$work/$c.log" ||
    { echo "check-cost: building $c failed; the end of $work/$c.log:" >&2; tail -n 30 "$work/$c.log" >&2; exit 1; }
done

# rebuild CRATE STEP: touches the crate and runs `cargo STEP`; prints wall seconds.
rebuild() {
  touch "$work/$1/src/lib.rs"
  local start end
  start=$(date +%s.%N)
  (cd "$work/$1" && cargo "$2" --offline -q)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
# instructions CRATE STEP: the same rebuild, the crate's rustc under
# callgrind; prints its instruction count.
instructions() {
  local out="$work/callgrind/$1.$2"
  touch "$work/$1/src/lib.rs"
  (cd "$work/$1" && VANTREL_CALLGRIND_OUT="$out" VANTREL_CALLGRIND_CRATE="$1" cargo "$2" --offline -q)
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}
median() {
  tr ' ' '\n' | grep . | sort -g |
    awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

declare -A secs ir
for step in check build; do
  for c in "${crates[@]}"; do rebuild "$c" "$step" >/dev/null; done  # settles the incremental caches
  for r in $(seq "$rounds"); do
    for c in "${crates[@]}"; do secs[$c.$step]+=" $(rebuild "$c" "$step")"; done
    echo "check-cost: round $r/$rounds of cargo $step" >&2
  done
  if [ "$valgrind" = 1 ]; then
    for c in "${crates[@]}"; do
      [ "$step" = build ] && [ "$c" = derived_opt3 ] && continue
      echo "check-cost: callgrind, cargo $step of $c" >&2
      ir[$c.$step]=$(instructions "$c" "$step")
    done
  fi
done

# row LABEL CRATE STEP TARGET-K: the derived crate against the twin.
row() {
  local w d
  w=$(median <<<"${secs[written.$3]}") d=$(median <<<"${secs[$2.$3]}")
  if [ "$valgrind" = 1 ]; then
    awk -v l="$1" -v wi="${ir[written.$3]}" -v di="${ir[$2.$3]}" -v ws="$w" -v ds="$d" -v n="$count" -v t="$4" 'BEGIN {
      k = (di - wi) / n / 1e3
      printf "%-34s %8.3f G %8.3f G %+8.0f k %+6.1f%% %7.2f s %7.2f s  %s\n", l, wi / 1e9, di / 1e9, k,
        (di - wi) / wi * 100, ws, ds, t == "" ? "" : (k <= t ? "target <= " t " k: met" : "target <= " t " k: not met") }'
  else
    awk -v l="$1" -v ws="$w" -v ds="$d" -v n="$count" 'BEGIN {
      printf "%-34s %7.2f s %7.2f s %+8.0f us a type\n", l, ws, ds, (ds - ws) / n * 1e6 }'
  fi
}

printf '\n%d types; instructions of the crate'"'"'s rustc (callgrind), wall seconds the medians of %d rebuilds in turns\n' \
  "$count" "$rounds"
if [ "$valgrind" = 1 ]; then
  printf '%-34s %10s %10s %9s %7s %9s %9s\n' "" written derived "a type" excess written derived
else
  printf '%-34s %9s %9s\n' "" written derived
fi
row "cargo check, vantrel_derive" derived check 600
row "cargo check, opt-level = 3" derived_opt3 check ""
row "cargo check, syn-based" syn_derived check ""
row "debug build, vantrel_derive" derived build 700
[ "$valgrind" = 1 ] || row "debug build, opt-level = 3" derived_opt3 build ""
row "debug build, syn-based" syn_derived build ""

if [ "$valgrind" = 1 ] && [ "$breakdown" = 1 ]; then
  python3 "$here/breakdown.py" "$work/callgrind/written.check" "$work/callgrind/derived.check" "$count"
fi
# The derived crate as rustc expands it, for comparing two revisions'
# output token for token (cmp of the files of two runs).
unset RUSTC_WRAPPER
(cd "$work/derived" && RUSTC_BOOTSTRAP=1 cargo rustc --offline -q --profile check -- -Zunpretty=expanded) \
  > "$work/derived.expanded.rs"
echo "expanded: $work/derived.expanded.rs, sha256 $(sha256sum "$work/derived.expanded.rs" | cut -c1-16)"
echo "$(rustc --version), $(c++ --version | head -n 1)"

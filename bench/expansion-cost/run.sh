#!/usr/bin/env bash
# What #[derive(Vantrel)] costs inside rustc: a crate of N derived types of
# mixed shapes (bench/expansion-cost/generate.py) against its written-out
# twin, the same types without the derive and with every expansion written
# out as source (by vantrel-expand). Both are rebuilt alone (`touch
# src/lib.rs`), debug, in a debug build and in `cargo check`, ROUNDS times in
# turns; rustc's own pass timers (`-Z time-passes`, through
# RUSTC_BOOTSTRAP=1) give the time to parse and expand each crate, and the
# whole compile.
#
#   bash bench/expansion-cost/run.sh            # N=1000 types, 5 rounds
#   N=200 ROUNDS=3 bash bench/expansion-cost/run.sh
#
# Prints, per mode, the medians of parse + expansion for both crates, the
# difference per type in microseconds, the derived crate's whole compile, and
# the derive's share: the difference over that whole; then, where perf works,
# the same difference in instructions and the bridge calls per expansion.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
count="${N:-1000}"
rounds="${ROUNDS:-5}"
work="$root/build/expansion-cost"

if ! command -v cargo >/dev/null && [ -x "$HOME/.cargo/bin/cargo" ]; then
  PATH="$HOME/.cargo/bin:$PATH"
fi
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_BUILD_RUSTC_WRAPPER

echo "building vantrel-expand" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$root/build/release" vantrel-expand >/dev/null
expand="$root/build/release/tools/vantrel-expand"

echo "generating two crates of $count types" >&2
rm -rf "$work/derived" "$work/written"
mkdir -p "$work/derived/src" "$work/written/src"
cat > "$work/Cargo.toml" <<TOML
[workspace]
members = ["derived", "written"]
resolver = "2"
TOML
for crate in derived written; do
  cat > "$work/$crate/Cargo.toml" <<TOML
[package]
name = "$crate"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vantrel = { path = "$root/rust/vantrel" }
TOML
done
python3 "$here/generate.py" "$count" derive > "$work/derived/src/lib.rs"
{
  python3 "$here/generate.py" "$count" plain
  "$expand" "$work/derived/src/lib.rs" | sed 's/^/\n/'
} > "$work/written/src/lib.rs"
export CARGO_TARGET_DIR="$work/target"
(cd "$work" && cargo build --offline -q && cargo check --offline -q) >/dev/null 2>&1 ||
  (cd "$work" && cargo build --offline && cargo check --offline)

# pass_times CRATE PROFILE: rebuilds CRATE alone; prints the seconds of
# parsing plus expansion and of the whole compile.
pass_times() {
  touch "$work/$1/src/lib.rs"
  (cd "$work" && RUSTC_BOOTSTRAP=1 cargo rustc --offline -q -p "$1" --lib --profile "$2" -- -Z time-passes 2>&1) |
    awk '/time: / {
           t = $2; sub(";", "", t); name = $NF
           if (name == "parse_crate" || name == "expand_crate") pe += t
           if (name == "total") total = t
         }
         END { printf "%.4f %.4f\n", pe, total }'
}

median() {
  tr ' ' '\n' | grep . | sort -g |
    awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

printf '\n%d types; seconds, medians of %d rounds in turns\n' "$count" "$rounds"
printf '%-6s %12s %12s %12s %13s %7s\n' mode written-p+e derived-p+e per-type-us derived-total share
for profile in dev check; do
  wpe="" dpe="" dtot=""
  # A first rebuild of each, unmeasured, settles the incremental caches.
  pass_times written "$profile" >/dev/null
  pass_times derived "$profile" >/dev/null
  for r in $(seq "$rounds"); do
    read -r p t < <(pass_times written "$profile"); wpe+=" $p"
    read -r p t < <(pass_times derived "$profile"); dpe+=" $p" dtot+=" $t"
    echo "round $r/$rounds $profile: derived p+e $p s of $t s" >&2
  done
  w=$(median <<<"$wpe") d=$(median <<<"$dpe") t=$(median <<<"$dtot")
  awk -v m="$profile" -v w="$w" -v d="$d" -v t="$t" -v n="$count" 'BEGIN {
    printf "%-6s %12.3f %12.3f %12.0f %13.3f %6.1f%%\n", m, w, d, (d - w) / n * 1e6, t, (d - w) / t * 100 }'
done

# With perf: rustc's user-space instructions for a `cargo check` of each
# crate (counts, unlike seconds, barely move on a busy machine), and the calls
# across the compiler's proc-macro bridge: every request the macro makes of
# the compiler (lex a text, join trees into a stream, iterate a group, drop a
# stream, ...) enters the compiler's dispatcher once, where a probe counts
# them (as root, with uprobes). Either is left out where perf cannot do it.
check_instructions() {  # CRATE
  touch "$work/$1/src/lib.rs"
  (cd "$work" && perf stat -x, -e instructions:u -- cargo check --offline -q -p "$1") 2>&1 |
    awk -F, '/instructions/ { print $1 }'
}

if command -v perf >/dev/null && perf stat -e instructions:u true >/dev/null 2>&1; then
  check_instructions written >/dev/null; check_instructions derived >/dev/null
  wi=$(check_instructions written) di=$(check_instructions derived)
  awk -v w="$wi" -v d="$di" -v n="$count" 'BEGIN {
    printf "check, instructions: written %.3f G, derived %.3f G, %.0f k per type, share %.1f%%\n",
           w / 1e9, d / 1e9, (d - w) / n / 1e3, (d - w) / d * 100 }'
  driver="$(ls "$(rustc --print sysroot)"/lib/librustc_driver-*.so 2>/dev/null | head -n 1 || true)"
  symbol="$(nm "$driver" 2>/dev/null |
    awk '!found && $3 ~ /^_RNvMs.*6bridge6server.*10Dispatcher.*17proc_macro_server5RustcE8dispatch/ {
           print $1; found = 1 }' || true)"
  probe=probe_librustc_driver:vantrel_rpc
  perf probe -q -d "$probe" >/dev/null 2>&1 || true
  if [ -n "$symbol" ] && perf probe -q -x "$driver" -a "vantrel_rpc=0x$symbol" >/dev/null 2>&1; then
    touch "$work/derived/src/lib.rs"
    calls="$( (cd "$work" && perf stat -x, -e "$probe" -- cargo check --offline -q -p derived) 2>&1 |
      awk -F, '/vantrel_rpc/ { print $1 }')"
    perf probe -q -d "$probe" >/dev/null 2>&1 || true
    awk -v c="$calls" -v n="$count" 'BEGIN { printf "bridge calls: %d, %.1f per expansion\n", c, c / n }'
  fi
fi
echo "$(rustc --version)"

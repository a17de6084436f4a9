#!/usr/bin/env bash
# What a user of vantrel_derive sees of its build script: a clean build says
# nothing (no warning), a build without a usable C++ compiler stops with a
# message that names what to install, and the job slots it takes from a
# jobserver all go back, whether the core compiles or not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/build-script"
rm -rf "$work"
mkdir -p "$work"
cd "$root"

fail() { echo "build script: $*" >&2; exit 1; }

CARGO_TARGET_DIR="$work/clean" cargo build --offline -p vantrel_derive > "$work/clean.log" 2>&1 ||
  { cat "$work/clean.log" >&2; fail "a clean build failed"; }
if grep -q '^warning' "$work/clean.log"; then
  cat "$work/clean.log" >&2
  fail "a clean build warns"
fi

if CXX=no-such-compiler CARGO_TARGET_DIR="$work/no-compiler" \
     cargo build --offline -p vantrel_derive > "$work/no-compiler.log" 2>&1; then
  fail "a build without a compiler succeeded"
fi
grep -q 'no C++20 compiler found.*apt-get install g++' "$work/no-compiler.log" ||
  { cat "$work/no-compiler.log" >&2; fail "a build without a compiler does not say what to install"; }
# The build script run by hand, as cargo runs it, under a jobserver of five
# free slots (a named pipe): it compiles one unit per slot it holds, its own
# and the five, and gives the five back.
script="$work/build-script-main"
rustc --edition 2021 --crate-type bin -o "$script" rust/vantrel_derive/build.rs
fifo="$work/jobserver"
mkfifo "$fifo"
exec 3<>"$fifo"
free_slots() {  # reads and counts the bytes waiting in the jobserver
  local n=0 byte
  while IFS= read -r -t 0.2 -N 1 byte <&3; do n=$((n + 1)); done
  echo "$n"
}
run_script() {  # OUT-DIR, then extra NAME=VALUE settings
  local out="$1"
  shift
  mkdir -p "$out"
  env OUT_DIR="$out" CARGO_MANIFEST_DIR="$root/rust/vantrel_derive" TARGET="$(rustc -vV | sed -n 's/^host: //p')" \
      OPT_LEVEL=0 NUM_JOBS=15 CARGO_MAKEFLAGS="-j --jobserver-auth=fifo:$fifo" "$@" "$script" > "$out/output.txt" 2>&1
}
# Every function of the core that the units' objects refer to is in one of
# them: an object is linked whole, so a reference left open would keep the
# macro from loading, however the sources were grouped.
check_closed() {  # OUT-DIR
  local open
  open=$(comm -23 <(nm --undefined-only --format=posix "$1"/units/*.o | awk '$1 ~ /vantrel/ {print $1}' | sort -u) \
                  <(nm --defined-only --format=posix "$1"/units/*.o | awk '{print $1}' | sort -u))
  [ -z "$open" ] || fail "the objects in $1 refer to functions none of them defines: $open"
}

# Without a jobserver, NUM_JOBS=1: the whole core in one unit.
run_script "$work/one-unit" CARGO_MAKEFLAGS= NUM_JOBS=1 ||
  { cat "$work/one-unit/output.txt" >&2; fail "the build script failed with one job"; }
units=$(ls "$work/one-unit/units/"*.cpp | wc -l)
[ "$units" -eq 1 ] || fail "with one job and no jobserver it compiled $units units, not 1"
check_closed "$work/one-unit"

printf '+++++' >&3
run_script "$work/slots" || { cat "$work/slots/output.txt" >&2; fail "the build script failed under a jobserver"; }
check_closed "$work/slots"
units=$(ls "$work/slots/units/"*.cpp | wc -l)
[ "$units" -eq 6 ] || fail "under a jobserver of five free slots it compiled $units units, not 6"
back=$(free_slots)
[ "$back" -eq 5 ] || fail "it gave back $back of the five slots it took"

printf '+++++' >&3
if run_script "$work/broken" CXXFLAGS="-Dnamespace=broken"; then
  fail "the build script succeeded with a compiler that cannot compile the core"
fi
grep -q 'the C++ core does not compile' "$work/broken/output.txt" || { cat "$work/broken/output.txt" >&2; fail "no message on a failed compile"; }
back=$(free_slots)
[ "$back" -eq 5 ] || fail "after a failed compile it gave back $back of the five slots it took"
exec 3>&-

echo "build script: a clean build warns nothing; without a compiler the build says what to install; jobserver slots are used and given back"

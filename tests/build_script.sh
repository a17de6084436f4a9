#!/usr/bin/env bash
# What a user of vantrel_derive sees of its build script: a clean build says
# nothing (no warning), a build without a usable C++ compiler stops with a
# message that names what to install, a flag in CXXFLAGS that turns C++20
# off is named as the cause, a compiler wrapper (in CXX, VANTREL_CXX_WRAPPER,
# or a caching one in RUSTC_WRAPPER) runs every compile, and the job slots it
# takes from a jobserver all go back, whether the core compiles or not.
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
rustc --edition 2021 --crate-type bin -o "$script" rust/vantrel_derive/build/main.rs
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

# A flag of the user's that turns C++20 off is the cause, not the compiler.
if run_script "$work/std17" CARGO_MAKEFLAGS= CXXFLAGS="-O1 -std=c++17"; then
  fail "the build script succeeded under CXXFLAGS=-std=c++17"
fi
grep -q '`-std=c++17` in CXXFLAGS turns C++20 off' "$work/std17/output.txt" ||
  { cat "$work/std17/output.txt" >&2; fail "under CXXFLAGS=-std=c++17 the message does not name the flag"; }

# Compiler wrappers, as caches and distributed builds are set up: a wrapper
# that logs its calls and compiles an empty unit in place of each real one
# (what is tested is who runs the compiler, not the core).
wrappers="$work/wrappers"
mkdir -p "$wrappers"
cat > "$wrappers/logging-wrapper" <<'SH'
#!/usr/bin/env bash
printf '%s\n' "$(basename "$0") $*" >> "$WRAPPER_LOG"
compiler="$1"
shift
case " $* " in
  *" -c "*) exec "$compiler" -x c++ -c /dev/null -o "${@: -1}" ;;
  *) exec "$compiler" "$@" ;;
esac
SH
chmod +x "$wrappers/logging-wrapper"
for name in sccache ccache other-rustc-wrapper; do
  ln -s logging-wrapper "$wrappers/$name"
done
wrapped_run() {  # NAME, then the settings that name the wrapper; prints the logged calls
  local out="$work/wrapped-$1"
  shift
  rm -f "$out.log"
  run_script "$out" CARGO_MAKEFLAGS= NUM_JOBS=1 WRAPPER_LOG="$out.log" "$@" ||
    { cat "$out/output.txt" >&2; fail "the build script failed with $*"; }
  cat "$out.log" 2>/dev/null || true
}
expect_wrapped() {  # WRAPPER CALLS: the unit and the probe, both through WRAPPER and g++
  grep -q "^$1 g++ .* -c core0.cpp -o core0.o" <<<"$2" || fail "$1 did not compile the core: ${2:-no call}"
  grep -q "^$1 g++ .* -fsyntax-only .*probe.cpp" <<<"$2" || fail "$1 did not run the probe: ${2:-no call}"
}
expect_wrapped logging-wrapper "$(wrapped_run cxx CXX="$wrappers/logging-wrapper g++")"
expect_wrapped logging-wrapper "$(wrapped_run vantrel CXX=g++ VANTREL_CXX_WRAPPER="$wrappers/logging-wrapper")"
expect_wrapped sccache "$(wrapped_run sccache CXX=g++ RUSTC_WRAPPER="$wrappers/sccache")"
expect_wrapped ccache "$(wrapped_run ccache CXX=g++ RUSTC_WRAPPER="$wrappers/ccache")"
# One wrapper, not two: CXX's own comes before the others.
calls="$(wrapped_run both CXX="$wrappers/ccache g++" RUSTC_WRAPPER="$wrappers/sccache")"
expect_wrapped ccache "$calls"
! grep -q '^sccache' <<<"$calls" || fail "a wrapper in CXX was wrapped again by RUSTC_WRAPPER: $calls"
# A wrapper of rustc that is not a compiler cache is for rustc alone; the
# flag makes the real compile fail at once, as only its absence is tested.
rm -f "$work/other.log"
run_script "$work/wrapped-other" CARGO_MAKEFLAGS= NUM_JOBS=1 WRAPPER_LOG="$work/other.log" \
  CXX=g++ RUSTC_WRAPPER="$wrappers/other-rustc-wrapper" CXXFLAGS="-Dnamespace=broken" || true
[ ! -s "$work/other.log" ] || fail "RUSTC_WRAPPER naming another program wrapped the C++ compiles: $(cat "$work/other.log")"

echo "build script: a clean build warns nothing; without a compiler the build says what to install; -std=c++17 in CXXFLAGS is named as the cause; wrappers from CXX, VANTREL_CXX_WRAPPER and a caching RUSTC_WRAPPER run every compile; jobserver slots are used and given back"

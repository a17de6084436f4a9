#!/usr/bin/env bash
# The compile cost of the C++ core, file by file, as the build script of
# rust/vantrel_derive compiles it (g++, -std=c++20 -Og -fPIC, the sources of
# tokens/, syntax/, derive/ and bridge/, not the tool's tool_only/), in
# instructions counted by valgrind (cachegrind without cache simulation,
# over the compiler driver, cc1plus and the assembler): repeatable on a
# loaded machine, where seconds are not.
#
#   bash bench/build-cost/per-file.sh            # the working tree
#   bash bench/build-cost/per-file.sh 23b9a05    # that revision and the working tree, side by side
#   OPT=-O0 JOBS=2 bash bench/build-cost/per-file.sh
#   FILES="derive/entry.cpp syntax/item.cpp" UNIT=0 bash bench/build-cost/per-file.sh HEAD
#                                                # only those rows, no unit rows
#
# Rows:
# - one per source file: the file compiled alone, less a file that holds only
#   its #include lines: what the file itself costs over its headers, which is
#   what it adds to a unity unit whose headers are read anyway;
# - headers: every header of the core and every standard header the core
#   includes, in one file: what any unit pays before its first function;
# - unit: the single unity unit the build script compiles when cargo has no
#   spare job, and that unit with -fsyntax-only (parsing and instantiation
#   without code generation);
# - plain C: as many lines of plain C (small functions over structs, with
#   loops, branches and calls) as the core's own lines in the unit, at -O0
#   and at -Og: the yardstick for what a compiler costs per line.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cxx="${CXX:-g++}"
cc="${CC:-gcc}"
opt="${OPT:--Og}"
jobs="${JOBS:-2}"
files="${FILES:-}"   # the rows to measure (paths under src/); all by default
unit="${UNIT:-1}"    # 0: no rows for the unit, the headers and plain C
rev="${1:-}"
command -v valgrind >/dev/null || bash "$root/scripts/install-packages.sh" valgrind
scratch="$(mktemp -d /tmp/vantrel-per-file.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

# count OUT-FILE COMPILER ARGS...: the instructions of one compile into OUT-FILE.
count() {
  local out=$1
  shift
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
      --trace-children=yes "$@" -o /dev/null 2>&1 |
    awk '/I *refs:/ { gsub(",", "", $NF); s += $NF } END { print s + 0 }' >"$out"
}
export -f count

# The sources the build script compiles, relative to src/: those of the four
# layers (tool-only sources live in tool_only/; in older revisions they were
# in the layers, named by the build script's TOOL_ONLY list, read from the
# build script beside SRC, the same revision's).
sources_of() {
  local tool_only=""
  local script="$1/../rust/vantrel_derive/build.rs"
  [ -f "$script" ] &&
    tool_only=$(awk '/^const TOOL_ONLY: / { on = 1 } on { print } on && /\];/ { exit }' "$script" |
      grep -o '"[a-z_/]*\.cpp"' | tr -d '"' || true)
  (cd "$1" && find tokens syntax derive bridge -name '*.cpp' | LC_ALL=C sort |
     if [ -n "$tool_only" ]; then grep -vxF -f <(echo "$tool_only"); else cat; fi)
}
# Whether the row of this source is measured.
wanted() { [ -z "$files" ] || [[ " $files " == *" $1 "* ]]; }

# prepare SIDE SRC: writes SIDE's jobs (one line each: RESULT COMMAND...) to
# $scratch/SIDE.jobs.
prepare() {
  local side=$1 src=$2 dir="$scratch/$1"
  mkdir -p "$dir/headers-of"
  local flags="-std=c++20 $opt -fPIC -I $src"
  : >"$dir/unit.cpp"
  for f in $(sources_of "$src"); do
    echo "#include \"$src/$f\"" >>"$dir/unit.cpp"
    wanted "$f" || continue
    local key="${f//\//_}"
    grep -E '^[[:space:]]*#[[:space:]]*include' "$src/$f" >"$dir/headers-of/$key" || true
    echo "$dir/file.$key $cxx $flags -c $src/$f"
    # The header-only file sits beside nothing: the file's own directory is
    # searched for its quoted includes.
    echo "$dir/hdrs.$key $cxx $flags -iquote $(dirname "$src/$f") -x c++ -c $dir/headers-of/$key"
  done >"$dir/jobs"
  # Every header the unit reads, core and standard, in one file.
  $cxx $flags -MM "$dir/unit.cpp" | tr ' \\' '\n\n' | grep -E '\.(hpp|h)$' | grep -v '^$' |
    LC_ALL=C sort -u >"$dir/core-headers"
  { cat "$dir/core-headers" | sed 's/.*/#include "&"/'; } >"$dir/all-headers.cpp"
  # The core's own lines in the unit: its sources and its headers.
  cat $(sed "s|^|$src/|" <(sources_of "$src")) $(cat "$dir/core-headers") | wc -l >"$dir/lines"
  [ "$unit" = 1 ] || return 0
  {
    echo "$dir/unit $cxx $flags -c $dir/unit.cpp"
    echo "$dir/unit-syntax $cxx $flags -fsyntax-only $dir/unit.cpp"
    echo "$dir/headers $cxx $flags -c $dir/all-headers.cpp"
  } >>"$dir/jobs"
}

# plain_c LINES: writes that many lines of plain C to $scratch/plain.c.
plain_c() {
  awk -v lines="$1" 'BEGIN {
    print "struct buf { char *data; int len; int cap; };"
    print "extern int step(struct buf *b, int i);"
    n = 2
    for (k = 0; n < lines; k++) {
      printf "struct item%d { int kind; int count; struct buf name; struct item%d *next; };\n", k, k
      printf "int walk%d(struct item%d *it, int limit) {\n", k, k
      print  "  int total = 0;"
      print  "  for (; it != 0 && limit > 0; it = it->next, limit--) {"
      printf "    if (it->kind == %d && it->name.len > 0)\n", k % 7
      print  "      total += step(&it->name, it->count);"
      print  "    else"
      print  "      total -= it->count;"
      print  "  }"
      print  "  return total;"
      print  "}"
      n += 11
    }
  }' >"$scratch/plain.c"
}

# The working tree's sources are copied first, so that editing them while
# this runs changes nothing measured.
mkdir -p "$scratch/new-src"
cp -r "$root/src" "$scratch/new-src/"
sides=(new)
prepare new "$scratch/new-src/src"
if [ -n "$rev" ]; then
  mkdir -p "$scratch/old-src"
  # A revision's build.rs, where it has one, names its tool-only sources.
  git -C "$root" archive "$rev" src $(git -C "$root" ls-tree --name-only "$rev" rust/vantrel_derive/build.rs) |
    tar -x -C "$scratch/old-src"
  prepare old "$scratch/old-src/src"
  sides=(old new)
fi
lines=$(cat "$scratch/new/lines")
plain_c "$lines"
{
  echo "$scratch/plain-O0 $cc -O0 -fPIC -c $scratch/plain.c"
  echo "$scratch/plain-Og $cc -Og -fPIC -c $scratch/plain.c"
} >"$scratch/plain.jobs"

[ "$unit" = 1 ] || : >"$scratch/plain.jobs"
cat "$scratch"/*/jobs "$scratch/plain.jobs" |
  xargs -P "$jobs" -L 1 bash -c 'count "$@"' count

g() { awk -v n="$(cat "$1" 2>/dev/null || echo 0)" 'BEGIN { printf "%.3f", n / 1e9 }'; }
diff_g() { awk -v a="$(cat "$1")" -v b="$(cat "$2")" 'BEGIN { printf "%.3f", (a - b) / 1e9 }'; }

echo
echo "G instructions, $cxx $opt ($("$cxx" --version | head -1)); file: the file less its own #include lines"
if [ -n "$rev" ]; then
  printf '%-32s %9s %9s %9s\n' "" "$rev" "worktree" "new/old"
else
  printf '%-32s %9s\n' "" "worktree"
fi
row() {  # LABEL OLD-VALUE NEW-VALUE
  if [ -n "$rev" ]; then
    printf '%-32s %9s %9s %9s\n' "$1" "$2" "$3" \
      "$(awk -v a="$3" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
  else
    printf '%-32s %9s\n' "$1" "$3"
  fi
}
all_files=$( { for s in "${sides[@]}"; do ls "$scratch/$s" | sed -n 's/^file\.//p'; done; } | LC_ALL=C sort -u)
for key in $all_files; do
  o=-; n=-
  [ -f "$scratch/old/file.$key" ] && o=$(diff_g "$scratch/old/file.$key" "$scratch/old/hdrs.$key")
  [ -f "$scratch/new/file.$key" ] && n=$(diff_g "$scratch/new/file.$key" "$scratch/new/hdrs.$key")
  row "$(echo "$key" | sed 's/_/\//')" "$o" "$n"
done
if [ "$unit" != 1 ]; then exit 0; fi
row "headers (core and standard)" "$(g "$scratch/old/headers")" "$(g "$scratch/new/headers")"
row "unit" "$(g "$scratch/old/unit")" "$(g "$scratch/new/unit")"
row "unit, -fsyntax-only" "$(g "$scratch/old/unit-syntax")" "$(g "$scratch/new/unit-syntax")"
row "core lines in the unit" "$(cat "$scratch/old/lines" 2>/dev/null || echo 0)" "$lines"
echo "plain C of $lines lines: -O0 $(g "$scratch/plain-O0") G, -Og $(g "$scratch/plain-Og") G;" \
  "unit / plain C at -O0: $(awk -v a="$(cat "$scratch/new/unit")" -v b="$(cat "$scratch/plain-O0")" 'BEGIN { printf "%.2f", a / b }')," \
  "at -Og: $(awk -v a="$(cat "$scratch/new/unit")" -v b="$(cat "$scratch/plain-Og")" 'BEGIN { printf "%.2f", a / b }')"

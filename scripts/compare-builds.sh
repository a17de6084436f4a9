# Sourced by the side-by-side benchmarks (scripts/bench-compare.sh,
# bench/long-lists.sh): `compare_builds REV TARGET` builds the benchmark
# TARGET in Release for the revision REV and for the working tree, and sets
# `compare_commit` (REV's short hash), `old_bin` and `new_bin`.
# VANTREL_BUILD_JOBS sets ninja's jobs (default its own).
#
# One source and build directory per commit: files unpacked by `git archive`
# carry the commit's time, which must not be mistaken for an up-to-date build.

compare_build_at() {  # SOURCE-DIR BUILD-DIR TARGET
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
        -DVANTREL_BUILD_BENCHMARKS=ON >/dev/null
  ninja -C "$2" ${VANTREL_BUILD_JOBS:+-j "$VANTREL_BUILD_JOBS"} "$3" >/dev/null
}

compare_builds() {  # REV TARGET
  compare_commit="$(git rev-parse --short "$1^{commit}")"
  local old_src="build/compare/src-$compare_commit"
  local old_build="build/compare/build-$compare_commit"
  if [ ! -f "$old_src/CMakeLists.txt" ]; then
    rm -rf "$old_src" "$old_build"
    mkdir -p "$old_src"
    git archive "$compare_commit" | tar -x -C "$old_src"
  fi
  compare_build_at "$old_src" "$old_build" "$2"
  compare_build_at . build/compare/new "$2"
  old_bin="$old_build/bench/$2"
  new_bin="build/compare/new/bench/$2"
}

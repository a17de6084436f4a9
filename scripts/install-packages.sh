#!/usr/bin/env bash
# Installs the Debian packages that one of the repository's commands needs,
# or the packages named, without the packages they merely recommend (with
# sudo when not root). Packages already present are left alone.
#
#   bash scripts/install-packages.sh --for example|test|bench
#   bash scripts/install-packages.sh PACKAGE...
#
# When its output is not a terminal (as under scripts/steps.sh), apt also
# writes its status lines there, from which the step shows its progress.
set -euo pipefail
source "$(dirname "$0")/env.sh"

works() { "$@" >/dev/null 2>&1; }

# scripts/run-example.sh: the C++ core and vantrel-expand (a C++20 compiler,
# CMake, Ninja), then the example crate (cargo: Debian's when there is no
# rustup toolchain).
example_packages() {
  echo g++ cmake ninja-build
  works cargo --version || echo cargo
}

# scripts/test.sh: what the main job needs, and
test_packages() {
  example_packages
  echo clang libclang-rt-14-dev   # the clang++ and sanitizer builds
  echo libgtest-dev               # the C++ tests
  echo libbenchmark-dev           # the benchmarks, built by the g++ suite
  echo rustc cargo                # Debian's toolchain, tests/debian_rustc.sh
  works rustfmt --version || echo rustfmt  # parses every expansion
}

# scripts/bench.sh and scripts/bench-compare.sh
bench_packages() {
  echo g++ cmake ninja-build libbenchmark-dev
}

if [ "${1:-}" = "--for" ]; then
  case "${2:-}" in
    example|test|bench) read -r -a wanted <<<"$("${2}_packages" | tr '\n' ' ')" ;;
    *) echo "usage: install-packages.sh --for example|test|bench, or install-packages.sh PACKAGE..." >&2; exit 2 ;;
  esac
else
  wanted=("$@")
fi

missing=()
for p in "${wanted[@]}"; do
  case " ${missing[*]} " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "step: nothing to install; present: $(printf '%s\n' "${wanted[@]}" | sort -u | paste -sd ' ')"
  exit 0
fi
echo "step: installing ${missing[*]} (with the packages they depend on)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
status_lines=()
[ -t 1 ] || status_lines=(-o APT::Status-Fd=1)
# Waits for the package database when another apt holds it, rather than failing.
lock=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get update -q "${lock[@]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${lock[@]}" "${status_lines[@]}" "${missing[@]}"

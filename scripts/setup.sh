#!/usr/bin/env bash
# Installs what building and testing vantrel needs on a fresh Debian machine.
# Idempotent: packages already present are left alone.
set -euo pipefail
bash "$(dirname "$0")/install-packages.sh" \
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  rustc cargo rustfmt unicode-data

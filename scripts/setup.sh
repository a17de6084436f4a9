#!/usr/bin/env bash
# Installs what building and testing vantrel needs on a fresh Debian machine
# (the packages of scripts/test.sh). Idempotent: packages already present are
# left alone.
set -euo pipefail
bash "$(dirname "$0")/install-packages.sh" --for test

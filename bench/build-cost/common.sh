#!/usr/bin/env bash
# Sourced by run.sh and marginal.sh, which set `here`, `root`, `scratch` and
# `bench` (the name their messages start with) first.
#
# make_registry DIR: a directory source in
# DIR that serves vantrel_derive, the floor derive and the syn-based derive
# of the same macro (syn-derive/) as published crates
# (each packaged with `cargo package` from the working tree and unpacked),
# beside Debian's packaged syn, quote and proc-macro2, so that a crate
# reading it builds both derives as a user's build does: as dependencies
# from a registry, which cargo compiles without incremental state, with
# warnings capped, and with the build-dependency profile's settings (no
# debug information for build scripts and proc macros), unlike a member of
# one's own workspace.
#
# registry_config DIR REGISTRY: a crate in DIR reads REGISTRY in place of
# crates.io.
make_registry() {
  local registry=$1 packages="$1.packages"
  rm -rf "$registry" "$packages"
  mkdir -p "$registry"
  (cd "$root" && cargo package -p vantrel_derive --offline --allow-dirty --no-verify -q \
      --target-dir "$packages") ||
    { echo "build-cost: cargo package of vantrel_derive failed" >&2; return 1; }
  local crate
  for crate in floor syn-derive; do
    (cd "$here/$crate" && cargo package --offline --allow-dirty --no-verify -q --target-dir "$packages") ||
      { echo "build-cost: cargo package of $crate failed" >&2; return 1; }
  done
  for crate in "$packages"/package/*.crate; do
    tar -xzf "$crate" -C "$registry"
    printf '{"files":{},"package":"%s"}\n' "$(sha256sum "$crate" | cut -d' ' -f1)" \
      >"$registry/$(basename "$crate" .crate)/.cargo-checksum.json"
  done
  local dep
  for dep in /usr/share/cargo/registry/*/; do
    ln -s "${dep%/}" "$registry/$(basename "$dep")"
  done
  rm -rf "$packages"
}

registry_config() {
  mkdir -p "$1/.cargo"
  cat >"$1/.cargo/config.toml" <<EOF
# Written by bench/build-cost: the packaged derives and Debian's crates in
# place of crates.io.
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$2"
EOF
}

# timed NAME DIR CARGO-ARGS...: a clean `cargo build` in DIR into a fresh
# target dir, with the settings in extra_env (NAME=VALUE) added to its
# environment; prints "WALL CPU" in seconds.
extra_env=()
timed() {
  local name=$1 dir=$2 t TIMEFORMAT='%3R %3U %3S'
  shift 2
  local target="$scratch/target-$name" log="$scratch/$name.log"
  rm -rf "$target"
  mkdir -p "$target"
  if ! t=$( { time (cd "$dir" &&
      env CARGO_TARGET_DIR="$target" "${extra_env[@]}" cargo build --offline "$@" >"$log" 2>&1)
      } 2>&1 ); then
    echo "$bench: the $name build failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}

# median: the median of the numbers on standard input, separated by spaces
# or lines.
median() {
  tr ' ' '\n' | grep . | sort -g |
    awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# rotated ROUND A B C: the three in the order of that round (1: A B C,
# 2: B C A, 3: C A B, and so on), so that each goes first, second and last
# in turn and the load of a shared machine falls on all alike.
rotated() {
  local round=$1
  shift
  local names=("$@") k
  for k in 0 1 2; do printf '%s ' "${names[$(((round - 1 + k) % 3))]}"; done
  echo
}

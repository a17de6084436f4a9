#!/usr/bin/env bash
# What adding vantrel_derive costs an application that already builds syn,
# quote and proc-macro2 (as most do, through some other derive), against
# what adding a derive of the same macro written with them costs it
# (bench/build-cost/syn-derive): the clean debug build of a small binary crate
# that uses the floor derive (bench/build-cost/floor), of the same crate that
# also depends on vantrel_derive, and of the same crate that also depends on
# the syn-based derive.
#
#   bash bench/build-cost/marginal.sh            # 5 pairs per job setting
#   ROUNDS=9 bash bench/build-cost/marginal.sh
#
# Both derives come from a directory source of packaged crates (common.sh),
# as a user's build gets them from a registry.
#
# For `-j 1` and for cargo's default jobs, runs ROUNDS pairs of clean builds
# (each in a fresh target dir under build/build-cost/marginal/), the three
# crates in turns, which one goes first rotating. Prints the medians of wall
# and CPU (user + sys) seconds of each and the differences of the medians:
# the marginal costs. The syn-based derive adds its own crate's compile to
# such an application (syn itself is built already, with the same features).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${ROUNDS:-5}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "marginal: ROUNDS must be a positive number" >&2; exit 1; }
scratch="$root/build/build-cost/marginal"

bash "$root/scripts/install-packages.sh" librust-syn-dev librust-quote-dev librust-proc-macro2-dev
if ! command -v cargo >/dev/null && [ -x "$HOME/.cargo/bin/cargo" ]; then
  PATH="$HOME/.cargo/bin:$PATH"
fi
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_BUILD_JOBS CARGO_TARGET_DIR

# app NAME EXTRA-DEPENDENCY-LINE: a binary crate in $scratch/NAME.
app() {
  local dir="$scratch/$1"
  mkdir -p "$dir/src"
  registry_config "$dir" "$scratch/registry"
  cat >"$dir/Cargo.toml" <<EOF
# Written by bench/build-cost/marginal.sh.
[package]
name = "marginal_$1"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
build_cost_floor = "0.0.0"
$2

[workspace]
EOF
  cat >"$dir/src/main.rs" <<'EOF'
#[derive(build_cost_floor::Floor)]
#[allow(dead_code)]
struct Config {
    name: String,
    retries: u8,
}

fn main() {}
EOF
  (cd "$dir" && cargo generate-lockfile --offline -q)
}
mkdir -p "$scratch"
bench=marginal
source "$here/common.sh"
make_registry "$scratch/registry"
app base ""
app with 'vantrel_derive = "0.1"'
app syn 'vantrel_syn_derive = "0.0.0"'

printf '\nclean debug builds of an application with syn; seconds, medians of %d rounds of three\n' "$rounds"
printf '%-8s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' jobs base-wall with-wall syn-wall +wall +syn-wall \
  base-cpu with-cpu syn-cpu +cpu +syn-cpu
for label in -j1 default; do
  if [ "$label" = "-j1" ]; then jobs=(-j 1); else jobs=(); fi
  declare -A walls=([base]="" [with]="" [syn]="") cpus=([base]="" [with]="" [syn]="")
  for r in $(seq "$rounds"); do
    read -r -a order <<<"$(rotated "$r" base with syn)"
    for which in "${order[@]}"; do
      read -r w c <<<"$(timed "$which" "$scratch/$which" "${jobs[@]}")"
      walls[$which]+=" $w" cpus[$which]+=" $c"
      printf 'round %d/%d %s: %-4s %7.2f s wall %7.2f s cpu\n' "$r" "$rounds" "$label" "$which" "$w" "$c" >&2
    done
  done
  bw=$(median <<<"${walls[base]}") ww=$(median <<<"${walls[with]}") sw=$(median <<<"${walls[syn]}")
  bc=$(median <<<"${cpus[base]}") wc=$(median <<<"${cpus[with]}") sc=$(median <<<"${cpus[syn]}")
  printf '%-8s %9.2f %9.2f %9.2f %+9.2f %+9.2f %9.2f %9.2f %9.2f %+9.2f %+9.2f\n' "$label" \
    "$bw" "$ww" "$sw" "$(awk -v a="$ww" -v b="$bw" 'BEGIN { print a - b }')" \
    "$(awk -v a="$sw" -v b="$bw" 'BEGIN { print a - b }')" \
    "$bc" "$wc" "$sc" "$(awk -v a="$wc" -v b="$bc" 'BEGIN { print a - b }')" \
    "$(awk -v a="$sc" -v b="$bc" 'BEGIN { print a - b }')"
done
echo "with: the application with vantrel_derive too; syn: with the syn-based derive of the same macro instead"
rm -rf "$scratch"/target-*
echo "$(rustc --version) | $(cargo --version) | nproc $(nproc)"

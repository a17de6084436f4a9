# Sourced by the scripts: puts a rustup toolchain first on PATH when there is
# one, so that `cargo` is the current stable; Debian's /usr/bin/cargo otherwise.
if [ -x "$HOME/.cargo/bin/cargo" ]; then
  export PATH="$HOME/.cargo/bin:$PATH"
fi
export CARGO_TERM_COLOR=never

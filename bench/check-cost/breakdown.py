#!/usr/bin/env python3
"""Where the derived crate's extra instructions go, from two callgrind files.

    breakdown.py WRITTEN.callgrind DERIVED.callgrind N

The proc macro is the shared object whose name starts with
`libvantrel_derive`. Its own cost is what its functions execute themselves,
plus what the C and C++ runtime libraries execute when called from them
(allocation, copies); it is split into the C++ core (C++ names: they start
with `vantrel::` or `std::`, or carry an argument list) and the Rust adapter
with the standard library code built into it (every other name). Calls from
the macro into the compiler (its side of the proc-macro bridge) are the
compiler's. The compiler's excess is the derived crate's total less the
macro's own cost, less the twin's total. Prints each part per type and its
share of the excess, then the macro's ten costliest functions.
"""
import re
import sys
from collections import defaultdict

RUNTIMES = ("libc.so", "libc-", "libstdc++", "libm.so", "libgcc_s", "ld-linux")


def parse(path):
    """Self cost per (object, function), and inclusive cost of calls from a
    (object, function) into another object, per that object."""
    names = {"ob": {}, "fl": {}, "fn": {}}
    self_cost = defaultdict(int)
    call_cost = defaultdict(int)  # (caller ob, caller fn, callee ob) -> Ir
    total = 0
    ob = fn = None
    cob = cfn = None
    in_call = False

    def name(kind, value):
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[kind][m.group(1)] = m.group(2)
        return names[kind].get(m.group(1), "?")

    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                parts = line.split()
                if len(parts) < 2:
                    continue
                cost = int(parts[1])
                if in_call:
                    call_cost[(ob, fn, cob if cob is not None else ob)] += cost
                    in_call = False
                    cob = None
                else:
                    self_cost[(ob, fn)] += cost
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                ob = name("ob", value)
            elif key == "fn":
                fn = name("fn", value)
                cob = None
            elif key == "cob":
                cob = name("ob", value)
            elif key == "cfn":
                cfn = name("fn", value)
            elif key in ("fl", "fi", "fe", "cfi", "cfl"):
                name("fl", value)
            elif key == "calls":
                in_call = True
            elif key in ("summary", "totals"):
                total = int(value.split()[0]) if value.strip() else total
            elif line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    return self_cost, call_cost, total


def is_macro(ob):
    return ob is not None and "libvantrel_derive" in ob.rsplit("/", 1)[-1]


def is_runtime(ob):
    return ob is not None and any(r in ob.rsplit("/", 1)[-1] for r in RUNTIMES)


def is_cpp(fn):
    return fn.startswith("vantrel::") or fn.startswith("std::") or fn.startswith("operator") or (
        "(" in fn and not fn.startswith("<"))


def main():
    written, derived, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    _, _, wtotal = parse(written)
    self_cost, call_cost, dtotal = parse(derived)
    parts = defaultdict(int)
    per_fn = defaultdict(int)
    for (ob, fn), cost in self_cost.items():
        if is_macro(ob):
            parts["cpp" if is_cpp(fn) else "rust"] += cost
            per_fn[fn] += cost
    for (ob, fn, cob), cost in call_cost.items():
        if is_macro(ob) and is_runtime(cob):
            parts["cpp" if is_cpp(fn) else "rust"] += cost
    excess = dtotal - wtotal
    parts["compiler"] = excess - parts["cpp"] - parts["rust"]
    print(f"\nthe derived crate's cargo check: {excess / n / 1e3:,.0f} k instructions a type over the twin")
    for key, label in (("cpp", "the C++ core (with the C/C++ runtime it calls)"),
                       ("rust", "the Rust adapter and its standard-library code"),
                       ("compiler", "the compiler's side (bridge, lexing, storing)")):
        print(f"  {label:50} {parts[key] / n / 1e3:7,.0f} k a type  {parts[key] / excess * 100:5.1f}%")
    print("  the macro's costliest functions, self instructions a type:")
    for fn, cost in sorted(per_fn.items(), key=lambda kv: -kv[1])[:int(sys.argv[4]) if len(sys.argv) > 4 else 10]:
        print(f"    {cost / n / 1e3:7,.1f} k  {fn[:110]}")


main()

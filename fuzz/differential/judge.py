#!/usr/bin/env python3
"""The differential test's verdicts: generated definitions judged by rustc's
parser and by the derive.

  judge.py SEED COUNT VANTREL_EXPAND [TABLE]

Each definition (generate.py SEED COUNT) goes, as a file of its own,
through `rustc +nightly -Z parse-crate-root-only --edition 2021` and
through `vantrel-expand --all` (the derive on every type definition). The
expansions of the definitions the derive takes are then read by rustc's
parser too. Prints the figures; with TABLE, writes one line a definition,
`RUSTC<TAB>DERIVE<TAB>DEFINITION` with A (accepted) or R (refused) for each,
the table that tests/derive/differential_test.cpp checks the derive
against without rustc.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

ENV = dict(os.environ, PATH=os.path.expanduser("~/.cargo/bin") + ":" + os.environ["PATH"])


def rustc_parses(path):
    result = subprocess.run(["rustc", "+nightly", "-Z", "parse-crate-root-only", "--edition", "2021",
                             "--crate-type", "lib", path, "-o", path + ".out"],
                            env=ENV, capture_output=True)
    return result.returncode == 0


def judge(args):
    index, text, expand, work = args
    path = os.path.join(work, "d%d.rs" % index)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    by_rustc = rustc_parses(path)
    run = subprocess.run([expand, "--all", path], capture_output=True)
    by_derive = run.returncode == 0 and run.stdout.strip() != b""
    expansion_parses = None
    if by_derive:
        out = path + ".expanded.rs"
        with open(out, "wb") as f:
            f.write(run.stdout)
        expansion_parses = rustc_parses(out)
    return by_rustc, by_derive, expansion_parses


def main():
    seed, count, expand = int(sys.argv[1]), int(sys.argv[2]), os.path.abspath(sys.argv[3])
    table = sys.argv[4] if len(sys.argv) > 4 else None
    texts = generate.definitions(seed, count)
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            verdicts = list(pool.map(judge, [(i, t, expand, work) for i, t in enumerate(texts)]))
    both = sum(1 for r, d, _ in verdicts if r and d)
    rustc_only = [t for t, (r, d, _) in zip(texts, verdicts) if r and not d]
    derive_only = [t for t, (r, d, _) in zip(texts, verdicts) if d and not r]
    # An expansion of input that rustc refuses need not parse either.
    unparsed = [t for t, (r, d, e) in zip(texts, verdicts) if r and d and not e]
    accepted = sum(1 for r, _, _ in verdicts if r)
    print("seed %d: %d definitions, %d accepted by rustc's parser, %d refused" % (seed, count, accepted,
                                                                                 count - accepted))
    print("  accepted by both: %d; refused by both: %d" % (both, count - both - len(rustc_only) - len(derive_only)))
    print("  accepted by rustc, refused by the derive: %d" % len(rustc_only))
    print("  refused by rustc, accepted by the derive: %d" % len(derive_only))
    print("  expansions of accepted definitions that rustc's parser refuses: %d" % len(unparsed))
    for title, rows in (("rustc only", rustc_only), ("derive only", derive_only), ("unparsed", unparsed)):
        for t in rows[:10]:
            print("  %s: %s" % (title, t))
    if table:
        with open(table, "w", encoding="utf-8") as f:
            for t, (r, d, _) in zip(texts, verdicts):
                f.write("%s\t%s\t%s\n" % ("A" if r else "R", "A" if d else "R", t))
    return 1 if rustc_only or unparsed else 0


if __name__ == "__main__":
    sys.exit(main())

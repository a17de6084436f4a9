#!/usr/bin/env python3
"""Type definitions for the differential test of the derive's parser against
the compiler's: generics, bounds with every modifier, where clauses, every
type form, visibilities, attributes, discriminants and array lengths with
rich expressions, raw and non-ASCII names, field defaults. Two thirds are
well-formed; a third are mutated (a token dropped, doubled, swapped with its
neighbour, or a stray token put in).

  generate.py SEED COUNT        one definition a line, on standard output

The same seed gives the same definitions with any Python 3.
"""
import random
import re
import sys

NAMES = ["a", "b", "T", "U", "Foo", "r#type", "r#a", "\u00e9t\u00e9", "\u65e5\u672c", "a\u00b7b",
         "a\u200cb", "\u1c89a", "c\uff65d", "_x", "x1", "Self_", "r#fn", "\U0002ebf0"]
LIFETIMES = ["'a", "'b", "'static", "'_", "'r#a"]
ATTRS = ["#[a]", "#[a::b]", "#[a = 1]", "#[a = 1 + 2]", "#[a = \"s\"]", "#[a(b, c = \"d\")]",
         "#[a[b]]", "#[a{}]", "#[cfg_attr(x, y)]", "#[cfg_attr(, ())]", "#[unsafe(no_mangle)]",
         "#[doc = \"x\"]", "/** doc */", "#[a = -1]", "#[a = { 1 }]"]
VIS = ["", "", "", "pub ", "pub(crate) ", "pub(self) ", "pub(super) ", "pub(in a::b) ", "crate "]
PRIMS = ["u8", "i32", "usize", "bool", "str", "String", "Self", "char", "f64"]
MUTATION_TOKENS = ["<", ">", "(", ")", ",", ";", ":", "::", "=", "+", "-", "&", "'a", "fn", "dyn",
                   "impl", "as", "where", "pub", "!", "?", "#", "..", "|", "{", "}", "[", "]", "1", "x"]


class Gen:
    def __init__(self, rng):
        self.r = rng

    def pick(self, items):
        return self.r.choice(items)

    def chance(self, p):
        return self.r.random() < p

    def name(self):
        return self.pick(NAMES)

    def list_of(self, f, lo, hi, sep=", ", trailing=0.2):
        items = [f() for _ in range(self.r.randint(lo, hi))]
        out = sep.join(items)
        if items and self.chance(trailing):
            out += sep.strip()
        return out

    # --- paths and types ---
    def generic_arg(self, d):
        k = self.r.randint(0, 9)
        if k == 0:
            return self.pick(LIFETIMES)
        if k == 1:
            return "{ %s }" % self.expr(d + 1)
        if k == 2:
            return self.pick(["1", "-1", "true", "'c'", "\"s\""])
        if k == 3:
            return "%s = %s" % (self.name(), self.ty(d + 1))
        if k == 4:
            return "%s: %s" % (self.name(), self.bounds(d + 1))
        if k == 5:
            return "%s<%s> = %s" % (self.name(), self.pick(LIFETIMES), self.ty(d + 1))
        return self.ty(d + 1)

    def path(self, d, turbofish=False):
        segs = []
        if self.chance(0.1):
            segs.append(self.pick(["crate", "self", "super", ""]))
        for _ in range(self.r.randint(1, 3)):
            seg = self.name()
            if d < 4 and self.chance(0.3):
                seg += ("::" if turbofish else "") + "<%s>" % self.list_of(lambda: self.generic_arg(d), 0, 3)
            elif d < 4 and self.chance(0.08):
                seg += "(%s) -> %s" % (self.list_of(lambda: self.ty(d + 1), 0, 2), self.ty(d + 1, plus=False))
            segs.append(seg)
        return "::".join(segs)

    def bound(self, d):
        k = self.r.randint(0, 12)
        if k == 0:
            return self.pick(LIFETIMES)
        if k == 1:
            return "?Sized"
        if k == 2:
            return "~const " + self.path(d)
        if k == 3:
            return "const " + self.path(d)
        if k == 4:
            return "async Fn(%s)" % self.list_of(lambda: self.ty(d + 1), 0, 2)
        if k == 5:
            return "!" + self.path(d)
        if k == 6:
            return "[const] " + self.path(d)
        if k == 7:
            return "for<%s> %s" % (self.list_of(lambda: self.pick(LIFETIMES[:2]), 0, 2), self.path(d))
        if k == 8:
            return "use<%s>" % self.list_of(lambda: self.pick(["'a", "T", "Self"]), 0, 2)
        if k == 9:
            return "(%s)" % self.path(d)
        return self.path(d)

    def bounds(self, d):
        if d > 5:
            return self.path(d)
        return self.list_of(lambda: self.bound(d + 1), 1, 3, sep=" + ", trailing=0.1)

    def ty(self, d=0, plus=True):
        if d > 5:
            return self.pick(PRIMS)
        k = self.r.randint(0, 24)
        if k <= 5:
            return self.pick(PRIMS)
        if k <= 8:
            return self.path(d)
        if k == 9:
            return "&%s%s%s" % (self.pick(LIFETIMES) + " " if self.chance(0.5) else "",
                                "mut " if self.chance(0.3) else "", self.ty(d + 1, plus=False))
        if k == 10:
            return "*%s %s" % (self.pick(["const", "mut"]), self.ty(d + 1, plus=False))
        if k == 11:
            return "[%s; %s]" % (self.ty(d + 1), self.expr(d + 1))
        if k == 12:
            return "[%s]" % self.ty(d + 1)
        if k == 13:
            return "(%s)" % self.list_of(lambda: self.ty(d + 1), 0, 3, trailing=0.3)
        if k == 14:
            quals = self.pick(["", "unsafe ", "safe ", "extern \"C\" ", "unsafe extern \"C\" ", "for<'a> "])
            params = self.list_of(lambda: (self.pick(["", "a: ", "_: "]) + self.ty(d + 1)), 0, 3)
            if "extern" in quals and self.chance(0.3):
                params += ", ..." if params else "..."
            ret = " -> " + self.ty(d + 1, plus=False) if self.chance(0.5) else ""
            return "%sfn(%s)%s" % (quals, params, ret)
        if k == 15:
            t = "dyn " + self.bounds(d + 1) if self.chance(0.9) else "dyn"
            return t if plus else "(%s)" % t
        if k == 16:
            t = "impl " + self.bounds(d + 1) if self.chance(0.9) else "impl"
            return t if plus else "(%s)" % t
        if k == 17:
            return self.pick(["!", "_"])
        if k == 18:
            return "<%s as %s>::%s" % (self.ty(d + 1), self.path(d + 1), self.name())
        if k == 19:
            return "%s!(%s)" % (self.name(), self.pick(["", "a b", "1, 2", "$x"]))
        if k == 20:
            return "unsafe<%s> %s" % (self.list_of(lambda: self.pick(["'a", "'b"]), 0, 2), self.ty(d + 1))
        if k == 21 and plus:
            return "%s + %s" % (self.path(d + 1), self.bounds(d + 1))
        return self.pick(PRIMS)

    # --- expressions ---
    def lit(self):
        return self.pick(["1", "0", "255u8", "1_000", "0x1f", "0b101", "0o7", "1.5", "1e3", "'c'", "\"s\"",
                          "b'x'", "b\"x\"", "c\"x\"", "r\"x\"", "true", "false", "1i32", "2.0f64"])

    def expr(self, d=0):
        if d > 4:
            return self.pick([self.lit(), self.name()])
        k = self.r.randint(0, 30)
        if k <= 4:
            return self.lit()
        if k <= 6:
            return self.path(d, turbofish=True)
        if k == 7:
            return self.pick(["-", "!", "*", "&", "&mut ", "&raw const "]) * self.r.randint(1, 3) + self.expr(d + 1)
        if k <= 10:
            op = self.pick(["+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^", "&&", "||", "==", "!=", "<",
                            ">", "<=", ">=", "=", "+=", "<<="])
            return "%s %s %s" % (self.expr(d + 1), op, self.expr(d + 1))
        if k == 11:
            return "%s as %s" % (self.expr(d + 1), self.ty(d + 1, plus=False))
        if k == 12:
            return self.pick(["%s..%s", "%s..=%s", "..%s", "%s..", ".."]).replace("%s", self.expr(d + 1), 1) \
                .replace("%s", self.expr(d + 1), 1)
        if k == 13:
            return "%s(%s)" % (self.path(d, True), self.list_of(lambda: self.expr(d + 1), 0, 3))
        if k == 14:
            return "%s.%s(%s)" % (self.expr(d + 1), self.name(), self.list_of(lambda: self.expr(d + 1), 0, 2))
        if k == 15:
            return "%s.%s" % (self.expr(d + 1), self.pick(["0", "1", "a", "0.1", "self", "await", "use"]))
        if k == 16:
            return "{ %s }" % self.block_body(d + 1)
        if k == 17:
            return "if %s { %s } else { %s }" % (self.expr(d + 1), self.expr(d + 1), self.expr(d + 1))
        if k == 18:
            arms = self.list_of(lambda: "%s => %s" % (self.pattern(d + 1), self.expr(d + 1)), 0, 3, trailing=0.5)
            return "match %s { %s }" % (self.name(), arms)
        if k == 19:
            quals = self.pick(["", "move ", "async ", "async move ", "static ", "const ", "async use ", "use ",
                               "static async ", "for<'a> "])
            params = self.list_of(lambda: self.pattern(d + 1) + (": " + self.ty(d + 1) if self.chance(0.3) else ""),
                                  0, 2)
            return "%s|%s| %s" % (quals, params, self.expr(d + 1))
        if k == 20:
            return "[%s]" % self.list_of(lambda: self.expr(d + 1), 0, 3)
        if k == 21:
            return "[%s; %s]" % (self.expr(d + 1), self.expr(d + 1))
        if k == 22:
            return "(%s)" % self.list_of(lambda: self.expr(d + 1), 0, 3)
        if k == 23:
            fields = self.list_of(lambda: "%s: %s" % (self.name(), self.expr(d + 1)), 0, 2)
            return "%s { %s }" % (self.name(), fields)
        if k == 24:
            return "%s!(%s)" % (self.name(), self.pick(["", "1", "a, b"]))
        if k == 25:
            return self.pick(["loop { break 1; }", "'a: loop { break 'a; }", "while a {}", "for x in y {}",
                              "unsafe { 1 }", "const { 1 }", "async { 1 }", "try { 1 }", "return", "break",
                              "|| .. .m()", "x.match { _ => 1 }", "async move {}", "'a: { 1 }"])
        if k == 26:
            return "%s[%s]" % (self.expr(d + 1), self.expr(d + 1))
        if k == 27:
            return "%s?" % self.expr(d + 1)
        return self.lit()

    def pattern(self, d):
        if d > 4:
            return self.pick(["_", "x", "1"])
        return self.pick(["_", "x", "1", "1..=2", "Some(x)", "(a, b)", "[a, .., b]", "S { a, .. }", "ref mut x",
                          "x @ 1..", "&x", "a | b", "!", "-1", "A::B", "m!()"])

    def block_body(self, d):
        stmts = []
        for _ in range(self.r.randint(0, 2)):
            stmts.append(self.pick([
                "let %s = %s;" % (self.pattern(d + 1), self.expr(d + 1)),
                "let %s: %s;" % (self.name(), self.ty(d + 1)),
                "%s;" % self.expr(d + 1),
                "fn f() {}",
                "struct S;",
                "impl A for B { fn f(&self) {} }",
                "trait T { type X; }",
                "mod m { }",
                "extern \"C\" { fn f(); }",
                "const C: u8 = 1;",
                "use a::{b, c::*};",
                "macro_rules! m { () => {} }",
            ]))
        tail = self.expr(d + 1) if self.chance(0.7) else ""
        return " ".join(stmts + [tail]).strip()

    # --- items ---
    def attrs(self):
        return "".join(self.pick(ATTRS) + " " for _ in range(self.r.randint(0, 2) if self.chance(0.4) else 0))

    def generics(self):
        if not self.chance(0.6):
            return ""

        def param():
            k = self.r.randint(0, 3)
            a = self.attrs() if self.chance(0.1) else ""
            if k == 0:
                lt = self.pick(LIFETIMES[:2] + ["'c"])
                return a + lt + (": " + self.list_of(lambda: self.pick(LIFETIMES[:3]), 1, 2, sep=" + ")
                                 if self.chance(0.4) else "")
            if k == 1:
                dflt = " = " + self.pick(["1", "{ 1 + 2 }", "-1", "N", "{ N }"]) if self.chance(0.4) else ""
                return a + "const %s: %s%s" % (self.name(), self.pick(["usize", "u8", "bool"]), dflt)
            b = ": " + self.bounds(1) if self.chance(0.6) else ""
            dflt = " = " + self.ty(1) if self.chance(0.3) else ""
            return a + self.name() + b + dflt

        return "<%s>" % self.list_of(param, 0, 3, trailing=0.3)

    def where(self):
        if not self.chance(0.3):
            return ""

        def pred():
            a = self.attrs() if self.chance(0.1) else ""
            k = self.r.randint(0, 5)
            if k == 0:
                return a + "'a: " + self.list_of(lambda: self.pick(LIFETIMES[:3]), 0, 2, sep=" + ")
            if k == 1:
                return a + "for<'a> %s: %s" % (self.ty(1), self.bounds(1))
            if k == 2:
                return a + "%s = %s" % (self.ty(1), self.ty(1))
            if k == 3:
                return a + "%s:" % self.ty(1)
            return a + "%s: %s" % (self.ty(1), self.bounds(1))

        return " where " + self.list_of(pred, 0, 3, trailing=0.3)

    def named_field(self):
        unsafe = "unsafe " if self.chance(0.05) else ""
        dflt = " = " + self.expr(1) if self.chance(0.1) else ""
        return "%s%s%s%s: %s%s" % (self.attrs(), self.pick(VIS), unsafe, self.name(), self.ty(), dflt)

    def tuple_field(self):
        return "%s%s%s" % (self.attrs(), self.pick(VIS), self.ty())

    def fields(self, kind):
        if kind == "named":
            return " { %s }" % self.list_of(self.named_field, 0, 3, trailing=0.4)
        if kind == "tuple":
            return "(%s)" % self.list_of(self.tuple_field, 0, 3, trailing=0.3)
        return ""

    def variant(self):
        vis = "pub " if self.chance(0.05) else ""
        shape = self.pick(["unit", "unit", "tuple", "named"])
        disc = " = " + self.expr() if self.chance(0.3) else ""
        return "%s%s%s%s%s" % (self.attrs(), vis, self.name(), self.fields(shape), disc)

    def definition(self):
        head = self.attrs() + self.pick(VIS)
        kind = self.pick(["struct", "struct", "enum", "union"])
        name = self.name()
        generics = self.generics()
        where = self.where()
        if kind == "struct":
            shape = self.pick(["named", "tuple", "unit"])
            if shape == "named":
                return "%sstruct %s%s%s%s" % (head, name, generics, where, self.fields("named"))
            if shape == "tuple":
                return "%sstruct %s%s%s%s;" % (head, name, generics, self.fields("tuple"), where)
            return "%sstruct %s%s%s;" % (head, name, generics, where)
        if kind == "enum":
            return "%senum %s%s%s { %s }" % (head, name, generics, where,
                                             self.list_of(self.variant, 0, 3, trailing=0.4))
        # A union the derive takes has exactly one field.
        return "%sunion %s%s%s { %s }" % (head, name, generics, where, self.named_field())


TOKEN = re.compile(r"""[bcr]?"(?:\\.|[^"\\])*"|b?'(?:\\.|[^'\\])'|/\*.*?\*/|r\#[\w\u00b7\u200c\uff65]+|'(?:r\#)?\w+|[\w\u00b7\u200c\uff65]+"""
                   r"|::|->|=>|\.\.=|\.\.\.|\.\.|<<=|>>=|<=|>=|==|!=|&&|\|\||\+=|-=|<<|>>|\S")


def tokens_of(text):
    """The tokens of a definition, near enough for mutating it: literals,
    comments, lifetimes, names and the operators of several characters each
    stay one."""
    return TOKEN.findall(text)


def mutate(rng, text):
    toks = tokens_of(text)
    if len(toks) < 2:
        return text
    k = rng.randint(0, 3)
    i = rng.randrange(len(toks))
    if k == 0:
        del toks[i]
    elif k == 1:
        toks.insert(i, toks[i])
    elif k == 2 and i + 1 < len(toks):
        toks[i], toks[i + 1] = toks[i + 1], toks[i]
    else:
        toks.insert(i, rng.choice(MUTATION_TOKENS))
    return " ".join(toks)


def definitions(seed, count):
    rng = random.Random(seed)
    gen = Gen(rng)
    out = []
    for _ in range(count):
        text = gen.definition()
        if rng.random() < 1 / 3:
            text = mutate(rng, text)
        out.append(text)
    return out


def main():
    for text in definitions(int(sys.argv[1]), int(sys.argv[2])):
        print(text)


if __name__ == "__main__":
    main()

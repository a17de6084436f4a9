#!/usr/bin/env python3
"""Writes the source of a crate of N derived types of mixed shapes.

    generate.py N derive    # every type with #[derive(Vantrel)] and its helper attributes
    generate.py N plain     # the same types without them (the expansions are added apart)

Shapes cycle through: named fields of primitive, container and generic types,
tuple structs, unit structs, enums with unit, tuple and struct variants,
types with a lifetime and a type parameter, fields with `default`, `with` and
`value` attributes, and a type with a custom `bound`. Deterministic: the same
N gives the same source.
"""
import sys

FIELD_TYPES = ["u8", "u16", "u32", "u64", "i32", "bool", "char", "f32",
               "Vec<u8>", "Option<u16>", "String", "(u8, bool)", "[u8; 4]",
               "Box<u32>", "std::collections::BTreeMap<u8, u16>"]


def field_type(i):
    return FIELD_TYPES[i % len(FIELD_TYPES)]


def shape(n, derive):
    d = "#[derive(Vantrel)]\n" if derive else ""
    attr = (lambda a: a + "\n    ") if derive else (lambda a: "")
    k = n % 8
    if k == 0:
        fields = "".join(f"    pub f{i}: {field_type(n + i)},\n" for i in range(6))
        return f"{d}pub struct Named{n} {{\n{fields}}}\n"
    if k == 1:
        fields = ", ".join(f"pub {field_type(n + i)}" for i in range(4))
        return f"{d}pub struct Tuple{n}({fields});\n"
    if k == 2:
        return (f"{d}pub enum Choice{n} {{\n    A,\n    B(u8, u16),\n    C {{ x: i32, y: bool }},\n"
                f"    D(Vec<u8>),\n    E {{ name: String }},\n}}\n")
    if k == 3:
        return (f"{d}pub struct Borrowed{n}<'a, T> {{\n    pub bytes: &'a [u8],\n    pub text: &'a str,\n"
                f"    pub value: T,\n    pub more: Vec<T>,\n}}\n")
    if k == 4:
        return (f"{d}pub struct Helpers{n} {{\n    pub id: u32,\n"
                f"    {attr('#[vantrel(default)]')}pub seen: bool,\n"
                f"    {attr('#[vantrel(value = 7)]')}pub version: u8,\n"
                f"    {attr('#[vantrel(with = |u: &mut vantrel::Unstructured| u.int_in_range(1..=9))]')}pub level: u8,\n"
                f"    pub payload: Vec<u16>,\n}}\n")
    if k == 5:
        bound = '#[vantrel(bound = "T: vantrel::Vantrel<\'vantrel> + Clone")]\n' if derive else ""
        return (f"{d}{bound}pub struct Bounded{n}<T> {{\n    pub first: T,\n    pub rest: Option<T>,\n"
                f"    pub count: u16,\n}}\n")
    if k == 6:
        return (f"{d}pub enum Tree{n} {{\n    Leaf(u8),\n    Node(Box<Tree{n}>, Box<Tree{n}>),\n"
                f"    Empty,\n}}\n")
    return f"{d}pub struct Unit{n};\n"


def main():
    count, mode = int(sys.argv[1]), sys.argv[2]
    derive = mode == "derive"
    # Neither crate warns: warnings would cost the written-out twin time that
    # the derive, whose output is exempt from some lints, does not spend.
    out = ["#![allow(warnings)]\n"]
    if derive:
        out.append("use vantrel::Vantrel;\n")
    for n in range(count):
        out.append("\n" + shape(n, derive))
    sys.stdout.write("".join(out))


main()

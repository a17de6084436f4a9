//! Planted bugs for the fuzz mutator's benchmark: each `*_bug` function
//! panics on a rare value of its type, and each target in `targets/` fuzzes
//! one of them. Two are easy for byte mutation (a magic number, a prefix of
//! bytes); the others need a field changed inside a valid structure.

use vantrel::Vantrel;

/// Easy for byte mutation: two numbers that libFuzzer's table of compared
/// values holds.
#[derive(Debug, Vantrel)]
pub struct Magic {
    pub a: u32,
    pub b: u16,
}

pub fn magic_bug(m: Magic) {
    if m.a == 0x1337_C0DE && m.b == 7 {
        panic!("magic");
    }
}

/// Easy for byte mutation: a prefix of bytes.
pub fn prefix_bug(data: Vec<u8>) {
    if data.len() >= 6 && &data[..6] == b"FUZZ!!" {
        panic!("prefix");
    }
}

/// A packet whose checksum must match its payload, of a kind that comes
/// after the payload: a byte mutation that changes the payload's length
/// moves the checksum and the kind.
#[derive(Debug, Vantrel)]
pub struct Packet {
    pub version: u8,
    pub payload: Vec<u8>,
    pub sum: u16,
    pub kind: u8,
}

pub fn checksum(payload: &[u8]) -> u16 {
    payload
        .iter()
        .enumerate()
        .fold(0x5A5Au16, |acc, (i, &b)| acc.rotate_left(3) ^ u16::from(b).wrapping_mul(i as u16 + 7))
}

pub fn checksum_bug(p: Packet) {
    if p.payload.len() >= 8 && p.sum == checksum(&p.payload) && p.kind == 0xA5 {
        panic!("checksum");
    }
}

/// A command whose name is one of a few words, among other commands.
#[derive(Debug, Vantrel)]
pub enum Request {
    Ping,
    Get(u16),
    Run { name: String, level: u8 },
}

pub fn word_bug(requests: Vec<Request>) {
    for r in &requests {
        if let Request::Run { name, level } = r {
            if matches!(name.as_str(), "deploy" | "rollback" | "migrate") && *level > 200 {
                panic!("word");
            }
        }
    }
}

/// A variant three levels deep, each level among eight.
#[derive(Debug, Vantrel)]
pub enum Outer {
    O0(u8),
    O1(u16),
    O2,
    O3(Middle),
    O4(u32),
    O5,
    O6(u8, u8),
    O7,
}

#[derive(Debug, Vantrel)]
pub enum Middle {
    M0,
    M1(u8),
    M2(Inner),
    M3,
    M4(u16),
    M5,
    M6,
    M7(u8),
}

#[derive(Debug, Vantrel)]
pub enum Inner {
    I0,
    I1(u8),
    I2,
    I3,
    I4(u16),
    I5(u8),
    I6,
    I7(u16, u8),
}

pub fn variant_bug(messages: Vec<(u8, Outer)>) {
    let mut seen = 0;
    for (tag, message) in &messages {
        if let Outer::O3(Middle::M2(Inner::I7(x, y))) = message {
            if *tag == 9 && *x > 60000 && *y == 3 {
                seen += 1;
            }
        }
    }
    if seen >= 2 {
        panic!("variant");
    }
}

/// A model test: a store of keys that keeps a second entry for a key put
/// the third time (it overwrites otherwise), and whose `remove` takes only
/// the latest: a key put three times, removed and read again fails.
#[derive(Debug, Clone, Copy, Vantrel)]
pub enum Command {
    Put(u8, u8),
    Remove(u8),
    Get(u8),
    Clear,
    Len,
}

pub fn model_bug(commands: Vec<Command>) {
    let mut store: Vec<(u8, u8)> = Vec::new();
    let mut model = std::collections::BTreeMap::new();
    let mut puts = std::collections::BTreeMap::new();
    for c in commands {
        match c {
            Command::Put(k, v) => {
                let count = puts.entry(k).or_insert(0u32);
                *count += 1;
                match store.iter().rposition(|&(key, _)| key == k) {
                    Some(i) if *count != 3 => store[i].1 = v,
                    _ => store.push((k, v)),
                }
                model.insert(k, v);
            }
            Command::Remove(k) => {
                if let Some(i) = store.iter().rposition(|&(key, _)| key == k) {
                    store.remove(i);
                }
                model.remove(&k);
            }
            Command::Get(k) => {
                let got = store.iter().rev().find(|&&(key, _)| key == k).map(|&(_, v)| v);
                assert_eq!(got, model.get(&k).copied(), "model");
            }
            Command::Clear => {
                store.clear();
                model.clear();
            }
            Command::Len => {}
        }
    }
}

/// A recursive expression: fails on one of at least three products that
/// comes to 7919 (a prime, so not a product alone).
#[derive(Debug, Vantrel)]
pub enum Expr {
    Num(i8),
    Neg(Box<Expr>),
    Add(Box<Expr>, Box<Expr>),
    Mul(Box<Expr>, Box<Expr>),
}

fn eval(e: &Expr) -> i64 {
    match e {
        Expr::Num(n) => i64::from(*n),
        Expr::Neg(a) => -eval(a),
        Expr::Add(a, b) => eval(a).saturating_add(eval(b)),
        Expr::Mul(a, b) => eval(a).saturating_mul(eval(b)),
    }
}

fn muls(e: &Expr) -> u32 {
    match e {
        Expr::Num(_) => 0,
        Expr::Neg(a) => muls(a),
        Expr::Add(a, b) => muls(a) + muls(b),
        Expr::Mul(a, b) => 1 + muls(a) + muls(b),
    }
}

pub fn expr_bug(e: Expr) {
    if muls(&e) >= 3 && eval(&e) == 7919 {
        panic!("expr");
    }
}

/// For the cost of the mutator: a small struct that never fails.
#[derive(Debug, Vantrel)]
pub struct Small {
    pub a: u8,
    pub b: u16,
    pub c: u32,
    pub d: bool,
    pub e: i64,
}

//! The same types built from the same inputs by the derive's code and by an
//! implementation written by hand that makes the same reads in the same
//! order (no recursion guard: a user's own implementation of a
//! non-recursive type has none). Prints, per type, the nanoseconds per
//! value of each (the fastest of eight batches, the two sides in turns) and
//! a checksum of what each built, which must agree.

#![allow(dead_code)] // the fields are built, not read

use std::hint::black_box;
use std::time::Instant;

use vantrel::{size_hint, Result, Unstructured, Vantrel};

#[derive(Debug, Vantrel)]
struct Scalars {
    a: u8,
    b: u16,
    c: u32,
    d: u64,
    e: i8,
    f: i16,
    g: bool,
    h: char,
}

#[derive(Debug)]
struct ScalarsByHand {
    a: u8,
    b: u16,
    c: u32,
    d: u64,
    e: i8,
    f: i16,
    g: bool,
    h: char,
}

impl<'a> Vantrel<'a> for ScalarsByHand {
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(ScalarsByHand {
            a: Vantrel::vantrel(u)?,
            b: Vantrel::vantrel(u)?,
            c: Vantrel::vantrel(u)?,
            d: Vantrel::vantrel(u)?,
            e: Vantrel::vantrel(u)?,
            f: Vantrel::vantrel(u)?,
            g: Vantrel::vantrel(u)?,
            h: Vantrel::vantrel(u)?,
        })
    }
    fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
        Ok(ScalarsByHand {
            a: Vantrel::vantrel(&mut u)?,
            b: Vantrel::vantrel(&mut u)?,
            c: Vantrel::vantrel(&mut u)?,
            d: Vantrel::vantrel(&mut u)?,
            e: Vantrel::vantrel(&mut u)?,
            f: Vantrel::vantrel(&mut u)?,
            g: Vantrel::vantrel(&mut u)?,
            h: Vantrel::vantrel_take_rest(u)?,
        })
    }
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        size_hint::and_all(&[
            u8::size_hint(depth),
            u16::size_hint(depth),
            u32::size_hint(depth),
            u64::size_hint(depth),
            i8::size_hint(depth),
            i16::size_hint(depth),
            bool::size_hint(depth),
            char::size_hint(depth),
        ])
    }
}

#[derive(Debug, Vantrel)]
struct Record {
    id: u16,
    name: String,
    tags: Vec<u16>,
}

#[derive(Debug)]
struct RecordByHand {
    id: u16,
    name: String,
    tags: Vec<u16>,
}

impl<'a> Vantrel<'a> for RecordByHand {
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(RecordByHand { id: Vantrel::vantrel(u)?, name: Vantrel::vantrel(u)?, tags: Vantrel::vantrel(u)? })
    }
    fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
        Ok(RecordByHand {
            id: Vantrel::vantrel(&mut u)?,
            name: Vantrel::vantrel(&mut u)?,
            tags: Vantrel::vantrel_take_rest(u)?,
        })
    }
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        size_hint::and_all(&[u16::size_hint(depth), String::size_hint(depth), Vec::<u16>::size_hint(depth)])
    }
}

#[derive(Debug, Vantrel)]
enum Command {
    Get(u32),
    Put(u32, u64),
    Clear,
}

#[derive(Debug)]
enum CommandByHand {
    Get(u32),
    Put(u32, u64),
    Clear,
}

impl<'a> Vantrel<'a> for CommandByHand {
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        // The variant is floor(x * 3 / 2^32) of a u32 x, as the derive reads it.
        let x = u32::vantrel(u)?;
        Ok(match (u64::from(x) * 3) >> 32 {
            0 => CommandByHand::Get(Vantrel::vantrel(u)?),
            1 => CommandByHand::Put(Vantrel::vantrel(u)?, Vantrel::vantrel(u)?),
            _ => CommandByHand::Clear,
        })
    }
    fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
        let x = u32::vantrel(&mut u)?;
        Ok(match (u64::from(x) * 3) >> 32 {
            0 => CommandByHand::Get(Vantrel::vantrel_take_rest(u)?),
            1 => CommandByHand::Put(Vantrel::vantrel(&mut u)?, Vantrel::vantrel_take_rest(u)?),
            _ => CommandByHand::Clear,
        })
    }
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        size_hint::and(
            u32::size_hint(depth),
            size_hint::or_all(&[
                u32::size_hint(depth),
                size_hint::and(u32::size_hint(depth), u64::size_hint(depth)),
                (0, Some(0)),
            ]),
        )
    }
}

/// 256 pseudo-random inputs of 16 to 80 bytes (SplitMix64).
fn inputs() -> Vec<Vec<u8>> {
    let mut state = 0x9e37_79b9_7f4a_7c15u64;
    let mut next = move || {
        state = state.wrapping_add(0x9e37_79b9_7f4a_7c15);
        let mut z = state;
        z = (z ^ (z >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
        z = (z ^ (z >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
        z ^ (z >> 31)
    };
    (0..256).map(|_| (0..16 + next() % 65).map(|_| next() as u8).collect()).collect()
}

/// Nanoseconds per value of one batch: every input, 40 times.
fn batch<T: for<'a> Vantrel<'a>>(inputs: &[Vec<u8>], rest: bool) -> f64 {
    let start = Instant::now();
    for _ in 0..40 {
        for input in inputs {
            let value = if rest {
                T::vantrel_take_rest(Unstructured::new(black_box(input)))
            } else {
                T::vantrel(&mut Unstructured::new(black_box(input)))
            };
            black_box(&value);
        }
    }
    start.elapsed().as_nanos() as f64 / (40.0 * inputs.len() as f64)
}

/// A checksum of the Debug text of every value, the by-hand types' names
/// made the derived ones'.
fn checksum<T: for<'a> Vantrel<'a> + std::fmt::Debug>(inputs: &[Vec<u8>]) -> u64 {
    let mut sum = 0u64;
    for input in inputs {
        let text = format!("{:?}", T::vantrel_take_rest(Unstructured::new(input))).replace("ByHand", "");
        sum = text.bytes().fold(sum, |s, b| s.wrapping_mul(31).wrapping_add(u64::from(b)));
    }
    sum
}

fn row<D, H>(name: &str, inputs: &[Vec<u8>])
where
    D: for<'a> Vantrel<'a> + std::fmt::Debug,
    H: for<'a> Vantrel<'a> + std::fmt::Debug,
{
    assert_eq!(checksum::<D>(inputs), checksum::<H>(inputs), "{}: the two built different values", name);
    assert_eq!(D::size_hint(0), H::size_hint(0), "{}: different size hints", name);
    for rest in [false, true] {
        // The two in turns, the fastest batch of each.
        let (mut derived, mut by_hand) = (f64::MAX, f64::MAX);
        for _ in 0..25 {
            derived = derived.min(batch::<D>(inputs, rest));
            by_hand = by_hand.min(batch::<H>(inputs, rest));
        }
        let method = if rest { "vantrel_take_rest" } else { "vantrel" };
        println!(
            "{:<10} {:<18} derived {:8.1} ns  by hand {:8.1} ns  derived/by hand {:.2}",
            name,
            method,
            derived,
            by_hand,
            derived / by_hand
        );
    }
}

fn main() {
    let inputs = inputs();
    row::<Scalars, ScalarsByHand>("scalars", &inputs);
    row::<Record, RecordByHand>("record", &inputs);
    row::<Command, CommandByHand>("command", &inputs);
}

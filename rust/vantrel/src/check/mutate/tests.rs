use super::*;
use crate::Result;

/// An enum of three variants, read as a derived one is: a choice, then the
/// variant's fields.
#[derive(Clone, Debug, PartialEq)]
enum Cmd {
    Push(u8),
    Pop,
    Add(u16, u8),
}

impl<'a> Vantrel<'a> for Cmd {
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(match u.choose_index(3)? {
            0 => Cmd::Push(u.vantrel()?),
            1 => Cmd::Pop,
            _ => Cmd::Add(u.vantrel()?, u.vantrel()?),
        })
    }
}

/// A recursive expression, through a pointer.
#[derive(Clone, Debug, PartialEq)]
enum Expr {
    Leaf(u8),
    Neg(Box<Expr>),
    Add(Box<Expr>, Box<Expr>),
}

impl<'a> Vantrel<'a> for Expr {
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(match u.choose_index(3)? {
            0 => Expr::Leaf(u.vantrel()?),
            1 => Expr::Neg(u.vantrel()?),
            _ => Expr::Add(u.vantrel()?, u.vantrel()?),
        })
    }
}

/// A type whose construction panics on some inputs (user code).
#[derive(Debug)]
struct Touchy(#[allow(dead_code)] Vec<u8>);

impl<'a> Vantrel<'a> for Touchy {
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let bytes: Vec<u8> = u.vantrel()?;
        assert!(!bytes.contains(&7), "a seven");
        Ok(Touchy(bytes))
    }
}

/// A stand-in for libFuzzer's mutation: flips a bit of the first byte and
/// grows the buffer by a byte when it may.
fn flip(buffer: &mut Vec<u8>, room: usize) {
    if let Some(first) = buffer.first_mut() {
        *first ^= 0x10;
    }
    if buffer.len() < room {
        buffer.push(b'x');
    }
}

fn value<T: for<'a> Vantrel<'a>>(bytes: &[u8]) -> T {
    T::vantrel_take_rest(Unstructured::new(bytes)).unwrap_or_else(|e| panic!("{:?} gives no value: {}", bytes, e))
}

fn random_input(rng: &mut Rng, most: u64) -> Vec<u8> {
    let len = rng.up_to(most) as usize;
    (0..len).map(|_| rng.next_u64() as u8).collect()
}

/// `input` with one edit of the plan, written out.
fn edited<T: for<'a> Vantrel<'a>>(
    input: &[u8],
    rng: &mut Rng,
    edit: impl Fn(&mut Plan, &mut Rng, &[Group]) -> Option<()>,
) -> Option<Vec<u8>> {
    let record = record_of::<T>(input)?;
    let mut plan = Plan::of(input, &record);
    let groups = groups(&plan.toks);
    edit(&mut plan, rng, &groups)?;
    let seed = rng.next_u64();
    replay::<T>(plan, 1 << 16, Rng::new(seed))
}

/// Whether `after` is `before` with one element taken out.
fn one_removed<X: PartialEq>(before: &[X], after: &[X]) -> bool {
    after.len() + 1 == before.len()
        && (0..before.len()).any(|i| before[..i] == after[..i] && before[i + 1..] == after[i..])
}

/// Whether `after` is `before` with one element put in, one of `from`.
fn one_added<X: PartialEq>(before: &[X], after: &[X], from: &[X]) -> bool {
    after.len() == before.len() + 1
        && (0..after.len())
            .any(|i| before[..i] == after[..i] && before[i..] == after[i + 1..] && from.contains(&after[i]))
}

type Framed = (u16, Vec<Cmd>, u32);

/// Whether every read of the value of `T` that `input` gives has all its
/// bytes (none is cut short by the end of the input, where the bytes an edit
/// adds or takes away would change it).
fn whole<T: for<'a> Vantrel<'a>>(input: &[u8]) -> bool {
    let record = record_of::<T>(input).unwrap();
    let plan = Plan::of(input, &record);
    plan.whole == plan.toks.len()
}

/// Deleting, copying and swapping elements, and changing a variant, change
/// that and nothing else: the fields before and after the collection (read
/// after a length that had to follow) and the other elements decode as
/// they did, in a collection counted by a length read and in one built to
/// the end of the input.
#[test]
fn an_edit_of_a_collection_keeps_the_rest_of_the_value() {
    let mut rng = Rng::new(11);
    let (mut deleted, mut copied, mut swapped, mut changed) = (0, 0, 0, 0);
    for _ in 0..3000 {
        let mut input = random_input(&mut rng, 80);
        // A length that the bytes back, most of the time.
        if input.len() > 3 {
            input[2] %= 12;
        }
        if !whole::<Framed>(&input) {
            continue;
        }
        let (head, before, tail): Framed = value(&input);
        let check = |after: &[u8], what: &str| {
            let (h, cmds, t): Framed = value(after);
            assert_eq!((h, t), (head, tail), "{}: {:?} -> {:?}", what, input, after);
            cmds
        };
        if let Some(out) = edited::<Framed>(&input, &mut rng, |p, r, g| p.delete_element(r, g)) {
            let after = check(&out, "delete");
            assert!(one_removed(&before, &after), "delete: {:?} -> {:?}", before, after);
            deleted += 1;
        }
        if let Some(out) = edited::<Framed>(&input, &mut rng, |p, r, g| p.copy_element(r, g)) {
            let after = check(&out, "copy");
            assert!(one_added(&before, &after, &before), "copy: {:?} {:?} -> {:?} {:?}", input, before, out, after);
            copied += 1;
        }
        if let Some(out) = edited::<Framed>(&input, &mut rng, |p, r, g| p.swap_elements(r, g)) {
            let mut after = check(&out, "swap");
            let moved: Vec<usize> = (0..before.len()).filter(|&i| before[i] != after[i]).collect();
            assert!(moved.is_empty() || moved.len() == 2, "swap: {:?} -> {:?}", before, after);
            if let [a, b] = moved[..] {
                after.swap(a, b);
                assert_eq!(after, before);
            }
            swapped += 1;
        }
        if let Some(out) = edited::<Framed>(&input, &mut rng, |p, r, _| p.change_variant(r)) {
            let after = check(&out, "variant");
            assert_eq!(after.len(), before.len(), "variant: {:?} -> {:?}", before, after);
            let differ: Vec<usize> = (0..before.len()).filter(|&i| before[i] != after[i]).collect();
            assert_eq!(differ.len(), 1, "variant: {:?} -> {:?}", before, after);
            let kind = |c: &Cmd| std::mem::discriminant(c);
            assert_ne!(kind(&before[differ[0]]), kind(&after[differ[0]]));
            changed += 1;
        }
        // Built to the end: no length read counts the elements.
        let rest: Vec<Cmd> = value(&input);
        if let Some(out) = edited::<Vec<Cmd>>(&input, &mut rng, |p, r, g| p.delete_element(r, g)) {
            let after: Vec<Cmd> = value(&out);
            assert!(one_removed(&rest, &after), "delete from the rest: {:?} -> {:?}", rest, after);
        }
        if let Some(out) = edited::<Vec<Cmd>>(&input, &mut rng, |p, r, g| p.copy_element(r, g)) {
            let after: Vec<Cmd> = value(&out);
            assert!(one_added(&rest, &after, &rest), "copy in the rest: {:?} -> {:?}", rest, after);
        }
    }
    assert!(
        deleted > 50 && copied > 50 && swapped > 20 && changed > 50,
        "{} {} {} {}",
        deleted,
        copied,
        swapped,
        changed
    );
}

/// A sub-value replaced by another of its type: a recursive expression
/// takes one of its own nodes in place of another, and the crossover puts
/// an element of the other input in place of one of the first or beside
/// them, the rest as it was.
#[test]
fn replacing_a_sub_value_and_the_crossover_splice_whole_values() {
    fn nodes(e: &Expr, out: &mut Vec<Expr>) {
        out.push(e.clone());
        match e {
            Expr::Leaf(_) => {}
            Expr::Neg(a) => nodes(a, out),
            Expr::Add(a, b) => {
                nodes(a, out);
                nodes(b, out);
            }
        }
    }
    /// Whether `after` is `before` with one node replaced by one of `from`.
    fn one_node_replaced(before: &Expr, after: &Expr, from: &[Expr]) -> bool {
        if from.contains(after) {
            return true;
        }
        match (before, after) {
            (Expr::Neg(a), Expr::Neg(b)) => one_node_replaced(a, b, from),
            (Expr::Add(a1, a2), Expr::Add(b1, b2)) => {
                (a1 == b1 && one_node_replaced(a2, b2, from)) || (a2 == b2 && one_node_replaced(a1, b1, from))
            }
            _ => false,
        }
    }
    let mut rng = Rng::new(5);
    let (mut replaced, mut crossed) = (0, 0);
    for _ in 0..400 {
        let input = random_input(&mut rng, 60);
        let before: Expr = value(&input);
        let mut all = Vec::new();
        nodes(&before, &mut all);
        let out = edited::<Expr>(&input, &mut rng, |p, r, g| {
            let toks = p.toks.clone();
            p.replace_sub(r, g, &Source { toks: &toks, groups: g, whole: p.whole, same: true })
        });
        if let Some(out) = out {
            let after: Expr = value(&out);
            assert!(one_node_replaced(&before, &after, &all), "{:?} -> {:?}", before, after);
            replaced += 1;
        }

        let (first, second) = (random_input(&mut rng, 60), random_input(&mut rng, 60));
        let (a, b): (Vec<Cmd>, Vec<Cmd>) = (value(&first), value(&second));
        if let Some(out) = crossover::<Vec<Cmd>>(&first, &second, 1 << 16, &mut rng) {
            let after: Vec<Cmd> = value(&out);
            let spliced = after.len() == a.len()
                && (0..a.len()).any(|i| a[..i] == after[..i] && a[i + 1..] == after[i + 1..] && b.contains(&after[i]));
            assert!(spliced || one_added(&a, &after, &b), "{:?} x {:?} -> {:?}", a, b, after);
            crossed += 1;
        }
    }
    assert!(replaced > 50 && crossed > 50, "{} {}", replaced, crossed);
}

/// Every input the mutator makes gives a value to a plain source, within
/// the size it was given, the same for the same seed; it makes none from
/// an input that gives no value or whose construction panics, and the
/// panic does not reach the caller.
#[test]
fn every_mutation_decodes_fits_and_repeats_under_its_seed() {
    fn each<T: for<'a> Vantrel<'a>>(inputs: &[Vec<u8>]) -> usize {
        let mut made = 0;
        for (i, input) in inputs.iter().enumerate() {
            let max_size = if i % 3 == 0 { input.len() } else { 256 };
            let first = mutate::<T>(input, max_size, &mut Rng::new(i as u64), &flip);
            let again = mutate::<T>(input, max_size, &mut Rng::new(i as u64), &flip);
            assert_eq!(first, again, "{:?}", input);
            if let Some(out) = first {
                assert!(out.len() <= max_size, "{} bytes of at most {}", out.len(), max_size);
                assert!(T::vantrel_take_rest(Unstructured::new(&out)).is_ok(), "{:?} -> {:?}", input, out);
                made += 1;
            }
        }
        made
    }
    let mut rng = Rng::new(3);
    let inputs: Vec<Vec<u8>> = (0..300).map(|_| random_input(&mut rng, 120)).collect();
    assert!(each::<(u8, u16, u32, bool, char, f32)>(&inputs) > 250);
    assert!(each::<Vec<u8>>(&inputs) > 250);
    assert!(each::<(String, Vec<String>, Option<Box<Expr>>)>(&inputs) > 200);
    assert!(each::<Vec<(Cmd, Vec<Expr>)>>(&inputs) > 200);
    assert!(each::<std::collections::BTreeMap<u8, Vec<u16>>>(&inputs) > 200);
    assert!(each::<Vec<Touchy>>(&inputs) > 100);

    // An input that gives no value (too deep), and one whose value panics.
    let deep = vec![0xAAu8; 2000];
    assert_eq!(record_of::<Expr>(&deep).map(|_| ()), None);
    assert_eq!(mutate::<Expr>(&deep, 4096, &mut Rng::new(1), &flip), None);
    assert_eq!(mutate::<Vec<Touchy>>(&[1, 7, 7], 64, &mut Rng::new(1), &flip), None);
}

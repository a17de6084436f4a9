//! Combinators for size hints.
//!
//! A size hint is a pair `(lower, upper)`: building one value consumes at
//! least `lower` bytes and, when `upper` is `Some(n)`, at most `n` bytes of a
//! byte source that holds enough bytes. `None` means no upper bound is known.
//!
//! ```
//! use vantrel::size_hint;
//!
//! // A `u8` followed by either nothing or a `u32`.
//! let hint = size_hint::and((1, Some(1)), size_hint::or((0, Some(0)), (4, Some(4))));
//! assert_eq!(hint, (1, Some(5)));
//! ```

/// The depth at which [`recursion_guard`] stops descending and answers
/// `(0, None)`.
///
/// Each derived type adds one level, so the hint of a type looks through at
/// most this many nested derived types; [`recursion_guard`] remembers the
/// hints of each level, so a recursive type costs a few calls per field and
/// level.
///
/// ```
/// use vantrel::size_hint::{recursion_guard, MAX_DEPTH};
///
/// assert_eq!(recursion_guard(MAX_DEPTH, |_| (1, Some(1))), (0, None));
/// ```
pub const MAX_DEPTH: usize = 6;

/// Both values in sequence: the lower bounds add up, and so do the upper
/// bounds, an overflowing or unknown upper bound giving `None`.
///
/// ```
/// use vantrel::size_hint::and;
///
/// assert_eq!(and((1, Some(2)), (3, Some(4))), (4, Some(6)));
/// assert_eq!(and((1, Some(2)), (3, None)), (4, None));
/// assert_eq!(and((0, Some(usize::MAX)), (0, Some(1))), (0, None));
/// ```
#[inline]
pub fn and(lhs: (usize, Option<usize>), rhs: (usize, Option<usize>)) -> (usize, Option<usize>) {
    let lower = lhs.0.saturating_add(rhs.0);
    let upper = match (lhs.1, rhs.1) {
        (Some(a), Some(b)) => a.checked_add(b),
        _ => None,
    };
    (lower, upper)
}

/// All values in sequence: [`and`] over the slice, `(0, Some(0))` for an
/// empty slice.
///
/// ```
/// use vantrel::size_hint::and_all;
///
/// assert_eq!(and_all(&[(1, Some(1)), (2, Some(2)), (4, None)]), (7, None));
/// assert_eq!(and_all(&[]), (0, Some(0)));
/// ```
#[inline]
pub fn and_all(hints: &[(usize, Option<usize>)]) -> (usize, Option<usize>) {
    hints.iter().copied().fold((0, Some(0)), and)
}

/// One of two values: the smaller lower bound and the larger upper bound,
/// `None` if either upper bound is unknown.
///
/// ```
/// use vantrel::size_hint::or;
///
/// assert_eq!(or((1, Some(2)), (3, Some(4))), (1, Some(4)));
/// assert_eq!(or((1, None), (3, Some(4))), (1, None));
/// ```
#[inline]
pub fn or(lhs: (usize, Option<usize>), rhs: (usize, Option<usize>)) -> (usize, Option<usize>) {
    let lower = core::cmp::min(lhs.0, rhs.0);
    let upper = match (lhs.1, rhs.1) {
        (Some(a), Some(b)) => Some(core::cmp::max(a, b)),
        _ => None,
    };
    (lower, upper)
}

/// One of the values: [`or`] over the slice, `(0, Some(0))` for an empty
/// slice.
///
/// ```
/// use vantrel::size_hint::or_all;
///
/// assert_eq!(or_all(&[(2, Some(2)), (8, Some(9))]), (2, Some(9)));
/// assert_eq!(or_all(&[]), (0, Some(0)));
/// ```
#[inline]
pub fn or_all(hints: &[(usize, Option<usize>)]) -> (usize, Option<usize>) {
    match hints.split_first() {
        Some((first, rest)) => rest.iter().copied().fold(*first, or),
        None => (0, Some(0)),
    }
}

/// One level deeper into a possibly recursive type: `f(depth + 1)`, or
/// `(0, None)` without calling `f` once `depth` has reached [`MAX_DEPTH`].
///
/// The answer for a given `f` and `depth` is computed once per thread and
/// remembered, when `f` captures nothing (as the closures of
/// `#[derive(Vantrel)]` do) and `depth` is at least 1: a hint is a pure
/// function of the type and the depth, and without this a type with k
/// recursive fields would cost about k to the power of [`MAX_DEPTH`] calls.
/// So the hint of a derived type costs a few calls per recursive field and
/// level, and it is the same hint as without the memory. Only the hint of a
/// derived type asked for at depth 0 (the hint that
/// [`collection_len`](crate::Unstructured::collection_len) reads) is
/// computed anew each time, from the remembered hints of the level below,
/// so that the hint of a flat type stays a constant that the optimiser
/// folds.
///
/// ```
/// use vantrel::size_hint::recursion_guard;
///
/// assert_eq!(recursion_guard(0, |depth| (depth, Some(depth))), (1, Some(1)));
///
/// // A list that contains itself gets a finite answer.
/// fn list_hint(depth: usize) -> (usize, Option<usize>) {
///     recursion_guard(depth, |depth| vantrel::size_hint::and((1, Some(1)), list_hint(depth)))
/// }
/// assert_eq!(list_hint(0).1, None);
/// ```
#[inline]
pub fn recursion_guard<F>(depth: usize, f: F) -> (usize, Option<usize>)
where
    F: FnOnce(usize) -> (usize, Option<usize>),
{
    if depth >= MAX_DEPTH {
        (0, None)
    } else if depth == 0 || core::mem::size_of::<F>() != 0 {
        f(depth + 1)
    } else {
        memory::remembered(depth, f)
    }
}

/// The hints that [`recursion_guard`] has computed on this thread.
mod memory {
    use std::cell::RefCell;
    use std::collections::HashMap;
    use std::hash::{BuildHasherDefault, Hasher};

    type Hint = (usize, Option<usize>);

    /// A closure that captures nothing is known by the address of the
    /// function that calls it: one function per closure type. Two closure
    /// types can share it only when the linker folds identical code into one,
    /// and identical code computes identical hints.
    type Key = (usize, usize);

    thread_local! {
        static KNOWN: RefCell<HashMap<Key, Hint, BuildHasherDefault<KeyHasher>>> = RefCell::new(HashMap::default());
    }

    #[inline(never)]
    fn call<F: FnOnce(usize) -> Hint>(f: F, depth: usize) -> Hint {
        f(depth)
    }

    #[inline]
    pub(super) fn remembered<F: FnOnce(usize) -> Hint>(depth: usize, f: F) -> Hint {
        let key = (call::<F> as fn(F, usize) -> Hint as usize, depth);
        if let Some(hint) = lookup(key) {
            return hint;
        }
        let hint = call(f, depth + 1);
        remember(key, hint);
        hint
    }

    fn lookup(key: Key) -> Option<Hint> {
        KNOWN.try_with(|known| known.borrow().get(&key).copied()).ok().flatten()
    }

    fn remember(key: Key, hint: Hint) {
        // While the thread's storage is torn down the hint is not kept.
        let _ = KNOWN.try_with(|known| known.borrow_mut().insert(key, hint));
    }

    /// Addresses and depths are small distinct words: a multiply mixes them
    /// enough.
    #[derive(Default)]
    pub(super) struct KeyHasher(u64);

    impl Hasher for KeyHasher {
        fn finish(&self) -> u64 {
            self.0
        }
        fn write(&mut self, bytes: &[u8]) {
            for &byte in bytes {
                self.write_u64(u64::from(byte));
            }
        }
        fn write_usize(&mut self, word: usize) {
            self.write_u64(word as u64);
        }
        fn write_u64(&mut self, word: u64) {
            self.0 = (self.0.rotate_left(5) ^ word).wrapping_mul(0x9E37_79B9_7F4A_7C15);
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    use std::cell::Cell;
    #[cfg(feature = "derive")]
    use std::rc::Rc;

    use crate::{Unstructured, Vantrel};

    type Hint = (usize, Option<usize>);

    // Two hand-written recursive hints in the form of derived code, twice:
    // a closure that captures nothing is remembered; one that captures a
    // value is computed every time, which is the hint as defined.
    fn tree(depth: usize) -> Hint {
        and(
            (4, Some(4)),
            recursion_guard(depth, |d| {
                or_all(&[(1, Some(1)), and_all(&[tree(d), tree(d), (2, Some(2))]), and(tree(d), odd(d))])
            }),
        )
    }
    fn odd(depth: usize) -> Hint {
        recursion_guard(depth, |d| and((3, Some(3)), or((0, Some(0)), tree(d))))
    }
    fn tree_computed(depth: usize) -> Hint {
        let four = 4;
        and(
            (four, Some(4)),
            recursion_guard(depth, move |d| {
                let tree = tree_computed(d);
                or_all(&[(1, Some(1)), and_all(&[tree, tree, (2, Some(2))]), and(tree, odd_computed(d))])
            }),
        )
    }
    fn odd_computed(depth: usize) -> Hint {
        let three = 3;
        recursion_guard(depth, move |d| and((three, Some(3)), or((0, Some(0)), tree_computed(d))))
    }

    #[test]
    fn remembered_hints_are_the_computed_ones() {
        for depth in (0..=MAX_DEPTH + 1).rev().chain(0..=MAX_DEPTH + 1) {
            assert_eq!(tree(depth), tree_computed(depth), "tree at depth {}", depth);
            assert_eq!(odd(depth), odd_computed(depth), "odd at depth {}", depth);
        }
        // On another thread, where nothing is remembered yet, in another order.
        std::thread::spawn(|| {
            for depth in 0..=MAX_DEPTH {
                assert_eq!(odd(depth), odd_computed(depth), "odd at depth {}", depth);
            }
        })
        .join()
        .unwrap();
    }

    thread_local! {
        static HINTS_ASKED: Cell<usize> = Cell::new(0);
    }

    /// One byte, counting how often its hint is asked for.
    #[derive(Debug)]
    struct Counted;

    impl<'a> Vantrel<'a> for Counted {
        fn vantrel(u: &mut Unstructured<'a>) -> crate::Result<Self> {
            u8::vantrel(u).map(|_| Counted)
        }
        fn size_hint(_depth: usize) -> Hint {
            HINTS_ASKED.with(|asked| asked.set(asked.get() + 1));
            (1, Some(1))
        }
    }

    /// Eleven recursive fields in a level: computed as defined, its hint
    /// would ask for `Counted`'s about 11^6 times.
    #[cfg(feature = "derive")]
    #[derive(Debug, Vantrel)]
    #[allow(dead_code)]
    enum Ast {
        Leaf(Counted),
        Neg(Box<Ast>, Counted),
        Pair(Box<Ast>, Box<Ast>),
        Three(Box<Ast>, Box<Ast>, Box<Ast>),
        Maybe(Option<Box<Ast>>, Counted),
        Many([Box<Ast>; 3], Vec<Ast>, (Rc<Ast>, Counted)),
    }

    #[test]
    #[cfg(feature = "derive")]
    fn a_recursive_derived_hint_costs_a_few_calls_a_level_and_bounds_what_it_reads() {
        let asked = || HINTS_ASKED.with(|asked| asked.get());
        let before = asked();
        let hint = Ast::size_hint(0);
        // Four `Counted` fields a level, seven levels.
        assert!(asked() - before <= 4 * (MAX_DEPTH + 1), "{} hints asked", asked() - before);
        // The selector, then the `Leaf` at the least.
        assert_eq!(hint, (5, None));
        let before = asked();
        assert_eq!(Ast::size_hint(0), hint);
        assert!(asked() - before <= 4, "{} hints asked", asked() - before);

        // Given enough bytes, a value reads at least the lower bound.
        let mut state = 0x2545_F491_4F6C_DD1Du64;
        for _ in 0..500 {
            let bytes: Vec<u8> = (0..200)
                .map(|_| {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    state as u8
                })
                .collect();
            let mut u = Unstructured::new(&bytes);
            if Ast::vantrel(&mut u).is_ok() && !u.is_empty() {
                assert!(bytes.len() - u.len() >= hint.0);
            }
        }
    }

    /// One generic type at three parameters: three closure types, three
    /// hints.
    #[cfg(feature = "derive")]
    #[derive(Debug, Vantrel)]
    #[allow(dead_code)]
    enum Generic<T> {
        Leaf(T),
        Node(Box<Generic<T>>, T, Box<Generic<T>>),
    }

    #[test]
    #[cfg(feature = "derive")]
    fn each_instance_of_a_generic_type_has_its_own_hints() {
        fn computed(depth: usize, leaf: usize) -> Hint {
            and(
                (4, Some(4)),
                recursion_guard(depth, move |d| {
                    let node = computed(d, leaf);
                    or((leaf, Some(leaf)), and_all(&[node, (leaf, Some(leaf)), node]))
                }),
            )
        }
        for depth in (0..=MAX_DEPTH).chain(0..=MAX_DEPTH) {
            assert_eq!(Generic::<u8>::size_hint(depth), computed(depth, 1), "Generic<u8> at {}", depth);
            assert_eq!(Generic::<u64>::size_hint(depth), computed(depth, 8), "Generic<u64> at {}", depth);
            assert_eq!(Generic::<[u8; 3]>::size_hint(depth), computed(depth, 3), "Generic<[u8; 3]> at {}", depth);
        }
    }

    #[test]
    fn combinators_follow_sequence_and_choice() {
        type Hint = (usize, Option<usize>);
        let cases: &[(&[Hint], Hint, Hint)] = &[
            // hints, and_all, or_all
            (&[], (0, Some(0)), (0, Some(0))),
            (&[(3, Some(5))], (3, Some(5)), (3, Some(5))),
            (&[(1, Some(1)), (4, Some(8))], (5, Some(9)), (1, Some(8))),
            (&[(1, Some(1)), (4, None)], (5, None), (1, None)),
            (&[(2, None), (0, Some(0))], (2, None), (0, None)),
            (&[(usize::MAX, Some(usize::MAX)), (1, Some(1))], (usize::MAX, None), (1, Some(usize::MAX))),
            (&[(7, Some(7)), (2, Some(3)), (5, Some(6))], (14, Some(16)), (2, Some(7))),
        ];
        for (hints, sum, choice) in cases {
            assert_eq!(and_all(hints), *sum, "and_all {:?}", hints);
            assert_eq!(or_all(hints), *choice, "or_all {:?}", hints);
            if let [a, b] = hints {
                assert_eq!(and(*a, *b), *sum, "and {:?}", hints);
                assert_eq!(or(*a, *b), *choice, "or {:?}", hints);
            }
        }
    }

    #[test]
    fn recursion_guard_counts_levels_and_stops_at_the_limit() {
        for depth in 0..MAX_DEPTH {
            assert_eq!(recursion_guard(depth, |d| (d, Some(d))), (depth + 1, Some(depth + 1)));
        }
        let mut called = false;
        assert_eq!(recursion_guard(MAX_DEPTH, |_| { called = true; (1, Some(1)) }), (0, None));
        assert!(!called);
        assert_eq!(recursion_guard(usize::MAX, |_| (1, Some(1))), (0, None));

        // A self-containing chain of one byte per level: MAX_DEPTH bytes are
        // seen before the guard answers "unknown".
        fn chain(depth: usize) -> (usize, Option<usize>) {
            recursion_guard(depth, |depth| and((1, Some(1)), chain(depth)))
        }
        assert_eq!(chain(0), (MAX_DEPTH, None));
    }
}

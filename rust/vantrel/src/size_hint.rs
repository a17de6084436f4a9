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
/// most this many nested derived types. The limit is small because a type
/// with k recursive fields costs about k to the power of this depth calls.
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
pub fn recursion_guard(
    depth: usize,
    f: impl FnOnce(usize) -> (usize, Option<usize>),
) -> (usize, Option<usize>) {
    if depth >= MAX_DEPTH {
        (0, None)
    } else {
        f(depth + 1)
    }
}

#[cfg(test)]
mod tests {
    use super::*;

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

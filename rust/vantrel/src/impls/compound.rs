//! Tuples, arrays and ranges: their parts in order, the last one taking the
//! rest in `vantrel_take_rest`.

use std::convert::TryFrom;
use std::ops::{Range, RangeInclusive};

use crate::size_hint;
use crate::{Error, Result, Unstructured, Vantrel};

macro_rules! impl_tuple {
    ($($init:ident)* ; $last:ident) => {
        impl<'a, $($init: Vantrel<'a>,)* $last: Vantrel<'a>> Vantrel<'a> for ($($init,)* $last,) {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                Ok(($($init::vantrel(u)?,)* $last::vantrel(u)?,))
            }

            #[inline]
            #[allow(unused_mut)] // a 1-tuple hands `u` straight to its only element
            fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
                Ok(($($init::vantrel(&mut u)?,)* $last::vantrel_take_rest(u)?,))
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                size_hint::and_all(&[$($init::size_hint(depth),)* $last::size_hint(depth)])
            }
        }
    };
}

impl_tuple! { ; A }
impl_tuple! { A ; B }
impl_tuple! { A B ; C }
impl_tuple! { A B C ; D }
impl_tuple! { A B C D ; E }
impl_tuple! { A B C D E ; F }
impl_tuple! { A B C D E F ; G }
impl_tuple! { A B C D E F G ; H }
impl_tuple! { A B C D E F G H ; I }
impl_tuple! { A B C D E F G H I ; J }
impl_tuple! { A B C D E F G H I J ; K }
impl_tuple! { A B C D E F G H I J K ; L }
impl_tuple! { A B C D E F G H I J K L ; M }
impl_tuple! { A B C D E F G H I J K L M ; N }
impl_tuple! { A B C D E F G H I J K L M N ; O }
impl_tuple! { A B C D E F G H I J K L M N O ; P }

// A range is its start and then its end, as a pair; a start above the end
// gives an empty range, as in Rust.
macro_rules! impl_range {
    ($($range:ident, $make:expr;)*) => {$(
        impl<'a, T: Vantrel<'a>> Vantrel<'a> for $range<T> {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                <(T, T)>::vantrel(u).map($make)
            }

            #[inline]
            fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
                <(T, T)>::vantrel_take_rest(u).map($make)
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                <(T, T)>::size_hint(depth)
            }
        }
    )*};
}

impl_range! {
    Range, |(start, end)| start..end;
    RangeInclusive, |(start, end)| RangeInclusive::new(start, end);
}

/// The items of an array, gathered in a vector, moved into the array.
fn into_array<T, const N: usize>(items: Vec<T>) -> Result<[T; N]> {
    // Callers push exactly N items, so the conversion succeeds.
    <[T; N]>::try_from(items).map_err(|_| Error::IncorrectFormat)
}

impl<'a, T: Vantrel<'a>, const N: usize> Vantrel<'a> for [T; N] {
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let mut items = Vec::with_capacity(N);
        for _ in 0..N {
            items.push(T::vantrel(u)?);
        }
        into_array(items)
    }

    fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
        let mut items = Vec::with_capacity(N);
        if N > 0 {
            for _ in 1..N {
                items.push(T::vantrel(&mut u)?);
            }
            items.push(T::vantrel_take_rest(u)?);
        }
        into_array(items)
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        let (lower, upper) = T::size_hint(depth);
        (lower.saturating_mul(N), upper.and_then(|upper| upper.checked_mul(N)))
    }
}

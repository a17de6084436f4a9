//! Types that hold one value, or one of a few: `Option`, `Result`, `Bound`,
//! the smart pointers, the cells and locks, `Reverse`, `PhantomData` and
//! `Cow`.

use std::borrow::{Cow, ToOwned};
use std::cell::{Cell, RefCell};
use std::cmp::Reverse;
use std::marker::PhantomData;
use std::ops::Bound;
use std::rc::Rc;
use std::sync::{Arc, Mutex, RwLock};

use crate::size_hint;
use crate::{Error, Result, Unstructured, Vantrel};

// `Option` and `Result` pick their variant with one `bool`, like a derived
// enum: a clear bit gives the variant declared first (`None`, `Ok`).
impl<'a, T: Vantrel<'a>> Vantrel<'a> for Option<T> {
    // Always inlined: a list through `Option<Box<_>>` otherwise calls it at
    // every node, the draw record's branch making the call look too big.
    #[inline(always)]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(if bool::vantrel(u)? { Some(T::vantrel(u)?) } else { None })
    }

    #[inline(always)]
    fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
        Ok(if bool::vantrel(&mut u)? { Some(T::vantrel_take_rest(u)?) } else { None })
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        size_hint::and(bool::size_hint(depth), size_hint::or((0, Some(0)), T::size_hint(depth)))
    }
}

impl<'a, T: Vantrel<'a>, E: Vantrel<'a>> Vantrel<'a> for core::result::Result<T, E> {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(if bool::vantrel(u)? { Err(E::vantrel(u)?) } else { Ok(T::vantrel(u)?) })
    }

    #[inline]
    fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
        Ok(if bool::vantrel(&mut u)? { Err(E::vantrel_take_rest(u)?) } else { Ok(T::vantrel_take_rest(u)?) })
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        size_hint::and(bool::size_hint(depth), size_hint::or(T::size_hint(depth), E::size_hint(depth)))
    }
}

// A cell, a lock or `Reverse` reads exactly what the value inside it reads.
macro_rules! impl_transparent {
    ($($wrapper:ident, $make:expr;)*) => {$(
        impl<'a, T: Vantrel<'a>> Vantrel<'a> for $wrapper<T> {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                T::vantrel(u).map($make)
            }

            #[inline]
            fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
                T::vantrel_take_rest(u).map($make)
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                T::size_hint(depth)
            }
        }
    )*};
}

impl_transparent! {
    Cell, Cell::new;
    RefCell, RefCell::new;
    Mutex, Mutex::new;
    RwLock, RwLock::new;
    Reverse, Reverse;
}

// A pointer reads what the value it points to reads, one nesting level
// deeper: a type can hold itself only through a pointer or a collection.
macro_rules! impl_pointer {
    ($($pointer:ident),*) => {$(
        impl<'a, T: Vantrel<'a>> Vantrel<'a> for $pointer<T> {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                match u.enter() {
                    Some(depth_left) => {
                        let value = T::vantrel(u);
                        u.leave(depth_left);
                        value.map($pointer::new)
                    }
                    None => Err(Error::TooDeep),
                }
            }

            #[inline]
            fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
                match u.enter() {
                    Some(_) => T::vantrel_take_rest(u).map($pointer::new),
                    None => Err(Error::TooDeep),
                }
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                T::size_hint(depth)
            }
        }
    )*};
}

impl_pointer! { Box, Rc, Arc }

impl<'a, T: ?Sized> Vantrel<'a> for PhantomData<T> {
    #[inline]
    fn vantrel(_u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(PhantomData)
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (0, Some(0))
    }
}

// A `Cow` is always built owned.
impl<'a, B> Vantrel<'a> for Cow<'a, B>
where
    B: ToOwned + ?Sized + 'a,
    B::Owned: Vantrel<'a>,
{
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        B::Owned::vantrel(u).map(Cow::Owned)
    }

    #[inline]
    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        B::Owned::vantrel_take_rest(u).map(Cow::Owned)
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        B::Owned::size_hint(depth)
    }
}

// The variants of `Bound` in declaration order, picked like those of a
// derived enum: `Included`, `Excluded`, `Unbounded`.
impl<'a, T: Vantrel<'a>> Vantrel<'a> for Bound<T> {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(match u.choose_index(3)? {
            0 => Bound::Included(T::vantrel(u)?),
            1 => Bound::Excluded(T::vantrel(u)?),
            _ => Bound::Unbounded,
        })
    }

    #[inline]
    fn vantrel_take_rest(mut u: Unstructured<'a>) -> Result<Self> {
        Ok(match u.choose_index(3)? {
            0 => Bound::Included(T::vantrel_take_rest(u)?),
            1 => Bound::Excluded(T::vantrel_take_rest(u)?),
            _ => Bound::Unbounded,
        })
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        size_hint::and(u32::size_hint(depth), size_hint::or(T::size_hint(depth), (0, Some(0))))
    }
}

#[cfg(vantrel_saturating)]
#[allow(clippy::incompatible_msrv)] // only built by compilers that have it
impl<'a, T: Vantrel<'a>> Vantrel<'a> for core::num::Saturating<T> {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        T::vantrel(u).map(core::num::Saturating)
    }

    #[inline]
    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        T::vantrel_take_rest(u).map(core::num::Saturating)
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        T::size_hint(depth)
    }
}

// A `OnceCell` is set or empty, like an `Option`: a `bool`, and a set bit
// then its value.
#[cfg(vantrel_once_cell)]
#[allow(clippy::incompatible_msrv)] // only built by compilers that have it
impl<'a, T: Vantrel<'a>> Vantrel<'a> for std::cell::OnceCell<T> {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Option::<T>::vantrel(u).map(once_cell)
    }

    #[inline]
    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        Option::<T>::vantrel_take_rest(u).map(once_cell)
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        Option::<T>::size_hint(depth)
    }
}

#[cfg(vantrel_once_cell)]
#[allow(clippy::incompatible_msrv)]
fn once_cell<T>(value: Option<T>) -> std::cell::OnceCell<T> {
    let cell = std::cell::OnceCell::new();
    if let Some(value) = value {
        let _ = cell.set(value);
    }
    cell
}

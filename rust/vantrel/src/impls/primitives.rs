//! Numbers, `bool`, `char`, `()` and the types made directly from them:
//! non-zero integers, `Wrapping`, the atomics, `Duration` and `cmp::Ordering`.

use core::num::{
    NonZeroI128, NonZeroI16, NonZeroI32, NonZeroI64, NonZeroI8, NonZeroIsize, NonZeroU128, NonZeroU16,
    NonZeroU32, NonZeroU64, NonZeroU8, NonZeroUsize, Wrapping,
};
use core::time::Duration;

use crate::unstructured::Read;
use crate::{Result, Unstructured, Vantrel};

// An integer is its `size_of` next bytes in little-endian order.
macro_rules! impl_integer {
    ($($t:ty)*) => {$(
        impl<'a> Vantrel<'a> for $t {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                Ok(<$t>::from_le_bytes(u.draw_array(Read::Int { signed: <$t>::MIN != 0 })))
            }

            #[inline]
            fn size_hint(_depth: usize) -> (usize, Option<usize>) {
                let n = core::mem::size_of::<$t>();
                (n, Some(n))
            }
        }
    )*};
}

impl_integer! { u8 u16 u32 u64 u128 usize i8 i16 i32 i64 i128 isize }

// A float is the float whose bit pattern is the unsigned integer of its width.
macro_rules! impl_float {
    ($($t:ty => $bits:ty),*) => {$(
        impl<'a> Vantrel<'a> for $t {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                Ok(<$t>::from_bits(<$bits>::from_le_bytes(u.draw_array(Read::Float))))
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                <$bits as Vantrel<'a>>::size_hint(depth)
            }
        }
    )*};
}

impl_float! { f32 => u32, f64 => u64 }

impl<'a> Vantrel<'a> for bool {
    /// The lowest bit of one byte.
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(u.draw_array::<1>(Read::Bool)[0] & 1 == 1)
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (1, Some(1))
    }
}

/// The code points that a `char` may hold end below this value.
const CHAR_LIMIT: u32 = 0x11_0000;

impl<'a> Vantrel<'a> for char {
    /// A `u32` reduced modulo 0x110000; a surrogate code point, which no
    /// `char` can hold, becomes U+FFFD.
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let code = u32::from_le_bytes(u.draw_array(Read::Char)) % CHAR_LIMIT;
        Ok(char::from_u32(code).unwrap_or(char::REPLACEMENT_CHARACTER))
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        u32::size_hint(depth)
    }
}

impl<'a> Vantrel<'a> for () {
    #[inline]
    fn vantrel(_u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(())
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (0, Some(0))
    }
}

// A non-zero integer is read as its integer; zero, which it cannot hold,
// becomes 1.
macro_rules! impl_nonzero {
    ($($nz:ty => $int:ty),*) => {$(
        impl<'a> Vantrel<'a> for $nz {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                const ONE: $nz = match <$nz>::new(1) {
                    Some(one) => one,
                    None => panic!("one is not zero"),
                };
                Ok(<$nz>::new(<$int as Vantrel<'a>>::vantrel(u)?).unwrap_or(ONE))
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                <$int as Vantrel<'a>>::size_hint(depth)
            }
        }
    )*};
}

impl_nonzero! {
    NonZeroU8 => u8, NonZeroU16 => u16, NonZeroU32 => u32, NonZeroU64 => u64,
    NonZeroU128 => u128, NonZeroUsize => usize,
    NonZeroI8 => i8, NonZeroI16 => i16, NonZeroI32 => i32, NonZeroI64 => i64,
    NonZeroI128 => i128, NonZeroIsize => isize
}

impl<'a, T: Vantrel<'a>> Vantrel<'a> for Wrapping<T> {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        T::vantrel(u).map(Wrapping)
    }

    #[inline]
    fn vantrel_take_rest(u: Unstructured<'a>) -> Result<Self> {
        T::vantrel_take_rest(u).map(Wrapping)
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        T::size_hint(depth)
    }
}

/// Nanoseconds in one second: a `Duration`'s sub-second part stays below it.
const NANOS_PER_SEC: u32 = 1_000_000_000;

impl<'a> Vantrel<'a> for Duration {
    /// A `u64` of seconds, then a `u32` of nanoseconds modulo one second.
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let secs = u64::vantrel(u)?;
        let nanos = u32::vantrel(u)? % NANOS_PER_SEC;
        Ok(Duration::new(secs, nanos))
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        crate::size_hint::and(u64::size_hint(depth), u32::size_hint(depth))
    }
}

// The variants of `Ordering` in declaration order, picked like those of a
// derived enum: `Less`, `Equal`, `Greater`.
impl<'a> Vantrel<'a> for core::cmp::Ordering {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(match u.choose_index(3)? {
            0 => core::cmp::Ordering::Less,
            1 => core::cmp::Ordering::Equal,
            _ => core::cmp::Ordering::Greater,
        })
    }

    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        u32::size_hint(depth)
    }
}

// An atomic is read as the value it holds.
macro_rules! impl_atomic {
    ($($width:literal: $($atomic:ident => $value:ty),*;)*) => {$($(
        #[cfg(target_has_atomic = $width)]
        impl<'a> Vantrel<'a> for core::sync::atomic::$atomic {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                <$value as Vantrel<'a>>::vantrel(u).map(Self::new)
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                <$value as Vantrel<'a>>::size_hint(depth)
            }
        }
    )*)*};
}

impl_atomic! {
    "8": AtomicBool => bool, AtomicU8 => u8, AtomicI8 => i8;
    "16": AtomicU16 => u16, AtomicI16 => i16;
    "32": AtomicU32 => u32, AtomicI32 => i32;
    "64": AtomicU64 => u64, AtomicI64 => i64;
    "ptr": AtomicUsize => usize, AtomicIsize => isize;
}

//! Implementations of [`Vantrel`](trait@crate::Vantrel) for the standard types.

mod collections;
mod compound;
mod primitives;
mod wrappers;

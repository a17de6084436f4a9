//! Implementations of [`Vantrel`](trait@crate::Vantrel) for the standard types.

mod collections;
mod compound;
mod net;
mod primitives;
mod wrappers;

pub(crate) use collections::MAX_ELEMENTS_READING_NOTHING;

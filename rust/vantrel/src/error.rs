//! The error of a construction and the result type that carries it.

use core::fmt;

/// Why a value could not be built from the byte source.
///
/// The primitive types never fail: missing bytes read as zero. Errors come
/// from the recursion guard of derived types ([`NotEnoughData`](Error::NotEnoughData)),
/// from the nesting limit of the byte source ([`TooDeep`](Error::TooDeep)),
/// from derived enums without variants ([`EmptyChoice`](Error::EmptyChoice)),
/// from the strict helpers of [`Unstructured`](crate::Unstructured) and from
/// user functions given to `#[vantrel(with = ...)]`; the property runner
/// also tells with it an input that the property rejected
/// ([`Rejected`](Error::Rejected)).
///
/// ```
/// use vantrel::{Error, Unstructured};
///
/// let mut u = Unstructured::new(&[1, 2]);
/// assert_eq!(u.bytes(3), Err(Error::NotEnoughData));
/// assert_eq!(Error::NotEnoughData.to_string(), "not enough data left in the byte source");
/// ```
#[non_exhaustive]
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
pub enum Error {
    /// The byte source holds fewer bytes than were asked for, or a derived
    /// type refused to recurse into itself on an exhausted byte source.
    NotEnoughData,
    /// A choice was asked from no options; also what a derived enum without
    /// variants returns.
    EmptyChoice,
    /// The arguments of a helper are out of their domain (an empty range, a
    /// ratio above one or with a zero denominator).
    IncorrectFormat,
    /// The value would be nested in more pointers and collections than the
    /// byte source allows ([`Unstructured::with_max_depth`](crate::Unstructured::with_max_depth)).
    TooDeep,
    /// The property rejected the input: [`assume`](crate::assume) was given
    /// `false`. The runner counts such an input apart from the cases it runs.
    Rejected,
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(match self {
            Error::NotEnoughData => "not enough data left in the byte source",
            Error::EmptyChoice => "a choice was asked from no options",
            Error::IncorrectFormat => "the arguments are out of their domain",
            Error::TooDeep => "the value is nested deeper than the byte source allows",
            Error::Rejected => "the property rejected the input with vantrel::assume",
        })
    }
}

impl std::error::Error for Error {}

/// The result of a construction: the value, or the [`Error`] that stopped it.
///
/// ```
/// fn first_byte(u: &mut vantrel::Unstructured<'_>) -> vantrel::Result<u8> {
///     Ok(u.bytes(1)?[0])
/// }
/// assert_eq!(first_byte(&mut vantrel::Unstructured::new(&[7])), Ok(7));
/// ```
pub type Result<T, E = Error> = core::result::Result<T, E>;

//! Network addresses: an address is its octets in order; a socket address
//! its address, then its port (and, for IPv6, its flow label and scope);
//! `IpAddr` and `SocketAddr` pick IPv4 or IPv6 with one `bool`.

use std::net::{IpAddr, Ipv4Addr, Ipv6Addr, SocketAddr, SocketAddrV4, SocketAddrV6};

use crate::size_hint;
use crate::{Result, Unstructured, Vantrel};

impl<'a> Vantrel<'a> for Ipv4Addr {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(Ipv4Addr::from(u.fill_array::<4>()))
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (4, Some(4))
    }
}

impl<'a> Vantrel<'a> for Ipv6Addr {
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(Ipv6Addr::from(u.fill_array::<16>()))
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (16, Some(16))
    }
}

impl<'a> Vantrel<'a> for SocketAddrV4 {
    /// The address, then a `u16` port.
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        Ok(SocketAddrV4::new(Ipv4Addr::vantrel(u)?, u16::vantrel(u)?))
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (6, Some(6))
    }
}

impl<'a> Vantrel<'a> for SocketAddrV6 {
    /// The address, then a `u16` port, a `u32` flow label and a `u32` scope.
    #[inline]
    fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
        let ip = Ipv6Addr::vantrel(u)?;
        let port = u16::vantrel(u)?;
        let flowinfo = u32::vantrel(u)?;
        let scope_id = u32::vantrel(u)?;
        Ok(SocketAddrV6::new(ip, port, flowinfo, scope_id))
    }

    #[inline]
    fn size_hint(_depth: usize) -> (usize, Option<usize>) {
        (26, Some(26))
    }
}

// A clear bit gives the variant declared first, `V4`, as for `Option`.
macro_rules! impl_either_version {
    ($($either:ident: $v4:ty, $v6:ty;)*) => {$(
        impl<'a> Vantrel<'a> for $either {
            #[inline]
            fn vantrel(u: &mut Unstructured<'a>) -> Result<Self> {
                Ok(if bool::vantrel(u)? { $either::V6(<$v6>::vantrel(u)?) } else { $either::V4(<$v4>::vantrel(u)?) })
            }

            #[inline]
            fn size_hint(depth: usize) -> (usize, Option<usize>) {
                size_hint::and(bool::size_hint(depth), size_hint::or(<$v4>::size_hint(depth), <$v6>::size_hint(depth)))
            }
        }
    )*};
}

impl_either_version! {
    IpAddr: Ipv4Addr, Ipv6Addr;
    SocketAddr: SocketAddrV4, SocketAddrV6;
}

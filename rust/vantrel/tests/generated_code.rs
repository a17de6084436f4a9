//! Code written in the exact form that `#[derive(Vantrel)]` emits compiles
//! against this crate and behaves as the derive promises: paths without a
//! lifetime argument, `u.is_empty()` on a borrowed and an owned source, the
//! recursion counter, a borrowed field whose lifetime the impl's `'vantrel`
//! outlives, and the enum's variant selection.

// The counters keep the derive's exact form.
#![allow(clippy::missing_const_for_thread_local)]

use vantrel::{Error, Unstructured, Vantrel};

#[derive(Debug, PartialEq)]
struct Msg<'a> {
    tag: u8,
    body: &'a [u8],
}

const _: () = {
    std::thread_local! {
        #[allow(non_upper_case_globals)]
        static RECURSIVE_COUNT_Msg: std::cell::Cell<u32> = std::cell::Cell::new(0);
    }
    #[automatically_derived]
    impl<'a, 'vantrel: 'a> vantrel::Vantrel<'vantrel> for Msg<'a> {
        fn vantrel(u: &mut vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> {
            let guard_against_recursion = u.is_empty();
            if guard_against_recursion {
                RECURSIVE_COUNT_Msg.with(|count| {
                    if count.get() > 0 {
                        return Err(vantrel::Error::NotEnoughData);
                    }
                    count.set(count.get() + 1);
                    Ok(())
                })?;
            }
            let result = (|| {
                Ok(Msg { tag: vantrel::Vantrel::vantrel(u)?, body: vantrel::Vantrel::vantrel(u)?, })
            })();
            if guard_against_recursion {
                RECURSIVE_COUNT_Msg.with(|count| {
                    count.set(count.get() - 1);
                });
            }
            result
        }
        fn vantrel_take_rest(mut u: vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> {
            let guard_against_recursion = u.is_empty();
            if guard_against_recursion {
                RECURSIVE_COUNT_Msg.with(|count| {
                    if count.get() > 0 {
                        return Err(vantrel::Error::NotEnoughData);
                    }
                    count.set(count.get() + 1);
                    Ok(())
                })?;
            }
            let result = (|| {
                Ok(Msg { tag: vantrel::Vantrel::vantrel(&mut u)?, body: vantrel::Vantrel::vantrel_take_rest(u)?, })
            })();
            if guard_against_recursion {
                RECURSIVE_COUNT_Msg.with(|count| {
                    count.set(count.get() - 1);
                });
            }
            result
        }
        #[inline]
        fn size_hint(depth: usize) -> (usize, Option<usize>) {
            vantrel::size_hint::recursion_guard(depth, |depth| {
                vantrel::size_hint::and_all(&[<u8 as vantrel::Vantrel>::size_hint(depth), <&'a [u8] as vantrel::Vantrel>::size_hint(depth)])
            })
        }
    }
};

/// A list whose first variant recurses, so an empty source would recurse
/// forever without the guard.
#[derive(Debug, PartialEq)]
enum Chain {
    Link(Box<Chain>),
    End,
}

const _: () = {
    std::thread_local! {
        #[allow(non_upper_case_globals)]
        static RECURSIVE_COUNT_Chain: std::cell::Cell<u32> = std::cell::Cell::new(0);
    }
    #[automatically_derived]
    impl<'vantrel> vantrel::Vantrel<'vantrel> for Chain {
        fn vantrel(u: &mut vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> {
            let guard_against_recursion = u.is_empty();
            if guard_against_recursion {
                RECURSIVE_COUNT_Chain.with(|count| {
                    if count.get() > 0 {
                        return Err(vantrel::Error::NotEnoughData);
                    }
                    count.set(count.get() + 1);
                    Ok(())
                })?;
            }
            let result = (|| {
                Ok(match (u64::from(<u32 as vantrel::Vantrel>::vantrel(u)?) * 2u64) >> 32 {
                    0u64 => Chain::Link(vantrel::Vantrel::vantrel(u)?),
                    1u64 => Chain::End,
                    _ => unreachable!()
                })
            })();
            if guard_against_recursion {
                RECURSIVE_COUNT_Chain.with(|count| {
                    count.set(count.get() - 1);
                });
            }
            result
        }
        fn vantrel_take_rest(mut u: vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> {
            let guard_against_recursion = u.is_empty();
            if guard_against_recursion {
                RECURSIVE_COUNT_Chain.with(|count| {
                    if count.get() > 0 {
                        return Err(vantrel::Error::NotEnoughData);
                    }
                    count.set(count.get() + 1);
                    Ok(())
                })?;
            }
            let result = (|| {
                Ok(match (u64::from(<u32 as vantrel::Vantrel>::vantrel(&mut u)?) * 2u64) >> 32 {
                    0u64 => Chain::Link(vantrel::Vantrel::vantrel_take_rest(u)?),
                    1u64 => Chain::End,
                    _ => unreachable!()
                })
            })();
            if guard_against_recursion {
                RECURSIVE_COUNT_Chain.with(|count| {
                    count.set(count.get() - 1);
                });
            }
            result
        }
        #[inline]
        fn size_hint(depth: usize) -> (usize, Option<usize>) {
            vantrel::size_hint::and(
                <u32 as vantrel::Vantrel>::size_hint(depth),
                vantrel::size_hint::recursion_guard(depth, |depth| {
                    vantrel::size_hint::or_all(&[
                        vantrel::size_hint::and_all(&[<Box<Chain> as vantrel::Vantrel>::size_hint(depth)]),
                        vantrel::size_hint::and_all(&[]),
                    ])
                }),
            )
        }
    }
};

const LINK: [u8; 4] = [0, 0, 0, 0];
const END: [u8; 4] = [0xFF, 0xFF, 0xFF, 0xFF];

#[test]
fn borrowed_fields_read_in_order_and_the_last_takes_the_rest() {
    let bytes = [7, 2, 10, 20, 30];
    let mut u = Unstructured::new(&bytes);
    assert_eq!(Msg::vantrel(&mut u), Ok(Msg { tag: 7, body: &[10, 20] }));
    assert_eq!(u.len(), 1);
    assert_eq!(Msg::vantrel_take_rest(Unstructured::new(&bytes)), Ok(Msg { tag: 7, body: &[2, 10, 20, 30] }));
    assert_eq!(Msg::vantrel(&mut Unstructured::new(&[])), Ok(Msg { tag: 0, body: &[] }));
    assert_eq!(Msg::size_hint(0), (1, None));
}

#[test]
fn the_guard_ends_recursion_on_an_empty_source() {
    // An empty source picks `Link`, whose inner `Chain` starts on an empty
    // source too and is refused.
    assert_eq!(Chain::vantrel(&mut Unstructured::new(&[])), Err(Error::NotEnoughData));
    assert_eq!(Chain::vantrel_take_rest(Unstructured::new(&[])), Err(Error::NotEnoughData));
    // A construction that starts with bytes is not counted: the first empty
    // one below it runs, the next is refused.
    assert_eq!(Chain::vantrel(&mut Unstructured::new(&LINK)), Err(Error::NotEnoughData));
    // With bytes, the recursion ends where the bytes say.
    let bytes: Vec<u8> = [LINK, LINK, END].concat();
    let two_links = Chain::Link(Box::new(Chain::Link(Box::new(Chain::End))));
    assert_eq!(Chain::vantrel(&mut Unstructured::new(&bytes)), Ok(two_links));
    assert_eq!(Chain::vantrel_take_rest(Unstructured::new(&END)), Ok(Chain::End));
}

#[test]
fn the_size_hint_of_a_recursive_type_is_finite() {
    let (lower, upper) = Chain::size_hint(0);
    assert_eq!((lower, upper), (4, None));
}

//! The per-thread, per-type guard: a construction that starts on an empty
//! source while another construction of the same type that started on an
//! empty source is running on the same thread is refused with NotEnoughData.

// Most types here are built for what building them does; their fields are never read.
#![allow(dead_code)]

use std::cell::{Cell, RefCell};
use std::rc::Rc;

use vantrel::{Error, Unstructured, Vantrel};
use vantrel_e2e::build;

thread_local! {
    static HOOK: RefCell<Option<Box<dyn FnOnce()>>> = RefCell::new(None);
    static ENTRIES: Cell<u32> = Cell::new(0);
    static FAIL: Cell<bool> = Cell::new(false);
}

/// Runs the hook installed on this thread, once, while a `Hooked` is being built.
fn run_hook(_u: &mut Unstructured<'_>) -> vantrel::Result<()> {
    let hook = HOOK.with(|h| h.borrow_mut().take());
    if let Some(hook) = hook {
        hook();
    }
    Ok(())
}

fn install_hook(hook: impl FnOnce() + 'static) {
    HOOK.with(|h| *h.borrow_mut() = Some(Box::new(hook)));
}

fn count_entry(_u: &mut Unstructured<'_>) -> vantrel::Result<()> {
    ENTRIES.with(|e| e.set(e.get() + 1));
    Ok(())
}

fn maybe_fail(_u: &mut Unstructured<'_>) -> vantrel::Result<u8> {
    if FAIL.with(|f| f.get()) {
        Err(Error::IncorrectFormat)
    } else {
        Ok(1)
    }
}

#[derive(Vantrel, Debug)]
struct Hooked {
    #[vantrel(with = run_hook)]
    hook: (),
    last: u8,
}

#[derive(Vantrel, Debug)]
struct Bystander {
    x: u8,
}

/// Can never be built: every path recurses into itself.
#[derive(Vantrel, Debug)]
struct Endless {
    #[vantrel(with = count_entry)]
    entry: (),
    next: Box<Endless>,
}

#[derive(Vantrel, Debug)]
enum EndlessEnum {
    Again(Box<EndlessEnum>),
}

#[derive(Vantrel, Debug)]
struct Fallible {
    #[vantrel(with = maybe_fail)]
    x: u8,
}

#[derive(Vantrel, Debug)]
struct Eater {
    first: u8,
    rest: Vec<u8>,
}

#[derive(Vantrel, Debug, PartialEq)]
struct Outer {
    tag: u8,
    inner: Box<Inner>,
}

#[derive(Vantrel, Debug, PartialEq)]
struct Inner {
    #[vantrel(with = outer_or_none)]
    outer: Option<Box<Outer>>,
}

fn outer_or_none(u: &mut Unstructured<'_>) -> vantrel::Result<Option<Box<Outer>>> {
    match Outer::vantrel(u) {
        Ok(outer) => Ok(Some(Box::new(outer))),
        Err(Error::NotEnoughData) => Ok(None),
        Err(e) => Err(e),
    }
}

fn empty() -> Unstructured<'static> {
    Unstructured::new(&[])
}

fn refused<T>(r: &vantrel::Result<T>) -> bool {
    matches!(r, Err(Error::NotEnoughData))
}

/// What a nested construction of `Hooked` sees while an outer one runs.
#[derive(Debug, Default, Clone, PartialEq)]
struct Seen {
    empty_refused: bool,
    empty_take_rest_refused: bool,
    with_bytes_refused: bool,
    other_type_refused: bool,
    other_thread_refused: bool,
}

fn nested_view(outer: impl FnOnce() -> vantrel::Result<Hooked>) -> Seen {
    let seen = Rc::new(RefCell::new(None));
    let sink = Rc::clone(&seen);
    install_hook(move || {
        let other_thread = std::thread::spawn(|| refused(&Hooked::vantrel(&mut empty())));
        *sink.borrow_mut() = Some(Seen {
            empty_refused: refused(&Hooked::vantrel(&mut empty())),
            empty_take_rest_refused: refused(&Hooked::vantrel_take_rest(empty())),
            with_bytes_refused: refused(&Hooked::vantrel(&mut Unstructured::new(&[3]))),
            other_type_refused: refused(&Bystander::vantrel(&mut empty())),
            other_thread_refused: other_thread.join().unwrap(),
        });
    });
    outer().unwrap();
    let view = seen.borrow_mut().take().expect("the hook ran");
    view
}

#[test]
fn only_empty_source_constructions_of_the_same_type_on_the_same_thread_are_refused() {
    let while_empty = Seen {
        empty_refused: true,
        empty_take_rest_refused: true,
        ..Seen::default()
    };
    let cases: [(&str, fn() -> vantrel::Result<Hooked>, Seen); 4] = [
        (
            "vantrel on empty",
            || Hooked::vantrel(&mut empty()),
            while_empty.clone(),
        ),
        (
            "take_rest on empty",
            || Hooked::vantrel_take_rest(empty()),
            while_empty.clone(),
        ),
        (
            "vantrel with bytes",
            || Hooked::vantrel(&mut Unstructured::new(&[1])),
            Seen::default(),
        ),
        (
            "take_rest with bytes",
            || Hooked::vantrel_take_rest(Unstructured::new(&[1])),
            Seen::default(),
        ),
    ];
    for (name, outer, expected) in cases.iter() {
        assert_eq!(nested_view(outer), *expected, "{}", name);
        // The outer construction has finished: the counter is back at zero.
        assert!(Hooked::vantrel(&mut empty()).is_ok(), "{}", name);
    }
}

#[test]
fn a_recursive_type_on_an_empty_source_terminates() {
    ENTRIES.with(|e| e.set(0));
    for round in 1..=3 {
        assert!(refused(&Endless::vantrel(&mut empty())));
        // The body ran once per call: the nested call was refused before it,
        // and each call restored the counter for the next.
        assert_eq!(ENTRIES.with(|e| e.get()), round);
    }
    assert!(refused(&Endless::vantrel_take_rest(empty())));
    assert!(refused(&EndlessEnum::vantrel(&mut empty())));
    assert!(refused(&EndlessEnum::vantrel_take_rest(empty())));
}

#[test]
fn the_counter_is_restored_after_an_error() {
    FAIL.with(|f| f.set(true));
    assert!(matches!(
        Fallible::vantrel(&mut empty()),
        Err(Error::IncorrectFormat)
    ));
    assert!(matches!(
        Fallible::vantrel_take_rest(empty()),
        Err(Error::IncorrectFormat)
    ));
    FAIL.with(|f| f.set(false));
    assert_eq!(Fallible::vantrel(&mut empty()).unwrap().x, 1);
    assert_eq!(Fallible::vantrel_take_rest(empty()).unwrap().x, 1);
}

#[test]
fn take_rest_closes_with_the_emptiness_seen_on_entry() {
    // The body empties the source; the closing step must not lower a counter
    // that was never raised.
    let eaten = Eater::vantrel_take_rest(Unstructured::new(&[1, 2, 3])).unwrap();
    assert_eq!((eaten.first, eaten.rest), (1, vec![2, 3]));
    let again = Eater::vantrel_take_rest(empty()).unwrap();
    assert_eq!((again.first, again.rest), (0, vec![]));
}

#[test]
fn mutual_recursion_is_refused_at_the_second_entry_of_a_type() {
    let leaf = |tag| Outer {
        tag,
        inner: Box::new(Inner { outer: None }),
    };
    let nest = |tag, outer| Outer {
        tag,
        inner: Box::new(Inner {
            outer: Some(Box::new(outer)),
        }),
    };

    let (value, left) = build::<Outer>(&[]);
    assert_eq!(value.unwrap(), leaf(0));
    assert_eq!(left, 0);
    // Bytes left: nothing is refused until the source runs dry, and then
    // the empty-source `Outer` fails at its second `Inner`.
    let (value, _) = build::<Outer>(&[5, 6]);
    assert_eq!(value.unwrap(), nest(5, leaf(6)));
    assert_eq!(
        Outer::vantrel_take_rest(Unstructured::new(&[5, 6])).unwrap(),
        nest(5, leaf(6))
    );
    assert_eq!(build::<Inner>(&[]).0.unwrap(), Inner { outer: None });
}

#[test]
fn other_threads_keep_their_own_counters() {
    // Every thread starts from zero, even while this one is inside a construction.
    let view = nested_view(|| Hooked::vantrel(&mut empty()));
    assert!(
        view.empty_refused && !view.other_thread_refused,
        "{:?}",
        view
    );
    let handles: Vec<_> = (0..4)
        .map(|_| std::thread::spawn(|| (0..100).all(|_| Hooked::vantrel(&mut empty()).is_ok())))
        .collect();
    for handle in handles {
        assert!(handle.join().unwrap());
    }
}

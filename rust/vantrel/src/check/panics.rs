//! Running a property and telling a panic from a pass, without the panic
//! hook printing every failing attempt of a shrink.

use std::cell::{Cell, RefCell};
use std::panic::{self, AssertUnwindSafe, Location};
use std::sync::Once;

thread_local! {
    static QUIET: Cell<bool> = const { Cell::new(false) };
    static LAST: RefCell<Option<String>> = const { RefCell::new(None) };
    /// Whether this thread runs a property where a rejection skips the
    /// input ([`skipping`]): a replay, a fuzz target.
    static SKIPPING: Cell<bool> = const { Cell::new(false) };
}

/// The payload of the unwind that [`reject`] starts: a rejection of the
/// input by `vantrel::assume`, which the runner tells apart from a failure.
pub(crate) struct Rejected {
    pub(crate) at: &'static Location<'static>,
}

/// Ends the run of the property on this input as rejected, from the
/// `vantrel::assume` at `at`: an unwind with a [`Rejected`] payload, which
/// does not go through the panic hook (nothing is printed), when the
/// property runs inside [`catch`] or [`skipping`]; else a panic that says
/// so, since nothing there can skip the input.
pub(crate) fn reject(at: &'static Location<'static>) -> ! {
    if catching() || SKIPPING.with(|skipping| skipping.get()) {
        panic::resume_unwind(Box::new(Rejected { at }))
    }
    panic!(
        "vantrel::assume rejected the input at {}:{}:{}, outside a property run (check, check_source, replay, a fuzz target), where nothing skips it",
        at.file(),
        at.line(),
        at.column()
    )
}

/// The line that tells that the property rejected a replayed input with
/// the `vantrel::assume` at `at`.
pub(crate) fn rejected_note(at: &Location<'_>) -> String {
    format!("the property rejected the input (vantrel::assume at {}:{}:{})", at.file(), at.line(), at.column())
}

/// Runs `f`, a property run on an input outside the runner (a replay, a
/// fuzz target), where a rejection by `vantrel::assume` skips the input:
/// `Err` with the place of the rejection. Any other panic goes on.
pub(crate) fn skipping<R>(f: impl FnOnce() -> R) -> Result<R, &'static Location<'static>> {
    let was = SKIPPING.with(|skipping| skipping.replace(true));
    let outcome = panic::catch_unwind(AssertUnwindSafe(f));
    SKIPPING.with(|skipping| skipping.set(was));
    match outcome {
        Ok(result) => Ok(result),
        Err(payload) => match payload.downcast::<Rejected>() {
            Ok(rejected) => Err(rejected.at),
            Err(payload) => panic::resume_unwind(payload),
        },
    }
}

/// Installs, once, a panic hook that records the message of a panic on a
/// thread inside [`catch`] and hands every other panic to the hook that was
/// there before.
fn install_hook() {
    static INSTALL: Once = Once::new();
    INSTALL.call_once(|| {
        let previous = panic::take_hook();
        panic::set_hook(Box::new(move |info| {
            if QUIET.with(|quiet| quiet.get()) {
                let message = payload_text(info.payload());
                let text = match info.location() {
                    Some(at) => format!("panicked at {}:{}:{}: {}", at.file(), at.line(), at.column(), message),
                    None => format!("panicked: {}", message),
                };
                LAST.with(|last| *last.borrow_mut() = Some(text));
            } else {
                previous(info);
            }
        }));
    });
}

/// The message of a panic: its text, or the value of a common type that a
/// panic can carry (`panic_any`), with the type's name. A payload of any
/// other type is told apart only as such: `dyn Any` gives no type name.
fn payload_text(payload: &(dyn std::any::Any + Send)) -> String {
    macro_rules! shown {
        ($($ty:ty),*) => {
            $(
                if let Some(value) = payload.downcast_ref::<$ty>() {
                    return format!("a panic with the {} {:?}", stringify!($ty), value);
                }
            )*
        };
    }
    if let Some(text) = payload.downcast_ref::<&str>() {
        return (*text).to_string();
    }
    if let Some(text) = payload.downcast_ref::<String>() {
        return text.clone();
    }
    shown!(u8, u16, u32, u64, u128, usize, i8, i16, i32, i64, i128, isize, f32, f64, bool, char);
    if let Some(error) = payload.downcast_ref::<Box<dyn std::error::Error + Send + Sync>>() {
        return format!("a panic with the error: {}", error);
    }
    "a panic with a value of a type that is neither a string, a number, a bool, a char nor a boxed error \
     (its name is not known from the panic)"
        .to_string()
}

/// Whether this thread runs inside [`catch`]: a property, or the building
/// of a value for one.
pub(crate) fn catching() -> bool {
    QUIET.with(|quiet| quiet.get())
}

/// How a run inside [`catch_rejection`] ended when it did not return.
pub(crate) enum Stop {
    /// A panic, with its message and place.
    Panic(String),
    /// A rejection of the input by `vantrel::assume`.
    Rejected,
}

/// Runs `f`; `Err` with the panic's message and place when it panics. A
/// rejection by `vantrel::assume` is told as a panic that says so: where
/// this runs (a construction, a `Debug`), there is no input to reject.
pub(crate) fn catch<R>(f: impl FnOnce() -> R) -> Result<R, String> {
    catch_rejection(f).map_err(|stop| match stop {
        Stop::Panic(message) => message,
        Stop::Rejected => "panicked: vantrel::assume rejected the input".to_string(),
    })
}

/// Runs `f`, a run of the property; `Err` with the panic's message and
/// place when it panics, or with the rejection when `vantrel::assume`
/// rejected the input.
///
/// A panic that does not go through the panic hook (`resume_unwind`) is told
/// by its payload, not by the message of an earlier panic; a payload whose
/// drop panics is dropped under a catch of its own, and said so.
pub(crate) fn catch_rejection<R>(f: impl FnOnce() -> R) -> Result<R, Stop> {
    install_hook();
    let was_quiet = QUIET.with(|quiet| quiet.replace(true));
    let outcome = panic::catch_unwind(AssertUnwindSafe(f));
    let result = outcome.map_err(|payload| {
        // The hook's message is this panic's when it ends with this payload;
        // else it is of a panic caught inside the property, and this one
        // did not go through the hook.
        let last = LAST.with(|last| last.borrow_mut().take());
        if payload.is::<Rejected>() {
            return Stop::Rejected;
        }
        let own = payload_text(&*payload);
        let message = match last {
            Some(message) if message.ends_with(&own) => message,
            _ => format!("panicked: {}", own),
        };
        Stop::Panic(match drop_payload(payload) {
            Ok(()) => message,
            Err(()) => format!("{} (and its panic payload panicked when dropped)", message),
        })
    });
    QUIET.with(|quiet| quiet.set(was_quiet));
    result
}

/// Drops a panic payload; `Err` when its drop panicked. The payload of
/// that panic is dropped in turn, and so on; after a few payloads that all
/// panic when dropped, the last is kept (forgotten) rather than dropped
/// without end.
fn drop_payload(payload: Box<dyn std::any::Any + Send>) -> Result<(), ()> {
    let mut next = match panic::catch_unwind(AssertUnwindSafe(move || drop(payload))) {
        Ok(()) => return Ok(()),
        Err(again) => again,
    };
    for _ in 0..8 {
        next = match panic::catch_unwind(AssertUnwindSafe(move || drop(next))) {
            Ok(()) => return Err(()),
            Err(again) => again,
        };
    }
    std::mem::forget(next);
    Err(())
}

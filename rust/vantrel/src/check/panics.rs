//! Running a property and telling a panic from a pass, without the panic
//! hook printing every failing attempt of a shrink.

use std::cell::{Cell, RefCell};
use std::panic::{self, AssertUnwindSafe};
use std::sync::Once;

thread_local! {
    static QUIET: Cell<bool> = const { Cell::new(false) };
    static LAST: RefCell<Option<String>> = const { RefCell::new(None) };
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

/// Runs `f`; `Err` with the panic's message and place when it panics.
///
/// A panic that does not go through the panic hook (`resume_unwind`) is told
/// by its payload, not by the message of an earlier panic; a payload whose
/// drop panics is dropped under a catch of its own, and said so.
pub(crate) fn catch<R>(f: impl FnOnce() -> R) -> Result<R, String> {
    install_hook();
    let was_quiet = QUIET.with(|quiet| quiet.replace(true));
    let outcome = panic::catch_unwind(AssertUnwindSafe(f));
    let result = outcome.map_err(|payload| {
        // The hook's message is this panic's when it ends with this payload;
        // else it is of a panic caught inside the property, and this one
        // did not go through the hook.
        let own = payload_text(&*payload);
        let message = match LAST.with(|last| last.borrow_mut().take()) {
            Some(message) if message.ends_with(&own) => message,
            _ => format!("panicked: {}", own),
        };
        match drop_payload(payload) {
            Ok(()) => message,
            Err(()) => format!("{} (and its panic payload panicked when dropped)", message),
        }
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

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

fn payload_text(payload: &(dyn std::any::Any + Send)) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        (*text).to_string()
    } else if let Some(text) = payload.downcast_ref::<String>() {
        text.clone()
    } else {
        "a panic with a value that is not a string".to_string()
    }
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
        match panic::catch_unwind(AssertUnwindSafe(move || drop(payload))) {
            Ok(()) => message,
            Err(again) => {
                // The second payload may panic when dropped too: keep it.
                std::mem::forget(again);
                format!("{} (and its panic payload panicked when dropped)", message)
            }
        }
    });
    QUIET.with(|quiet| quiet.set(was_quiet));
    result
}

//~ FIRST 7:10-7:17 the trait bound `Opaque: Vantrel<'_>` is not satisfied
//~ ALSO(1.95) 10:8-10:14 the trait bound `Opaque: Vantrel<'_>` is not satisfied
use vantrel::Vantrel;

pub struct Opaque;

#[derive(Vantrel)]
pub struct S {
    a: u8,
    b: Opaque,
}

//~ FIRST 8:10-8:17 the trait bound `Opaque: Vantrel<'_>` is not satisfied
//~ ALSO(1.95) 10:11-10:17 the trait bound `Opaque: Vantrel<'_>` is not satisfied
//~ ALSO(1.95) 11:20-11:26 the trait bound `Opaque: Vantrel<'_>` is not satisfied
use vantrel::Vantrel;

pub struct Opaque;

#[derive(Vantrel)]
pub enum E {
    A(u8, Opaque),
    B { x: u16, y: Opaque },
}

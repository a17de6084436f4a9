//~ ERROR 6:7-6:21 Invalid syntax for #[vantrel], `value` is missing assignment.
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel(value)]
    a: u8,
}

//~ ERROR 7:7-7:21 Invalid syntax for #[vantrel], `value` is missing assignment.
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    a: u8,
    #[vantrel(value)]
    b: u8,
    #[vantrel]
    c: u8,
}

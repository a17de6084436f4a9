//~ ERROR 6:7-6:20 Invalid syntax for #[vantrel], `with` is missing assignment.
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel[with]]
    a: u8,
}

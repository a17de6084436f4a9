//~ ERROR 6:7-6:16 #[vantrel] cannot be empty.
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel()]
    a: u8,
}

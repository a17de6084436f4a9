//~ ERROR 6:5-6:27 #[vantrel] must contain a group
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel = "default"]
    a: u8,
}

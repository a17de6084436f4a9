//~ ERROR 6:5-6:15 #[vantrel] must contain a group
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel]
    a: u8,
}

//~ ERROR 7:5-9:19 Multiple conflicting #[vantrel] attributes found on field `b`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    pub a: u8,
    #[vantrel(default)]
    #[vantrel(default)]
    pub b: Vec<u8>,
}

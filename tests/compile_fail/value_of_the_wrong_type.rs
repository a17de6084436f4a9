//~ FIRST 6:23-6:29 mismatched types
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel(value = "text")]
    a: u32,
}

//~ ERROR 5:18-5:63 Multiple conflicting #[vantrel] attributes found on field `1`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S(u8, #[vantrel(default)] #[vantrel(value = 2)] u16);

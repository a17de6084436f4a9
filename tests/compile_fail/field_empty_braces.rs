//~ ERROR 5:16-5:25 #[vantrel] cannot be empty.
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S(#[vantrel{}] u8);

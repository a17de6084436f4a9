//~ ERROR 4:12-4:14 identifiers cannot contain emoji: `A🦀`
use vantrel::Vantrel;
#[derive(Vantrel)]
pub struct A🦀(u8);

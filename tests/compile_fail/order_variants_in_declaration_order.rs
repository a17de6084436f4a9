//~ ERROR 8:18-8:27 #[vantrel] cannot be empty.
use vantrel::Vantrel;

#[derive(Vantrel)]
pub enum E {
    A,
    B(u8),
    C { x: u8, #[vantrel()] y: u8 },
    D(#[vantrel] u8),
}

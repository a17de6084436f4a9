//~ ERROR 6:15-6:16 Unknown option for #[vantrel]: `=`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel(= 3)]
    a: u8,
}

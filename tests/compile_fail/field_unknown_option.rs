//~ ERROR 6:15-6:19 Unknown option for #[vantrel]: `skip`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel(skip)]
    a: u8,
}

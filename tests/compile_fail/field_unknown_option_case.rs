//~ ERROR 6:15-6:22 Unknown option for #[vantrel]: `Default`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel(Default)]
    a: u8,
}

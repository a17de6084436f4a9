//~ ERROR 6:15-6:24 Unknown option for #[vantrel]: `(default)`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel((default))]
    a: u8,
}

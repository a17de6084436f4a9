//~ ERROR 6:15-6:19 Unknown option for #[vantrel]: `skip`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub union U {
    #[vantrel(skip)]
    a: u32,
}

//~ ERROR 8:17-8:24 Unknown option for #[vantrel]: `nothing`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub enum E {
    #[vantrel]
    A,
    B(#[vantrel(nothing)] u8),
}

//~ ERROR 7:15-7:19 Unknown option for #[vantrel]: `skip`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "X: Clone")]
pub struct S<T> {
    #[vantrel(skip)]
    a: T,
}

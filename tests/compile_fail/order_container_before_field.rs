//~ ERROR 5:1-5:20 invalid `vantrel` attribute. expected `bound = ".."`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(default)]
pub struct S<T> {
    #[vantrel(skip)]
    a: T,
}

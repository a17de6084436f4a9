//~ ERROR 5:1-5:22 invalid `vantrel` attribute. expected `bound = ".."`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = 5)]
pub struct S<T>(T);

//~ ERROR 5:1-5:18 invalid `vantrel` attribute. expected `bound = ".."`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound)]
pub struct S<T>(T);

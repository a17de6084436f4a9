//~ ERROR 5:1-5:37 invalid `vantrel` attribute. expected `bound = ".."`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "T: Clone", skip)]
pub struct S<T>(T);

//~ ERROR 5:1-5:30 invalid `vantrel` attribute. expected `bound = ".."`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound("T: Clone"))]
pub struct S<T>(T);

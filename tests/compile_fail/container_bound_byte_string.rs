//~ ERROR 5:1-5:32 invalid `vantrel` attribute. expected `bound = ".."`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = b"T: Clone")]
pub struct S<T>(T);

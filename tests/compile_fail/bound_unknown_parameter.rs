//~ ERROR 4:10-4:17 invalid `vantrel` attribute. too many bounds, only 0 out of 1 are applicable
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "X: Clone")]
pub struct S<T>(T);

//~ ERROR 4:10-4:17 invalid `vantrel` attribute. too many bounds, only 1 out of 2 are applicable
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "T: Default")]
#[vantrel(bound = "U: Default")]
pub struct S<T>(T);

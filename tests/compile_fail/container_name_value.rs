//~ ERROR 5:1-5:24 invalid `vantrel` attribute. expected list
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel = "T: Clone"]
pub struct S<T>(T);

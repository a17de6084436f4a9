//~ ERROR 5:19-5:35 unexpected suffix `suffix` on string literal
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "T: Clone"suffix)]
pub struct S<T>(T);

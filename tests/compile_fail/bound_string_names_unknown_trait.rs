//~ FIRST 5:19-5:35 cannot find trait `NoSuchTrait` in this scope
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "T: NoSuchTrait")]
pub struct S<T>(T);

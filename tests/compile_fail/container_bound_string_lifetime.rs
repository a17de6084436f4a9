//~ ERROR 5:19-5:32 expected a type parameter, found a lifetime
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "'a: 'static")]
pub struct S<'a, T>(&'a T);

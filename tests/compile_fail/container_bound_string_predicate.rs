//~ ERROR 5:19-5:34 expected `:`, `=` or `,`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound = "Vec<T>: Clone")]
pub struct S<T>(T);

//~ ERROR 5:17-5:27 expected `=`, `(`, `[`, `{` or `,`
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel(bound "T: Clone")]
pub struct S<T>(T);

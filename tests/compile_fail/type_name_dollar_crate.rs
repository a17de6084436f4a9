//~ FIRST 5:56-5:62 expected identifier, found reserved identifier `$crate`
//~ ALSO 5:56-5:62 expected an identifier
// A macro that names its type `$crate`: the compiler's own error, and the
// derive's parser refusing the name at the same token, nothing more.
macro_rules! m { () => { #[derive(Vantrel)] pub struct $crate; }; }
use vantrel::Vantrel;
m!();

//~ ERROR 6:19-6:25 expected an expression
// A meta item's value is an expression; a keyword that begins none fails in
// the parser, at the keyword, before the attribute's own checks.
use vantrel::Vantrel;
#[derive(Vantrel)]
#[vantrel(bound = struct)]
pub struct S<T>(T);

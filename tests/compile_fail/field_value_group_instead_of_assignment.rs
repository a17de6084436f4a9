//~ ERROR 6:21-6:28 Invalid syntax for #[vantrel], expected `=` after `value`, got: `(1 + 2)`
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel(value (1 + 2))]
    a: u8,
}

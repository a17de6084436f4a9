//~ FIRST 6:22-6:38 cannot find value `no_such_function` in this scope
use vantrel::Vantrel;

#[derive(Vantrel)]
pub struct S {
    #[vantrel(with = no_such_function)]
    a: u8,
}

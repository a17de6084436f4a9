//~ FIRST 8:28-8:35 cannot find value `missing` in module `make`
use vantrel::Vantrel;

mod make {}

#[derive(Vantrel)]
pub struct S {
    #[vantrel(with = make::missing)]
    a: u8,
}

//~ ERROR 7:1-10:3 invalid `vantrel` attribute. expected `bound = ".."`
use vantrel::Vantrel;

/// Documented.
#[derive(Vantrel)]
#[vantrel(bound = "T: Default")]
#[vantrel(
    bound = "T: Clone",
    with = "x",
)]
pub struct S<T>(T);

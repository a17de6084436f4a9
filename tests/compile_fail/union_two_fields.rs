//~ ERROR 5:13-8:2 `Vantrel` cannot be derived for a union with more than one field
use vantrel::Vantrel;

#[derive(Vantrel)]
pub union U {
    a: u32,
    b: f32,
}

//~ ERROR 10:5-13:13 Multiple conflicting #[vantrel] attributes found on field `only`
use vantrel::Vantrel;

fn make(_u: &mut vantrel::Unstructured) -> vantrel::Result<u8> {
    Ok(1)
}

#[derive(Vantrel)]
pub struct S {
    /// The only field.
    #[vantrel(with = make)]
    #[vantrel(value = 1)]
    only: u8,
}

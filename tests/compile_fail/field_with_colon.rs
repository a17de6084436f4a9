//~ ERROR 10:19-10:20 Invalid syntax for #[vantrel], expected `=` after `with`, got: `:`
use vantrel::Vantrel;

fn f(_u: &mut vantrel::Unstructured) -> vantrel::Result<u8> {
    Ok(1)
}

#[derive(Vantrel)]
pub struct S {
    #[vantrel(with: f)]
    a: u8,
}

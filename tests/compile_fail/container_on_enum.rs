//~ ERROR 5:1-5:11 invalid `vantrel` attribute. expected list
use vantrel::Vantrel;

#[derive(Vantrel)]
#[vantrel]
pub enum E<T> {
    A(T),
}

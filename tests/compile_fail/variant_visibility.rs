//~ ERROR 5:14-5:17 visibility qualifiers are not permitted here
use vantrel::Vantrel;

#[derive(Vantrel)]
pub enum E { pub A, B }

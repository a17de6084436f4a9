//! A derive that parses its input and expands to nothing: enough use of syn
//! and quote that they are linked, no more.

extern crate proc_macro;

use proc_macro::TokenStream;

#[proc_macro_derive(Floor)]
pub fn derive_floor(input: TokenStream) -> TokenStream {
    let _ = syn::parse_macro_input!(input as syn::DeriveInput);
    quote::quote!().into()
}

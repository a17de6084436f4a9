//! Writes derive inputs the way another procedural macro may: with tokens
//! that source text never yields, such as negative literals.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Literal, TokenStream, TokenTree};

fn tokens(source: &str) -> TokenStream {
    source.parse().expect("valid Rust tokens")
}

/// `#[vantrel(value = <literal>)]`.
fn value_attribute(literal: Literal) -> TokenStream {
    let mut args = tokens("value =");
    args.extend(Some(TokenTree::Literal(literal)));
    let mut body = tokens("vantrel");
    body.extend(Some(TokenTree::Group(Group::new(
        Delimiter::Parenthesis,
        args,
    ))));
    let mut attribute = tokens("#");
    attribute.extend(Some(TokenTree::Group(Group::new(Delimiter::Bracket, body))));
    attribute
}

/// `struct Negative { x: i32 = -1, y: f64 = -2.5, rest: u8 }`, the first two
/// fixed by `value` attributes whose literals carry their minus sign.
#[proc_macro]
pub fn negative_literals(_: TokenStream) -> TokenStream {
    let mut fields = value_attribute(Literal::i32_unsuffixed(-1));
    fields.extend(tokens("x: i32,"));
    fields.extend(value_attribute(Literal::f64_suffixed(-2.5)));
    fields.extend(tokens("y: f64, rest: u8"));
    let mut item = tokens("#[derive(vantrel::Vantrel, Debug, PartialEq)] struct Negative");
    item.extend(Some(TokenTree::Group(Group::new(Delimiter::Brace, fields))));
    item
}

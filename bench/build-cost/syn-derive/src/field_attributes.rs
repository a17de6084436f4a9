//! `#[vantrel(default)]`, `#[vantrel(with = ...)]` and
//! `#[vantrel(value = ...)]` on a field: how its value is made.

use proc_macro2::{Group, TokenStream, TokenTree};
use quote::quote;
use syn::{Attribute, Error, Field, Result};

use crate::VANTREL_ATTRIBUTE_NAME;

pub(crate) enum FieldConstructor {
    /// No attribute: the field's type builds itself from the bytes.
    Generate,
    /// The type's default value; nothing is read.
    Default,
    /// A function or closure called with the byte source.
    With(TokenStream),
    /// An expression whose value the field takes.
    Value(TokenStream),
}

/// The field's constructor; `position` names a positional field in messages.
pub(crate) fn determine_field_constructor(
    field: &Field,
    position: usize,
) -> Result<FieldConstructor> {
    match fetch_attr_from_field(field, position)? {
        None => Ok(FieldConstructor::Generate),
        Some(attr) => parse_attribute(attr),
    }
}

/// The field's one `#[vantrel]` attribute: a field says how it is built at
/// most once, even when twice the same.
fn fetch_attr_from_field(field: &Field, position: usize) -> Result<Option<&Attribute>> {
    let mut attrs = field
        .attrs
        .iter()
        .filter(|attr| attr.path.is_ident(VANTREL_ATTRIBUTE_NAME));
    let attr = attrs.next();
    if attrs.next().is_some() {
        // A positional field goes by its index, as in `self.0`.
        let name = match &field.ident {
            Some(ident) => ident.to_string(),
            None => position.to_string(),
        };
        let message = format!(
            "Multiple conflicting #[{}] attributes found on field `{}`",
            VANTREL_ATTRIBUTE_NAME, name
        );
        return Err(Error::new_spanned(field, message));
    }
    Ok(attr)
}

fn parse_attribute(attr: &Attribute) -> Result<FieldConstructor> {
    let mut trees = attr.tokens.clone().into_iter();
    match (trees.next(), trees.next()) {
        (Some(TokenTree::Group(group)), None) => parse_attribute_internals(attr, &group),
        _ => Err(Error::new_spanned(
            attr,
            format!("#[{}] must contain a group", VANTREL_ATTRIBUTE_NAME),
        )),
    }
}

/// The option that `group` starts with; after `default` nothing else counts.
fn parse_attribute_internals(attr: &Attribute, group: &Group) -> Result<FieldConstructor> {
    let path = &attr.path;
    let list = quote!(#path #group);
    let mut rest = group.stream().into_iter();
    let option = match rest.next() {
        Some(option) => option,
        None => {
            return Err(Error::new_spanned(
                list,
                format!("#[{}] cannot be empty.", VANTREL_ATTRIBUTE_NAME),
            ))
        }
    };
    match option.to_string().as_str() {
        "default" => Ok(FieldConstructor::Default),
        "with" => parse_assigned_value("with", rest, list).map(FieldConstructor::With),
        "value" => parse_assigned_value("value", rest, list).map(FieldConstructor::Value),
        _ => Err(Error::new(
            option.span(),
            format!(
                "Unknown option for #[{}]: `{}`",
                VANTREL_ATTRIBUTE_NAME, option
            ),
        )),
    }
}

/// Every token after the `=` that follows `option`: one attribute, one option.
fn parse_assigned_value(
    option: &str,
    mut rest: impl Iterator<Item = TokenTree>,
    list: TokenStream,
) -> Result<TokenStream> {
    match rest.next() {
        Some(TokenTree::Punct(punct)) if punct.as_char() == '=' => Ok(rest.collect()),
        Some(other) => Err(Error::new(
            other.span(),
            format!(
                "Invalid syntax for #[{}], expected `=` after `{}`, got: `{}`",
                VANTREL_ATTRIBUTE_NAME, option, other
            ),
        )),
        None => Err(Error::new_spanned(
            list,
            format!(
                "Invalid syntax for #[{}], `{}` is missing assignment.",
                VANTREL_ATTRIBUTE_NAME, option
            ),
        )),
    }
}

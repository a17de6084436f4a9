//! `#[vantrel(bound = "...")]` on the type: type parameters whose bounds
//! replace the default ones.

use proc_macro2::TokenTree;
use syn::punctuated::Punctuated;
use syn::{
    Attribute, DeriveInput, Error, Lit, LitStr, Meta, MetaNameValue, NestedMeta, Result, Token,
    TypeParam,
};

use crate::VANTREL_ATTRIBUTE_NAME;

pub(crate) struct ContainerAttributes {
    /// One list per `bound = "..."` entry, in source order; `None` when the
    /// type has none (an empty string still gives an empty list).
    pub(crate) bounds: Option<Vec<Vec<TypeParam>>>,
}

impl ContainerAttributes {
    pub(crate) fn from_derive_input(input: &DeriveInput) -> Result<Self> {
        let mut bounds = None;
        for attr in &input.attrs {
            if !attr.path.is_ident(VANTREL_ATTRIBUTE_NAME) {
                continue;
            }
            if !is_list(attr) {
                return Err(Error::new_spanned(attr, invalid_attribute("expected list")));
            }
            let items =
                attr.parse_args_with(Punctuated::<NestedMeta, Token![,]>::parse_terminated)?;
            for item in items {
                let string = bound_string(item).ok_or_else(|| {
                    Error::new_spanned(attr, invalid_attribute("expected `bound = \"..\"`"))
                })?;
                bounds
                    .get_or_insert_with(Vec::new)
                    .push(parse_bound_string(&string)?);
            }
        }
        Ok(ContainerAttributes { bounds })
    }
}

fn invalid_attribute(detail: &str) -> String {
    format!("invalid `{}` attribute. {}", VANTREL_ATTRIBUTE_NAME, detail)
}

/// `#[vantrel(...)]`, with any delimiter: the path and then one group.
fn is_list(attr: &Attribute) -> bool {
    let mut trees = attr.tokens.clone().into_iter();
    matches!(
        (trees.next(), trees.next()),
        (Some(TokenTree::Group(_)), None)
    )
}

/// The string of `bound = "..."`, a normal or raw string literal.
fn bound_string(item: NestedMeta) -> Option<LitStr> {
    match item {
        NestedMeta::Meta(Meta::NameValue(MetaNameValue {
            path,
            lit: Lit::Str(string),
            ..
        })) if path.is_ident("bound") => Some(string),
        _ => None,
    }
}

/// The type parameters written in the string; they, and any error, carry the
/// literal's span.
fn parse_bound_string(string: &LitStr) -> Result<Vec<TypeParam>> {
    if !string.suffix().is_empty() {
        let message = format!("unexpected suffix `{}` on string literal", string.suffix());
        return Err(Error::new(string.span(), message));
    }
    let params = string.parse_with(Punctuated::<TypeParam, Token![,]>::parse_terminated)?;
    Ok(params.into_iter().collect())
}

//! `#[derive(Vantrel)]`: implements `vantrel::Vantrel<'vantrel>` for a
//! struct, enum or union, building its value from a byte source field by
//! field, with a per-thread guard against unbounded recursion.
//!
//! The derive's entry, the output item and the generics of its
//! implementation are here; the attributes are read in `container_attributes`
//! and `field_attributes`, the methods written in `methods`.

extern crate proc_macro;

mod container_attributes;
mod field_attributes;
mod methods;

use proc_macro2::{Ident, Span, TokenStream};
use quote::{format_ident, quote};
use syn::ext::IdentExt;
use syn::{parse_quote, DeriveInput, Error, GenericParam, Generics, Lifetime, LifetimeDef, Result};

use container_attributes::ContainerAttributes;

/// The helper attribute's name, as the user writes it: `#[vantrel(...)]`.
pub(crate) const VANTREL_ATTRIBUTE_NAME: &str = "vantrel";
/// The lifetime of the byte source, added to the implementation's generics.
const VANTREL_LIFETIME_NAME: &str = "'vantrel";

#[proc_macro_derive(Vantrel, attributes(vantrel))]
pub fn derive_vantrel(tokens: proc_macro::TokenStream) -> proc_macro::TokenStream {
    let input = syn::parse_macro_input!(tokens as DeriveInput);
    expand_derive_vantrel(input)
        .unwrap_or_else(Error::into_compile_error)
        .into()
}

fn expand_derive_vantrel(input: DeriveInput) -> Result<TokenStream> {
    // The order of the steps is the order in which errors win.
    let container = ContainerAttributes::from_derive_input(&input)?;
    let (lifetime_without_bounds, lifetime_with_bounds) = build_vantrel_lifetime(&input.generics);
    let recursive_count = recursive_count_ident(&input.ident);
    let construction =
        methods::gen_vantrel_method(&input, &lifetime_without_bounds, &recursive_count)?;
    let size_hint = methods::gen_size_hint_method(&input)?;

    let name = input.ident;
    let mut generics = apply_trait_bounds(input.generics, &lifetime_without_bounds, container)?;
    let (_, ty_generics, where_clause) = generics.split_for_impl();
    let (ty_generics, where_clause) = (quote!(#ty_generics), quote!(#where_clause));
    // `'vantrel` joins the implementation's parameters, not the type's; the
    // parameters print lifetimes first, so it lands after the type's own.
    generics
        .params
        .push(GenericParam::Lifetime(lifetime_with_bounds));
    let (impl_generics, _, _) = generics.split_for_impl();

    Ok(quote! {
        const _: () = {
            std::thread_local! {
                #[allow(non_upper_case_globals)]
                static #recursive_count: std::cell::Cell<u32> = std::cell::Cell::new(0);
            }

            #[automatically_derived]
            impl #impl_generics vantrel::Vantrel<#lifetime_without_bounds> for #name #ty_generics #where_clause {
                #construction
                #size_hint
            }
        };
    })
}

/// `RECURSIVE_COUNT_` and the type's name, without the `r#` of a raw name.
/// An emoji, which the compiler refuses in the type's name only after the
/// derive has run, is written as its code point (`A🦀` gives
/// `RECURSIVE_COUNT_Au1f980`): no identifier may hold it.
fn recursive_count_ident(name: &Ident) -> Ident {
    let name: String = name
        .unraw()
        .to_string()
        .chars()
        .map(|c| {
            if unicode_ident::is_xid_continue(c) {
                c.to_string()
            } else {
                format!("u{:x}", c as u32)
            }
        })
        .collect();
    format_ident!("RECURSIVE_COUNT_{}", name, span = Span::call_site())
}

/// `'vantrel`, and `'vantrel` outliving each of the type's lifetimes, so that
/// a value built from the bytes may hold references of those lifetimes.
fn build_vantrel_lifetime(generics: &Generics) -> (Lifetime, LifetimeDef) {
    let lifetime = Lifetime::new(VANTREL_LIFETIME_NAME, Span::call_site());
    let mut with_bounds = LifetimeDef::new(lifetime.clone());
    with_bounds
        .bounds
        .extend(generics.lifetimes().map(|param| param.lifetime.clone()));
    (lifetime, with_bounds)
}

/// The type parameters' bounds: the default bound on each, or, when the type
/// has `#[vantrel(bound = "...")]`, the parameters written there in place of
/// the type's own, by name.
fn apply_trait_bounds(
    mut generics: Generics,
    lifetime: &Lifetime,
    container: ContainerAttributes,
) -> Result<Generics> {
    let bound_lists = match container.bounds {
        Some(bound_lists) => bound_lists,
        None => return Ok(add_trait_bounds(generics, lifetime)),
    };
    let supplied = bound_lists.iter().map(Vec::len).sum::<usize>();
    let mut user_params: Vec<_> = bound_lists.into_iter().flatten().map(Some).collect();

    // The first user parameter of the same name replaces the whole
    // parameter; a parameter that none names is left without bounds.
    let mut applied = 0;
    for param in generics.type_params_mut() {
        let found = user_params
            .iter_mut()
            .find(|user| matches!(user, Some(user) if user.ident == param.ident))
            .and_then(Option::take);
        match found {
            Some(user) => {
                *param = user;
                applied += 1;
            }
            None => {
                param.colon_token = None;
                param.bounds.clear();
                param.eq_token = None;
                param.default = None;
            }
        }
    }
    if applied != supplied {
        return Err(Error::new(
            Span::call_site(),
            format!(
                "invalid `{}` attribute. too many bounds, only {} out of {} are applicable",
                VANTREL_ATTRIBUTE_NAME, applied, supplied,
            ),
        ));
    }
    Ok(generics)
}

/// `vantrel::Vantrel<'vantrel>` after the bounds of every type parameter.
fn add_trait_bounds(mut generics: Generics, lifetime: &Lifetime) -> Generics {
    for param in generics.type_params_mut() {
        param.bounds.push(parse_quote!(vantrel::Vantrel<#lifetime>));
    }
    generics
}

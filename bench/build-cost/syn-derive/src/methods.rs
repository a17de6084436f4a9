//! The implementation's methods: `vantrel` and `vantrel_take_rest`, each
//! behind the recursion guard, and `size_hint`.

use proc_macro2::{Ident, TokenStream};
use quote::quote;
use syn::punctuated::Punctuated;
use syn::{Data, DataEnum, DeriveInput, Error, Field, Fields, Lifetime, Result, Token};

use crate::field_attributes::{determine_field_constructor, FieldConstructor};

/// The fields of a struct, a variant or a union, as they follow its path in
/// a value expression.
#[derive(Clone, Copy)]
enum Shape<'a> {
    Named(&'a Punctuated<Field, Token![,]>),
    Unnamed(&'a Punctuated<Field, Token![,]>),
    Unit,
}

impl<'a> From<&'a Fields> for Shape<'a> {
    fn from(fields: &'a Fields) -> Self {
        match fields {
            Fields::Named(fields) => Shape::Named(&fields.named),
            Fields::Unnamed(fields) => Shape::Unnamed(&fields.unnamed),
            Fields::Unit => Shape::Unit,
        }
    }
}

// --- Recursion guard -------------------------------------------------------

/// The block of a construction method around `body`. A construction that
/// starts on an empty byte source while another one of the same type that
/// did so is still running on this thread is refused. The body runs in a
/// closure, so that its `?` and `return` still pass through the closing step.
fn with_recursive_count_guard(recursive_count: &Ident, body: TokenStream) -> TokenStream {
    quote! {
        let guard_against_recursion = u.is_empty();
        if guard_against_recursion {
            #recursive_count.with(|count| {
                if count.get() > 0 {
                    return Err(vantrel::Error::NotEnoughData);
                }
                count.set(count.get() + 1);
                Ok(())
            })?;
        }

        let result = (|| { #body })();

        if guard_against_recursion {
            #recursive_count.with(|count| {
                count.set(count.get() - 1);
            });
        }

        result
    }
}

// --- Construction methods --------------------------------------------------

pub(crate) fn gen_vantrel_method(
    input: &DeriveInput,
    lifetime: &Lifetime,
    recursive_count: &Ident,
) -> Result<TokenStream> {
    let name = &input.ident;
    match &input.data {
        Data::Struct(data) => {
            vantrel_structlike((&data.fields).into(), name, lifetime, recursive_count)
        }
        Data::Enum(data) => vantrel_enum(data, name, lifetime, recursive_count),
        // A union value sets exactly one field, so only a one-field union can
        // be built field by field.
        Data::Union(data) if data.fields.named.len() > 1 => Err(Error::new_spanned(
            &data.fields,
            "`Vantrel` cannot be derived for a union with more than one field",
        )),
        Data::Union(data) => vantrel_structlike(
            Shape::Named(&data.fields.named),
            name,
            lifetime,
            recursive_count,
        ),
    }
}

fn method_pair(
    lifetime: &Lifetime,
    vantrel_block: TokenStream,
    take_rest_block: TokenStream,
) -> TokenStream {
    quote! {
        fn vantrel(u: &mut vantrel::Unstructured<#lifetime>) -> vantrel::Result<Self> {
            #vantrel_block
        }

        fn vantrel_take_rest(mut u: vantrel::Unstructured<#lifetime>) -> vantrel::Result<Self> {
            #take_rest_block
        }
    }
}

fn vantrel_structlike(
    shape: Shape,
    name: &Ident,
    lifetime: &Lifetime,
    recursive_count: &Ident,
) -> Result<TokenStream> {
    let fields = construct(shape, gen_constructor_for_field)?;
    let body = with_recursive_count_guard(recursive_count, quote!(Ok(#name #fields)));
    let take_rest_fields = construct_take_rest(shape)?;
    let take_rest_body =
        with_recursive_count_guard(recursive_count, quote!(Ok(#name #take_rest_fields)));
    Ok(method_pair(lifetime, body, take_rest_body))
}

fn vantrel_enum(
    data: &DataEnum,
    name: &Ident,
    lifetime: &Lifetime,
    recursive_count: &Ident,
) -> Result<TokenStream> {
    let enum_arms = |field_list: fn(Shape) -> Result<TokenStream>| {
        data.variants
            .iter()
            .enumerate()
            .map(|(index, variant)| {
                let index = index as u64;
                let variant_name = &variant.ident;
                let fields = field_list((&variant.fields).into())?;
                Ok(quote!(#index => #name::#variant_name #fields,))
            })
            .collect::<Result<Vec<_>>>()
    };
    let arms = enum_arms(|shape| construct(shape, gen_constructor_for_field))?;
    let take_rest_arms = enum_arms(construct_take_rest)?;

    let (body, take_rest_body) = if data.variants.is_empty() {
        // No variant, no value: after reading the `u32` that would pick a
        // variant, the construction fails.
        (
            quote!(<u32 as vantrel::Vantrel>::vantrel(u)?; Err(vantrel::Error::EmptyChoice)),
            quote!(<u32 as vantrel::Vantrel>::vantrel(&mut u)?; Err(vantrel::Error::EmptyChoice)),
        )
    } else {
        // The variant is floor(x * count / 2^32) for one `u32` x: every
        // variant gets a contiguous run of values, without remainder or retry.
        let count = data.variants.len() as u64;
        (
            quote! {
                Ok(match (u64::from(<u32 as vantrel::Vantrel>::vantrel(u)?) * #count) >> 32 {
                    #(#arms)*
                    _ => unreachable!()
                })
            },
            quote! {
                Ok(match (u64::from(<u32 as vantrel::Vantrel>::vantrel(&mut u)?) * #count) >> 32 {
                    #(#take_rest_arms)*
                    _ => unreachable!()
                })
            },
        )
    };
    Ok(method_pair(
        lifetime,
        with_recursive_count_guard(recursive_count, body),
        with_recursive_count_guard(recursive_count, take_rest_body),
    ))
}

// --- Field value construction ----------------------------------------------

/// What follows a type's or variant's path: `{ a: V0, b: V1, }`, `(V0, V1)`
/// or nothing, with the value of each field from `constructor`, in
/// declaration order.
fn construct(
    shape: Shape,
    mut constructor: impl FnMut(usize, &Field) -> Result<TokenStream>,
) -> Result<TokenStream> {
    match shape {
        Shape::Named(fields) => {
            let entries = fields
                .iter()
                .enumerate()
                .map(|(position, field)| {
                    let name = &field.ident;
                    let value = constructor(position, field)?;
                    Ok(quote!(#name: #value,))
                })
                .collect::<Result<Vec<_>>>()?;
            Ok(quote!({ #(#entries)* }))
        }
        Shape::Unnamed(fields) => {
            let values = fields
                .iter()
                .enumerate()
                .map(|(position, field)| constructor(position, field))
                .collect::<Result<Vec<_>>>()?;
            Ok(quote!((#(#values),*)))
        }
        Shape::Unit => Ok(TokenStream::new()),
    }
}

/// A field's value in `vantrel`, where `u` is `&mut Unstructured`.
fn gen_constructor_for_field(position: usize, field: &Field) -> Result<TokenStream> {
    Ok(match determine_field_constructor(field, position)? {
        FieldConstructor::Generate => quote!(vantrel::Vantrel::vantrel(u)?),
        FieldConstructor::Default => quote!(Default::default()),
        FieldConstructor::With(function) => quote!((#function)(u)?),
        FieldConstructor::Value(value) => value,
    })
}

/// The fields in `vantrel_take_rest`, where `u` is the byte source itself:
/// only a last field that builds itself from the bytes takes the rest.
fn construct_take_rest(shape: Shape) -> Result<TokenStream> {
    let count = match shape {
        Shape::Named(fields) | Shape::Unnamed(fields) => fields.len(),
        Shape::Unit => 0,
    };
    construct(shape, |position, field| {
        Ok(match determine_field_constructor(field, position)? {
            FieldConstructor::Generate if position + 1 == count => {
                quote!(vantrel::Vantrel::vantrel_take_rest(u)?)
            }
            FieldConstructor::Generate => quote!(vantrel::Vantrel::vantrel(&mut u)?),
            FieldConstructor::Default => quote!(Default::default()),
            FieldConstructor::With(function) => quote!((#function)(&mut u)?),
            FieldConstructor::Value(value) => value,
        })
    })
}

// --- Size hint -------------------------------------------------------------

pub(crate) fn gen_size_hint_method(input: &DeriveInput) -> Result<TokenStream> {
    let body = match &input.data {
        Data::Struct(data) => {
            let hint = gen_hint_for_fields(&data.fields)?;
            quote!(vantrel::size_hint::recursion_guard(depth, |depth| #hint))
        }
        Data::Union(data) => {
            let hint = gen_hint_for_fields(&data.fields.named)?;
            quote!(vantrel::size_hint::recursion_guard(depth, |depth| #hint))
        }
        Data::Enum(data) => {
            let variants = data
                .variants
                .iter()
                .map(|variant| gen_hint_for_fields(&variant.fields))
                .collect::<Result<Vec<_>>>()?;
            // The `u32` that picks the variant comes before its fields.
            quote! {
                vantrel::size_hint::and(
                    <u32 as vantrel::Vantrel>::size_hint(depth),
                    vantrel::size_hint::recursion_guard(depth, |depth| {
                        vantrel::size_hint::or_all(&[ #(#variants),* ])
                    }),
                )
            }
        }
    };
    Ok(quote! {
        #[inline]
        fn size_hint(depth: usize) -> (usize, Option<usize>) {
            #body
        }
    })
}

fn gen_hint_for_fields<'a>(fields: impl IntoIterator<Item = &'a Field>) -> Result<TokenStream> {
    let hints = fields
        .into_iter()
        .enumerate()
        .map(|(position, field)| gen_hint_for_field(field, position))
        .collect::<Result<Vec<_>>>()?;
    Ok(quote!(vantrel::size_hint::and_all(&[ #(#hints),* ])))
}

fn gen_hint_for_field(field: &Field, position: usize) -> Result<TokenStream> {
    let ty = &field.ty;
    Ok(match determine_field_constructor(field, position)? {
        FieldConstructor::Generate => quote!(<#ty as vantrel::Vantrel>::size_hint(depth)),
        FieldConstructor::Default | FieldConstructor::Value(_) => quote!((0, Some(0))),
        // The function is not known here: the in-memory size of the type is
        // the lower bound, and there is no upper bound.
        FieldConstructor::With(_) => quote!((::core::mem::size_of::<#ty>(), None)),
    })
}

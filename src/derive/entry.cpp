#include "derive/entry.hpp"

#include <utility>

#include "derive/bounds.hpp"
#include "derive/construct.hpp"
#include "derive/container_attributes.hpp"
#include "derive/names.hpp"
#include "derive/size_hint.hpp"
#include "tokens/compile_error.hpp"
#include "tokens/quote.hpp"

namespace vantrel {

using syntax::GenericParam;
using syntax::Generics;
using tokens::Diagnostic;
using tokens::Ident;
using tokens::Result;
using tokens::Template;
using tokens::TokenStream;

TokenStream derive_vantrel(const TokenStream& input) {
  Result<syntax::InputItem> item = syntax::parse_input_item(input);
  if (!item) return tokens::to_compile_error(item.error());
  Result<TokenStream> output = expand_derive_vantrel(std::move(item).value(), tokens::nesting_depth(input));
  if (!output) return tokens::to_compile_error(output.error());
  return std::move(output).value();
}

namespace {

// The first group of `stream` with more than `room` groups around it; null
// when the stream nests no deeper.
const tokens::Group* group_beyond(const TokenStream& stream, std::size_t room) {
  for (const tokens::TokenTree& tree : stream) {
    const tokens::Group* group = tree.group();
    if (group == nullptr) continue;
    if (room == 0) return group;
    if (const tokens::Group* deeper = group_beyond(group->stream(), room - 1)) return deeper;
  }
  return nullptr;
}

}  // namespace

Result<TokenStream> expand_derive_vantrel(syntax::InputItem input, std::size_t input_nesting) {
  // The order of the steps is the order in which errors win.
  VANTREL_TRY(ContainerAttributes container, ContainerAttributes::from_derive_input(input));
  VantrelLifetimes lifetimes = build_vantrel_lifetime(input.generics);
  Ident counter = recursive_count_ident(input.name);
  VANTREL_CHECK(check_union_is_buildable(input));
  VANTREL_TRY(ItemConstructors constructors, determine_item_constructors(input));
  TokenStream construction = gen_vantrel_method(input, constructors, lifetimes.bare, counter);
  TokenStream size_hint = gen_size_hint_method(input, constructors);
  VANTREL_TRY(Generics generics, apply_trait_bounds(std::move(input.generics), lifetimes.bare, container));

  // `'vantrel` joins the implementation's parameters, not the type's.
  Generics header = generics;
  header.params.push(GenericParam{std::move(lifetimes.bounded)});

  // The implementation's block: the construction methods, then `size_hint`.
  TokenStream methods = std::move(construction);
  methods.append(std::move(size_hint));

  static const Template kItem(R"(
    const _: () = {
        std::thread_local! {
            #[allow(non_upper_case_globals)]
            static #counter: std::cell::Cell<u32> = std::cell::Cell::new(0);
        }
        #[automatically_derived]
        impl #impl_generics vantrel::Vantrel< #lifetime > for #name #ty_generics #where_clause #methods
    };
  )");
  TokenStream item = kItem.expand({
      {"counter", counter},
      {"impl_generics", syntax::impl_generics_tokens(header)},
      {"lifetime", syntax::to_tokens(lifetimes.bare)},
      {"name", input.name},
      {"ty_generics", syntax::type_generics_tokens(generics)},
      {"where_clause", syntax::where_clause_tokens(generics)},
      {"methods", tokens::Group(tokens::Delimiter::Brace, std::move(methods))},
  });
  // The implementation wraps the type's tokens in a few groups of its own;
  // it must stay within the nesting that the lexer reads, so that printed
  // output can be read back.
  const bool may_be_too_deep = input_nesting + kImplementationNesting > tokens::kMaxGroupDepth;
  if (const tokens::Group* deep = may_be_too_deep ? group_beyond(item, tokens::kMaxGroupDepth) : nullptr) {
    return Diagnostic::at(deep->span, tokens::Message::concat({"the type nests too deeply for `Vantrel`: its "
                                                               "implementation would nest delimiters deeper than ",
                                                               tokens::decimal(tokens::kMaxGroupDepth).view(),
                                                               " levels"}));
  }
  return item;
}

}  // namespace vantrel

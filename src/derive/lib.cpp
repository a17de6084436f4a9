#include "derive/lib.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "derive/construct.hpp"
#include "derive/container_attributes.hpp"
#include "derive/size_hint.hpp"
#include "syntax/item.hpp"
#include "tokens/compile_error.hpp"
#include "tokens/list.hpp"
#include "tokens/lexer.hpp"
#include "tokens/quote.hpp"
#include "tokens/unicode_xid.hpp"
#include "tokens/utf8.hpp"

namespace vantrel {

using syntax::GenericParam;
using syntax::Generics;
using syntax::LifetimeParam;
using syntax::TypeParam;
using tokens::Diagnostic;
using tokens::Ident;
using tokens::Result;
using tokens::Span;
using tokens::Template;
using tokens::TokenStream;

// --- The entry -------------------------------------------------------------

TokenStream derive_vantrel(const TokenStream& input) {
  Result<syntax::InputItem> item = syntax::parse_input_item(input);
  if (!item) return tokens::to_compile_error(item.error());
  Result<TokenStream> output = expand_derive_vantrel(std::move(item).value(), tokens::nesting_depth(input));
  if (!output) return tokens::to_compile_error(output.error());
  return std::move(output).value();
}

// --- The output item -------------------------------------------------------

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

Ident recursive_count_ident(const Ident& type_name) {
  tokens::TextBuffer text;
  text.append("RECURSIVE_COUNT_");
  // An emoji, which the compiler refuses in the type's name after parsing,
  // is written as its code point (`A🦀` gives `RECURSIVE_COUNT_Au1f980`), so
  // that the output repeats no error of the input's.
  const std::string_view name = type_name.name();
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    const std::size_t decoded = tokens::utf8::decode(name, i, c);
    const std::size_t length = decoded == 0 ? 1 : decoded;
    if (c >= 0x80 && tokens::is_emoji(c)) {
      static constexpr char kHex[] = "0123456789abcdef";
      char digits[8];
      std::size_t count = 0;
      for (char32_t v = c; v != 0; v >>= 4) digits[sizeof digits - ++count] = kHex[v & 0xF];
      text.push_back('u');
      text.append(std::string_view(digits + sizeof digits - count, count));
    } else {
      text.append(name.substr(i, length));
    }
    i += length;
  }
  return tokens::make_ident(text.view());
}

// --- Lifetime and trait bounds ---------------------------------------------

VantrelLifetimes build_vantrel_lifetime(const Generics& generics) {
  LifetimeParam bare;
  bare.lifetime = syntax::Lifetime::make(VANTREL_LIFETIME_NAME);

  // `'vantrel` outlives each of the type's lifetimes, so that a value
  // borrowing from the bytes may hold references of those lifetimes.
  LifetimeParam bounded = bare;
  for (const auto& pair : generics.params.pairs) {
    if (const auto* param = pair.value.get_if<LifetimeParam>()) {
      bounded.bounds.push(param->lifetime);
    }
  }
  if (!bounded.bounds.empty()) bounded.colon = tokens::make_punct(':');
  return VantrelLifetimes{std::move(bare), std::move(bounded)};
}

namespace {

// One type parameter of the user's bound lists, under the name it has.
struct UserBound {
  std::string_view name;
  std::size_t order;  // among all the lists' parameters
  const TypeParam* param;
};

int by_name_then_order(const void* a, const void* b) {
  const auto* x = static_cast<const UserBound*>(a);
  const auto* y = static_cast<const UserBound*>(b);
  if (int c = x->name.compare(y->name); c != 0) return c;
  return x->order < y->order ? -1 : x->order > y->order ? 1 : 0;
}

// The user's bound lists' parameters sorted by name, so that one search per
// parameter of the type keeps long lists within n log n.
tokens::List<UserBound> user_bounds_by_name(const ContainerAttributes& attributes) {
  tokens::List<UserBound> bounds;
  for (const ContainerAttributes::BoundList& list : *attributes.bounds) {
    for (const auto& pair : list.pairs) {
      bounds.push_back(UserBound{pair.value.name.text.view(), bounds.size(), &pair.value});
    }
  }
  // An empty list has no storage, and qsort must not be given a null array.
  if (bounds.size() > 1) std::qsort(bounds.data(), bounds.size(), sizeof(UserBound), by_name_then_order);
  return bounds;
}

// The first entry that names `name`, or null.
const TypeParam* find_user_bound(const tokens::List<UserBound>& bounds, std::string_view name) {
  std::size_t low = 0;
  std::size_t high = bounds.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (bounds[middle].name < name) low = middle + 1;
    else high = middle;
  }
  return low < bounds.size() && bounds[low].name == name ? bounds[low].param : nullptr;
}

}  // namespace

Result<Generics> apply_trait_bounds(Generics generics, LifetimeParam lifetime,
                                    const ContainerAttributes& attributes) {
  if (!attributes.bounds) return add_trait_bounds(std::move(generics), lifetime);

  // The user's bounds replace the whole parameter they name; a parameter
  // they do not name is left without bounds.
  const tokens::List<UserBound> user_bounds = user_bounds_by_name(attributes);
  std::size_t applied = 0;
  for (auto& pair : generics.params.pairs) {
    auto* param = pair.value.get_if<TypeParam>();
    if (param == nullptr) continue;
    if (const TypeParam* user = find_user_bound(user_bounds, param->name.text.view())) {
      *param = *user;
      ++applied;
    } else {
      param->colon.reset();
      param->bounds.clear();
      param->eq.reset();
      param->default_type.reset();
    }
  }

  std::size_t supplied = 0;
  for (const ContainerAttributes::BoundList& list : *attributes.bounds) supplied += list.size();
  if (applied != supplied) {
    return Diagnostic::at(Span::call_site(),
                          tokens::Message::concat({"invalid `", VANTREL_ATTRIBUTE_NAME, "` attribute. too many bounds, only ",
                                                   tokens::decimal(applied).view(), " out of ",
                                                   tokens::decimal(supplied).view(), " are applicable"}));
  }
  return generics;
}

Generics add_trait_bounds(Generics generics, const LifetimeParam& lifetime) {
  static const Template kBound("vantrel::Vantrel< #lifetime >");
  const TokenStream lifetime_tokens = syntax::to_tokens(lifetime);
  for (auto& pair : generics.params.pairs) {
    auto* param = pair.value.get_if<TypeParam>();
    if (param == nullptr) continue;
    // The `:` or `+` written before the new bound is followed by a name now,
    // so it no longer joins the next punctuation.
    if (!param->colon) param->colon = tokens::make_punct(':');
    if (param->bounds.empty()) param->colon->spacing = tokens::Spacing::Alone;
    if (param->bounds.trailing()) param->bounds.pairs.back().punct->spacing = tokens::Spacing::Alone;
    param->bounds.push(syntax::TypeParamBound{kBound.expand({{"lifetime", lifetime_tokens}})});
  }
  return generics;
}

}  // namespace vantrel

#include "derive/bounds.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "derive/container_attributes.hpp"
#include "derive/names.hpp"
#include "tokens/list.hpp"
#include "tokens/quote.hpp"

namespace vantrel {

using syntax::Generics;
using syntax::LifetimeParam;
using syntax::TypeParam;
using tokens::Diagnostic;
using tokens::Result;
using tokens::Span;
using tokens::Template;
using tokens::TokenStream;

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
    return Diagnostic::at(Span::call_site(), invalid_attribute({"too many bounds, only ", tokens::decimal(applied).view(),
                                                                " out of ", tokens::decimal(supplied).view(),
                                                                " are applicable"}));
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

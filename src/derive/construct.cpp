#include "derive/construct.hpp"

#include <utility>

#include "derive/field_attributes.hpp"
#include "tokens/quote.hpp"

namespace vantrel {

using syntax::DataEnum;
using syntax::DataStruct;
using syntax::DataUnion;
using syntax::Field;
using syntax::Fields;
using syntax::FieldsKind;
using syntax::InputItem;
using syntax::LifetimeParam;
using tokens::Delimiter;
using tokens::Diagnostic;
using tokens::Group;
using tokens::Ident;
using tokens::Result;
using tokens::Template;
using tokens::TokenStream;

namespace {

// One group holding `content`, at the call site.
TokenStream in_group(Delimiter delimiter, TokenStream content) {
  TokenStream out;
  out.push(Group(delimiter, std::move(content)));
  return out;
}

}  // namespace

// --- Recursion guard -------------------------------------------------------

TokenStream with_recursive_count_guard(const Ident& counter, TokenStream body) {
  // The counter is touched only when the construction starts on an empty
  // byte source; the body runs in a closure (`#body` is its block) so that
  // its `?` and `return` still pass through the closing step.
  static const Template kGuard(R"(
    let guard_against_recursion = u.is_empty();
    if guard_against_recursion {
        #counter.with(|count| {
            if count.get() > 0 {
                return Err(vantrel::Error::NotEnoughData);
            }
            count.set(count.get() + 1);
            Ok(())
        })? ;
    }
    let result = (|| #body)();
    if guard_against_recursion {
        #counter.with(|count| {
            count.set(count.get() - 1);
        });
    }
    result
  )");
  return kGuard.expand({{"counter", counter}, {"body", Group(Delimiter::Brace, std::move(body))}});
}

// --- Construction methods --------------------------------------------------

namespace {

TokenStream method_pair(const LifetimeParam& lifetime, TokenStream vantrel_block,
                        TokenStream take_rest_block) {
  // Each `#..._block` is the braced block of its method.
  static const Template kMethods(R"(
    fn vantrel(u: &mut vantrel::Unstructured< #lifetime >) -> vantrel::Result<Self> #vantrel_block
    fn vantrel_take_rest(mut u: vantrel::Unstructured< #lifetime >) -> vantrel::Result<Self> #take_rest_block
  )");
  return kMethods.expand({{"lifetime", syntax::to_tokens(lifetime)},
                          {"vantrel_block", Group(Delimiter::Brace, std::move(vantrel_block))},
                          {"take_rest_block", Group(Delimiter::Brace, std::move(take_rest_block))}});
}

// What follows a type or variant path in `vantrel`: each field built from
// `u`, which is `&mut`.
Result<TokenStream> construct_in_vantrel(const Fields& fields) {
  return construct(fields, [](std::size_t position, const Field& field) {
    return gen_constructor_for_field(field, position);
  });
}

// The match arms `0u64 => E::A(...),` of one flavour, in declaration order;
// `field_list` builds what follows a variant's path.
Result<TokenStream> enum_arms(const DataEnum& data, const Ident& name,
                              Result<TokenStream> (*field_list)(const Fields&)) {
  static const Template kArm("#index => #name:: #variant #fields,");
  TokenStream arms;
  std::uint64_t index = 0;
  for (const auto& pair : data.variants.pairs) {
    VANTREL_TRY(TokenStream fields, field_list(pair.value.fields));
    arms.append(kArm.expand({{"index", tokens::make_u64_suffixed(index)},
                             {"name", name},
                             {"variant", pair.value.name},
                             {"fields", std::move(fields)}}));
    ++index;
  }
  return arms;
}

Result<TokenStream> vantrel_enum(const DataEnum& data, const Ident& name, LifetimeParam lifetime,
                                 const Ident& counter) {
  VANTREL_TRY(TokenStream arms, enum_arms(data, name, construct_in_vantrel));
  VANTREL_TRY(TokenStream take_rest_arms, enum_arms(data, name, construct_take_rest));

  // An enum without variants has no value to build: after reading the
  // `u32` that would pick a variant, the construction fails.
  if (data.variants.empty()) {
    static const Template kEmpty(
        "<u32 as vantrel::Vantrel> ::vantrel(u)? ; Err(vantrel::Error::EmptyChoice)");
    static const Template kEmptyTakeRest(
        "<u32 as vantrel::Vantrel> ::vantrel(&mut u)? ; Err(vantrel::Error::EmptyChoice)");
    return method_pair(lifetime, with_recursive_count_guard(counter, kEmpty.expand({})),
                       with_recursive_count_guard(counter, kEmptyTakeRest.expand({})));
  }

  // The variant is floor(x * count / 2^32) for one `u32` x: every variant
  // gets a contiguous run of values, without remainder or retry.
  static const Template kBody(R"(
    Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(u)?) * #count) >> 32 {
        #arms
        _ => unreachable!()
    })
  )");
  static const Template kTakeRestBody(R"(
    Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(&mut u)?) * #count) >> 32 {
        #arms
        _ => unreachable!()
    })
  )");
  const auto count = tokens::make_u64_suffixed(data.variants.size());
  TokenStream body = kBody.expand({{"count", count}, {"arms", std::move(arms)}});
  TokenStream take_rest_body = kTakeRestBody.expand({{"count", count}, {"arms", std::move(take_rest_arms)}});
  return method_pair(lifetime, with_recursive_count_guard(counter, std::move(body)),
                     with_recursive_count_guard(counter, std::move(take_rest_body)));
}

// The union's fields as the named fields of a struct. A union value
// initialises exactly one field, so only a one-field union can be built
// field by field.
Result<TokenStream> vantrel_union(const DataUnion& data, const Ident& name, LifetimeParam lifetime,
                                  const Ident& counter) {
  if (data.fields.size() > 1) {
    TokenStream field_list;
    if (data.fields.group) field_list.push(*data.fields.group);
    return Diagnostic::spanned(field_list, "`Vantrel` cannot be derived for a union with more than one field");
  }
  Fields named = data.fields;
  named.kind = FieldsKind::Named;
  return vantrel_structlike(named, name, std::move(lifetime), counter);
}

}  // namespace

Result<TokenStream> gen_vantrel_method(const InputItem& input, LifetimeParam lifetime, const Ident& counter) {
  if (const auto* data = input.data.get_if<DataStruct>()) {
    return vantrel_structlike(data->fields, input.name, std::move(lifetime), counter);
  }
  if (const auto* data = input.data.get_if<DataEnum>()) {
    return vantrel_enum(*data, input.name, std::move(lifetime), counter);
  }
  return vantrel_union(input.data.get<DataUnion>(), input.name, std::move(lifetime), counter);
}

Result<TokenStream> vantrel_structlike(const Fields& fields, const Ident& name, LifetimeParam lifetime,
                                       const Ident& counter) {
  static const Template kBody("Ok(#name #fields)");
  VANTREL_TRY(TokenStream field_list, construct_in_vantrel(fields));
  TokenStream body = kBody.expand({{"name", name}, {"fields", std::move(field_list)}});
  TokenStream block = with_recursive_count_guard(counter, std::move(body));

  VANTREL_TRY(TokenStream take_rest_list, construct_take_rest(fields));
  TokenStream take_rest_body = kBody.expand({{"name", name}, {"fields", std::move(take_rest_list)}});
  TokenStream take_rest_block = with_recursive_count_guard(counter, std::move(take_rest_body));

  return method_pair(lifetime, std::move(block), std::move(take_rest_block));
}

// --- Field value construction ----------------------------------------------

Result<TokenStream> construct(const Fields& fields, const PerFieldConstructor& constructor) {
  if (fields.kind == FieldsKind::Unit) return TokenStream{};
  // The values first, so that the list is built at its full size at once.
  tokens::List<TokenStream> values;
  values.reserve(fields.size());
  std::size_t size = 0;
  for (const auto& pair : fields.fields.pairs) {
    VANTREL_TRY(TokenStream value, constructor(values.size(), pair.value));
    size += value.size() + 3;
    values.push_back(std::move(value));
  }
  TokenStream entries;
  entries.reserve(size);
  if (fields.kind == FieldsKind::Named) {
    // `{ a: V0, b: V1, }`: every entry ends in a comma.
    std::size_t position = 0;
    for (const auto& pair : fields.fields.pairs) {
      entries.push(*pair.value.name);
      entries.push(tokens::make_punct(':'));
      entries.append(std::move(values[position++]));
      entries.push(tokens::make_punct(','));
    }
    return in_group(Delimiter::Brace, std::move(entries));
  }
  // `(V0, V1)`: commas between the entries only.
  for (std::size_t position = 0; position < values.size(); ++position) {
    if (position > 0) entries.push(tokens::make_punct(','));
    entries.append(std::move(values[position]));
  }
  return in_group(Delimiter::Parenthesis, std::move(entries));
}

Result<TokenStream> construct_take_rest(const Fields& fields) {
  // Only a last field that builds itself from the bytes takes the rest.
  const std::size_t count = fields.size();
  return construct(fields, [count](std::size_t position, const Field& field) -> Result<TokenStream> {
    static const Template kTakeRest("vantrel::Vantrel::vantrel_take_rest(u)?");
    static const Template kGenerate("vantrel::Vantrel::vantrel(&mut u)?");
    static const Template kDefault("Default::default()");
    static const Template kWith("( #payload )(&mut u)?");
    VANTREL_TRY(FieldConstructor constructor, determine_field_constructor(field, position));
    switch (constructor.kind) {
      case FieldConstructor::Kind::Generate:
        return position + 1 == count ? kTakeRest.expand({}) : kGenerate.expand({});
      case FieldConstructor::Kind::Default: return kDefault.expand({});
      case FieldConstructor::Kind::With: return kWith.expand({{"payload", constructor.payload}});
      case FieldConstructor::Kind::Value: break;
    }
    return std::move(constructor.payload);
  });
}

Result<TokenStream> gen_constructor_for_field(const Field& field, std::size_t position) {
  static const Template kGenerate("vantrel::Vantrel::vantrel(u)?");
  static const Template kDefault("Default::default()");
  static const Template kWith("( #payload )(u)?");
  VANTREL_TRY(FieldConstructor constructor, determine_field_constructor(field, position));
  switch (constructor.kind) {
    case FieldConstructor::Kind::Generate: return kGenerate.expand({});
    case FieldConstructor::Kind::Default: return kDefault.expand({});
    case FieldConstructor::Kind::With: return kWith.expand({{"payload", constructor.payload}});
    case FieldConstructor::Kind::Value: break;
  }
  return std::move(constructor.payload);
}

// --- Size hint -------------------------------------------------------------

Result<TokenStream> gen_size_hint_method(const InputItem& input) {
  static const Template kStructLike(R"(
    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        vantrel::size_hint::recursion_guard(depth, |depth| #hint)
    }
  )");
  // The `u32` that picks the variant comes before the variant's fields;
  // `#variants` is the bracketed list of the variants' hints.
  static const Template kEnum(R"(
    #[inline]
    fn size_hint(depth: usize) -> (usize, Option<usize>) {
        vantrel::size_hint::and(
            <u32 as vantrel::Vantrel> ::size_hint(depth),
            vantrel::size_hint::recursion_guard(depth, |depth| {
                vantrel::size_hint::or_all(& #variants)
            }),
        )
    }
  )");
  if (const auto* data = input.data.get_if<DataStruct>()) {
    VANTREL_TRY(TokenStream hint, gen_hint_for_fields(data->fields));
    return kStructLike.expand({{"hint", std::move(hint)}});
  }
  if (const auto* data = input.data.get_if<DataUnion>()) {
    Fields named = data->fields;
    named.kind = FieldsKind::Named;
    VANTREL_TRY(TokenStream hint, gen_hint_for_fields(named));
    return kStructLike.expand({{"hint", std::move(hint)}});
  }
  TokenStream variants;
  for (const auto& pair : input.data.get<DataEnum>().variants.pairs) {
    VANTREL_TRY(TokenStream hint, gen_hint_for_fields(pair.value.fields));
    if (!variants.empty()) variants.push(tokens::make_punct(','));
    variants.append(std::move(hint));
  }
  return kEnum.expand({{"variants", Group(Delimiter::Bracket, std::move(variants))}});
}

namespace {

// Appends the hint of one field (what `gen_hint_for_field` returns) to `out`.
tokens::Status append_hint_for_field(TokenStream& out, const Field& field, std::size_t position) {
  static const Template kGenerate("< #ty #ty_end as vantrel::Vantrel> ::size_hint(depth)");
  static const Template kNothingRead("(0, Some(0))");
  // The function of `with` is not known here: the in-memory size of the type
  // is the lower bound, and there is no upper bound.
  static const Template kWith("(::core::mem::size_of:: < #ty #ty_end >(), None)");
  VANTREL_TRY(FieldConstructor constructor, determine_field_constructor(field, position));
  if (constructor.kind == FieldConstructor::Kind::Default ||
      constructor.kind == FieldConstructor::Kind::Value) {
    kNothingRead.expand_into(out, {});
    return tokens::success();
  }
  // A type written before a `,` or `;` may end in a `>` joined to it; where
  // the type is pasted here, a name or a separate `>` follows. `#ty_end` is
  // that last `>`, apart.
  const TokenStream& type = field.type.tokens;
  TokenStream ty = type;
  TokenStream ty_end;
  if (syntax::needs_parentheses_before_as(type)) {
    // `<(T +) as vantrel::Vantrel>`: the type's last token, now before `)`,
    // is alone.
    TokenStream inner = type;
    if (tokens::Punct* last = inner.mutable_trees().back().punct()) last->spacing = tokens::Spacing::Alone;
    ty = TokenStream();
    ty.push(Group(Delimiter::Parenthesis, std::move(inner)));
  } else if (!type.empty() && type.back().punct() && type.back().punct()->spacing == tokens::Spacing::Joint) {
    tokens::Punct last = *type.back().punct();
    last.spacing = tokens::Spacing::Alone;
    ty = type.slice(0, type.size() - 1);
    ty_end.push(last);
  }
  const Template& hint =
      constructor.kind == FieldConstructor::Kind::Generate ? kGenerate : kWith;
  hint.expand_into(out, {{"ty", ty}, {"ty_end", ty_end}});
  return tokens::success();
}

}  // namespace

Result<TokenStream> gen_hint_for_fields(const Fields& fields) {
  // `#hints` is the bracketed list of the fields' hints.
  static const Template kAndAll("vantrel::size_hint::and_all(& #hints)");
  TokenStream hints;
  hints.reserve(fields.size() * 16);
  std::size_t position = 0;
  for (const auto& pair : fields.fields.pairs) {
    if (position > 0) hints.push(tokens::make_punct(','));
    VANTREL_CHECK(append_hint_for_field(hints, pair.value, position));
    ++position;
  }
  return kAndAll.expand({{"hints", Group(Delimiter::Bracket, std::move(hints))}});
}

Result<TokenStream> gen_hint_for_field(const Field& field, std::size_t position) {
  TokenStream hint;
  VANTREL_CHECK(append_hint_for_field(hint, field, position));
  return hint;
}

}  // namespace vantrel

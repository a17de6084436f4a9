#include "derive/size_hint.hpp"

#include <utility>

#include "tokens/quote.hpp"

namespace vantrel {

using syntax::DataEnum;
using syntax::Field;
using syntax::Fields;
using syntax::InputItem;
using tokens::Delimiter;
using tokens::Group;
using tokens::Template;
using tokens::TokenStream;

TokenStream gen_size_hint_method(const InputItem& input, const ItemConstructors& constructors) {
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
  if (const Fields* fields = syntax::struct_like_fields(input)) {
    return kStructLike.expand({{"hint", gen_hint_for_fields(*fields, constructors[0])}});
  }
  TokenStream variants;
  std::size_t index = 0;
  for (const auto& pair : input.data.get<DataEnum>().variants.pairs) {
    if (!variants.empty()) variants.push(tokens::make_punct(','));
    variants.append(gen_hint_for_fields(pair.value.fields, constructors[index++]));
  }
  return kEnum.expand({{"variants", Group(Delimiter::Bracket, std::move(variants))}});
}

namespace {

// Appends the hint of one field (what `gen_hint_for_field` returns) to `out`.
void append_hint_for_field(TokenStream& out, const Field& field, const FieldConstructor& constructor) {
  static const Template kGenerate("< #ty #ty_end as vantrel::Vantrel> ::size_hint(depth)");
  static const Template kNothingRead("(0, Some(0))");
  // The function of `with` is not known here: the in-memory size of the type
  // is the lower bound, and there is no upper bound.
  static const Template kWith("(::core::mem::size_of:: < #ty #ty_end >(), None)");
  if (constructor.kind == FieldConstructor::Kind::Default || constructor.kind == FieldConstructor::Kind::Value) {
    kNothingRead.expand_into(out, {});
    return;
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
  const Template& hint = constructor.kind == FieldConstructor::Kind::Generate ? kGenerate : kWith;
  hint.expand_into(out, {{"ty", ty}, {"ty_end", ty_end}});
}

}  // namespace

TokenStream gen_hint_for_fields(const Fields& fields, const FieldConstructors& constructors) {
  // `#hints` is the bracketed list of the fields' hints.
  static const Template kAndAll("vantrel::size_hint::and_all(& #hints)");
  TokenStream hints;
  hints.reserve(fields.size() * 16);
  std::size_t position = 0;
  for (const auto& pair : fields.fields.pairs) {
    if (position > 0) hints.push(tokens::make_punct(','));
    append_hint_for_field(hints, pair.value, constructors[position]);
    ++position;
  }
  return kAndAll.expand({{"hints", Group(Delimiter::Bracket, std::move(hints))}});
}

TokenStream gen_hint_for_field(const Field& field, const FieldConstructor& constructor) {
  TokenStream hint;
  append_hint_for_field(hint, field, constructor);
  return hint;
}

}  // namespace vantrel

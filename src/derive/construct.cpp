#include "derive/construct.hpp"

#include <utility>

#include "tokens/quote.hpp"

namespace vantrel {

using syntax::DataEnum;
using syntax::DataStruct;
using syntax::DataUnion;
using syntax::Fields;
using syntax::FieldsKind;
using syntax::InputItem;
using syntax::LifetimeParam;
using tokens::Delimiter;
using tokens::Diagnostic;
using tokens::Group;
using tokens::Ident;
using tokens::Template;
using tokens::TokenStream;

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

// --- Field value construction ----------------------------------------------

namespace {

// What a construction method passes where a `&mut` byte source is wanted.
const TokenStream& borrowed_source(ByteSource source) {
  static const TokenStream kBorrowed = Template("u").expand({});
  static const TokenStream kOwned = Template("&mut u").expand({});
  return source == ByteSource::Borrowed ? kBorrowed : kOwned;
}

// The value expression of one field; only a last field that builds itself
// from the bytes takes the rest of an owned byte source.
TokenStream field_value(const FieldConstructor& constructor, ByteSource source, bool last) {
  static const Template kGenerate("vantrel::Vantrel::vantrel( #u )?");
  static const Template kTakeRest("vantrel::Vantrel::vantrel_take_rest(u)?");
  static const Template kDefault("Default::default()");
  static const Template kWith("( #payload )( #u )?");
  switch (constructor.kind) {
    case FieldConstructor::Kind::Generate:
      if (source == ByteSource::Owned && last) return kTakeRest.expand({});
      return kGenerate.expand({{"u", borrowed_source(source)}});
    case FieldConstructor::Kind::Default: return kDefault.expand({});
    case FieldConstructor::Kind::With:
      return kWith.expand({{"payload", constructor.payload}, {"u", borrowed_source(source)}});
    case FieldConstructor::Kind::Value: break;
  }
  return constructor.payload;
}

// One group holding `content`, at the call site.
TokenStream in_group(Delimiter delimiter, TokenStream content) {
  TokenStream out;
  out.push(Group(delimiter, std::move(content)));
  return out;
}

}  // namespace

TokenStream construct(const Fields& fields, const FieldConstructors& constructors, ByteSource source) {
  if (fields.kind == FieldsKind::Unit) return TokenStream{};
  // The values first, so that the list is built at its full size at once.
  const std::size_t count = fields.size();
  tokens::List<TokenStream> values;
  values.reserve(count);
  std::size_t size = 0;
  for (std::size_t position = 0; position < count; ++position) {
    TokenStream value = field_value(constructors[position], source, position + 1 == count);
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

// --- Construction methods --------------------------------------------------

namespace {

// The body of one construction method, before the recursion guard.
TokenStream method_body(const InputItem& input, const ItemConstructors& constructors, ByteSource source) {
  static const Template kStructLike("Ok(#name #fields)");
  if (const Fields* fields = syntax::struct_like_fields(input)) {
    return kStructLike.expand({{"name", input.name}, {"fields", construct(*fields, constructors[0], source)}});
  }
  const DataEnum& data = input.data.get<DataEnum>();
  const TokenStream& u = borrowed_source(source);

  // An enum without variants has no value to build: after reading the
  // `u32` that would pick a variant, the construction fails.
  static const Template kEmpty("<u32 as vantrel::Vantrel> ::vantrel( #u )? ; Err(vantrel::Error::EmptyChoice)");
  if (data.variants.empty()) return kEmpty.expand({{"u", u}});

  static const Template kArm("#index => #name:: #variant #fields,");
  TokenStream arms;
  std::uint64_t index = 0;
  for (const auto& pair : data.variants.pairs) {
    arms.append(kArm.expand({{"index", tokens::make_u64_suffixed(index)},
                             {"name", input.name},
                             {"variant", pair.value.name},
                             {"fields", construct(pair.value.fields, constructors[index], source)}}));
    ++index;
  }
  // The variant is floor(x * count / 2^32) for one `u32` x: every variant
  // gets a contiguous run of values, without remainder or retry.
  static const Template kMatch(R"(
    Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel( #u )?) * #count) >> 32 {
        #arms
        _ => unreachable!()
    })
  )");
  return kMatch.expand(
      {{"u", u}, {"count", tokens::make_u64_suffixed(data.variants.size())}, {"arms", std::move(arms)}});
}

}  // namespace

tokens::Status check_union_is_buildable(const InputItem& input) {
  const auto* data = input.data.get_if<DataUnion>();
  if (data == nullptr || data->fields.size() <= 1) return tokens::success();
  TokenStream field_list;
  if (data->fields.group) field_list.push(*data->fields.group);
  return Diagnostic::spanned(field_list, "`Vantrel` cannot be derived for a union with more than one field");
}

TokenStream gen_vantrel_method(const InputItem& input, const ItemConstructors& constructors,
                               const LifetimeParam& lifetime, const Ident& counter) {
  // Each `#..._block` is the braced block of its method.
  static const Template kMethods(R"(
    fn vantrel(u: &mut vantrel::Unstructured< #lifetime >) -> vantrel::Result<Self> #vantrel_block
    fn vantrel_take_rest(mut u: vantrel::Unstructured< #lifetime >) -> vantrel::Result<Self> #take_rest_block
  )");
  TokenStream vantrel_body = method_body(input, constructors, ByteSource::Borrowed);
  TokenStream take_rest_body = method_body(input, constructors, ByteSource::Owned);
  return kMethods.expand(
      {{"lifetime", syntax::to_tokens(lifetime)},
       {"vantrel_block", Group(Delimiter::Brace, with_recursive_count_guard(counter, std::move(vantrel_body)))},
       {"take_rest_block", Group(Delimiter::Brace, with_recursive_count_guard(counter, std::move(take_rest_body)))}});
}

}  // namespace vantrel

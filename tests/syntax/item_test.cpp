// Type definitions that the compiler accepts parse, and print back as the
// same tokens with the same spans.

#include <gtest/gtest.h>

#include <functional>

#include "support.hpp"
#include "syntax/item.hpp"
#include "tokens/print.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::syntax {
namespace {

using testing::all_spans;
using testing::lex;

// Every construct of the grammar, at least once.
const char* const kRoundTrip[] = {
    // Items, visibility, attributes, names.
    "struct Unit;",
    "pub struct S { a: u8 }",
    "pub(crate) struct S(pub(crate) u8, pub(self) u16, pub(super) u32, pub(in crate::a::b) u64);",
    "struct S(pub (u8, u16));",
    "struct S(pub (crate::Foo));",
    // Default values of fields.
    "struct S { a: u8 = 1 + 2, pub b: [u8; 2] = [0; 2], }",
    "struct S(u8 = { 1 }, u16);",
    "#[derive(Vantrel)] #[vantrel(bound = \"T: Clone\")] /// doc\n struct S<T> { #[vantrel(default)] a: T, }",
    "#[cfg_attr(feature = \"x\", derive(Debug))] #[repr(C, align(8))] #[unsafe(no_mangle)] struct S {}",
    "#[a::b::c] #[::d] #[e = 1 + 2] #[f{}] #[g[]] struct S;",
    "struct r#type { r#fn: u8, r#struct: r#match }",
    "struct S { a: u8, b: u16, }",
    "struct S();",
    "struct S(u8,);",
    // Generics and where clauses.
    "struct S<'a, 'b: 'a + 'static, T: 'a + ?Sized, U = u8, const N: usize = 4>(&'a T, &'b U);",
    "struct S<#[may_dangle] 'a, #[cfg(x)] T, #[cfg(y)] const N: usize> { a: &'a [T; N] }",
    "struct S<T,>(T);",
    "struct S<>;",
    "struct S<'a:, T:>(&'a T);",
    "struct S<T: Iterator<Item = u8> + Clone, F: Fn(u8, &str) -> Result<(), ()> + Send + 'static>(T, F);",
    "struct S<T: for<'a> Fn(&'a u8) -> &'a u8, U: (Clone) + (?Sized), V: ~const Tr>(T, U, V);",
    "struct S<T: Tr<A = u8, B<'a> = &'a u8, C: Clone + Send, D<T>: Tr>>(T);",
    "struct S<T: Tr<N, { N + 1 }, -1, 'a', true, \"s\">>(T);",
    "struct S<T = Vec<Vec<u8>>>(T);",
    "struct S<T: Into<Vec<u8>>= Vec<u8>>(T);",
    "struct S<const N: usize = { 3 + 4 }, const M: i32 = -1, const B: bool = true, const C: usize = N>;",
    "struct S<T> where T: Clone, Vec<T>: Default, 'static: 'static, for<'a> &'a T: IntoIterator, { a: T }",
    "struct S<T>(T) where T: Clone;",
    "struct S<T>(T) where T: Clone,;",
    "struct S<T> where T: Clone;",
    "struct S<T> where { a: T }",
    "struct S<T> where T:, { a: T }",
    "struct S<T> where <T as Iterator>::Item: Clone, [T; 2]: Copy, (T, u8): Eq, { a: T }",
    "struct S<F> where F: FnOnce() -> u8 + Send, F: FnMut(&mut u8) -> (), F: Fn() { f: F }",
    // Types.
    "struct S { a: ::std::collections::HashMap<String, Vec<Option<Box<dyn Fn(u8) -> u8 + Send>>>> }",
    "struct S { a: <T as Iterator>::Item, b: <T>::Assoc, c: <<T as A>::B as C<D>>::E<F> }",
    "struct S { a: Self, b: self::a::B, c: super::C, d: crate::D, e: Vec::<u8>, f: a::B::<C>::D }",
    "struct S<'a> { a: &'a mut u8, b: &u8, c: &&'a &mut [u8], d: *const u8, e: *mut *const () }",
    "struct S { a: [u8; 4], b: [u8; N], c: [u8; { N * 2 }], d: [[u8; 2]; 3 + 1], e: &[u8], f: [u8; size_of::<u64>()] }",
    "struct S { a: (), b: (u8,), c: (u8, u16), d: (u8, (u16, u32),), e: (u8) }",
    "struct S { a: !, b: _, c: fn(!) -> ! }",
    "struct S { a: fn(), b: fn(u8) -> u8, c: unsafe fn(), d: extern \"C\" fn(x: u8, ...), e: unsafe extern \"C\" fn(_: u8, y: u16,) -> u32, f: extern fn(), g: for<'a> fn(&'a u8) -> &'a u8, h: fn(#[attr] x: u8) }",
    "struct S { a: Box<dyn Error + Send + Sync + 'static>, b: &'a dyn Tr, c: &(dyn Tr + Send), d: Box<dyn for<'a> Fn(&'a u8)>, e: Box<dyn ?Sized> }",
    "struct S { a: Box<Error + Send>, b: Box<Tr + 'static>, c: Box<for<'a> Fn(&'a u8) + Send>, d: &'a (Tr + Send) }",
    "struct S { a: impl Clone + Send, b: &impl Tr, c: impl Fn() -> u8 + 'static }",
    "struct S { a: my_macro!(u8), b: path::to::m![a, b], c: m! { x } }",
    "struct S { a: Option<fn() -> Vec<u8>>, b: Box<dyn Fn() -> Box<dyn Fn() -> u8>>, c: Vec<<T as Tr>::A> }",
    "struct S { a: Foo<'a, 'b, T, 3, { N }>, b: Foo<-1>, c: Foo<A=B>, d: Foo<A: B>, e: Foo<>, f: Foo<T,> }",
};

// The same definitions, but enums and unions, discriminants and expressions.
const char* const kRoundTripEnums[] = {
    "enum E {}",
    "enum E { A }",
    "enum E { A, B, }",
    "pub enum E<'a, T: Clone> where T: Default { A(&'a T), B { x: T, #[vantrel(with = f)] y: u8 }, C, }",
    "enum E { #[default] A = 1, B = 2u8 as isize, C = -3, D = (1 << 4) | 2, E = { 5 }, F = f::<A, B>(1, 2), }",
    "enum E { A = <T as Tr<A, B>>::C, B = x as Foo<A, B>, C = S::<A, B>::X, D = |a, b| a + b, E = || 1, }",
    "enum E { A = |a: Vec<u8, A>, (b, c): (u8, u8)| -> u8 { a }, B = move |x| x, C = async move |x| x, D = 1 }",
    "enum E { A = if a { 1 } else { 2 }, B = match x { _ => 1 }, C = 'a: loop { break 'a 3 }, D = m!(1, 2), E = x?.y.await, }",
    "enum E { A = a < b, B = a > b, C = a <= b && c >= d || e != f, D = a << b >> c, E = 0..=5, F = ..5, G = 1.., H = !x }",
    "enum E { A = [1, 2][0], B = S { a: 1, b: 2 }.a, C = (1, 2).0, D = *&x, E = -x.max(1), F = x.collect::<Vec<_, A>>(), }",
    "enum E { A = unsafe { f() }, B = const { 1 }, C = #[allow(x)] 1, D = &raw const X, E = i32::MAX, F = ::core::u8::MAX }",
    "enum E { A(u8,), B(), C {}, D { a: u8, } = 5 }",
    "enum E<const N: usize> { A([u8; N]), B(Box<E<N>>) }",
    "union U { a: u8, b: std::mem::ManuallyDrop<String> }",
    "pub(crate) union U<'a, T: Copy> where T: 'a { a: &'a T, b: u64, }",
    "struct union { union: u8 }",
};

// Lexes the text once and compares what the parsed item prints with that same stream, so that
// spans can be compared as well as tokens. Lexing the text a second time for the comparison would
// give the tokens other spans.
void expect_round_trip(const char* text) {
  SCOPED_TRACE(text);
  const tokens::TokenStream input = lex(text);
  tokens::Result<InputItem> item = parse_input_item(input);
  // A fatal failure returns from this helper only, so the calling loop still goes on to the next
  // row. It has to be fatal because the lines below read the item, which a refused definition does
  // not have. The error's start span is turned back into source text to show where parsing
  // stopped.
  ASSERT_TRUE(item.ok()) << item.error().message << " at `" << testing::span_text(item.error().start) << "`";
  const tokens::TokenStream printed = item->to_tokens();
  // Spacing counts here, unlike in `same` below: when `>>` closes two generic lists, its first `>`
  // must come back still joint to the second.
  EXPECT_TRUE(tokens::same_tokens(printed, input)) << tokens::to_compact_string(printed);
  // Equal tokens can still carry different spans. A token made afresh while printing, rather than
  // passed on from the input, could get through the check above and would show up here.
  EXPECT_EQ(all_spans(printed), all_spans(input));
}

TEST(InputItem, StructsParseAndPrintBack) {
  for (const char* text : kRoundTrip) expect_round_trip(text);
}

TEST(InputItem, EnumsAndUnionsParseAndPrintBack) {
  for (const char* text : kRoundTripEnums) expect_round_trip(text);
}

// The parts land where the derive reads them.
bool same(const tokens::TokenStream& actual, const char* expected) {
  // The expected text is lexed on its own, so its last token has other neighbours than in the
  // definition. In `a: Vec<u8>, r#b: ...` the `>` is directly followed by `,` and is joint, while
  // in the lone `Vec<u8>` nothing follows it. Spans differ too and are not compared.
  return testing::same_tokens_any_spacing(actual, lex(expected));
}

// Parses a definition that the caller expects to be accepted. The function returns a value, so it
// cannot use the ASSERT macros, which return nothing. A refusal is therefore recorded as a failure
// and a default item is handed back.
InputItem parsed(const char* text) {
  tokens::Result<InputItem> item = parse_input_item(lex(text));
  EXPECT_TRUE(item.ok()) << text << ": " << item.error().message;
  return item.ok() ? *std::move(item) : InputItem{};
}

// Takes a struct or a union. An enum has no single field list, since each of its variants holds
// its own. The result refers into `item`, so the item must be a named object that outlives it, not
// the temporary that `parsed` returns.
const Fields& fields_of(const InputItem& item) {
  if (const auto* data = item.data.get_if<DataStruct>()) return data->fields;
  return item.data.get<DataUnion>().fields;
}

TEST(InputItem, FieldsKeepTheirAttributesVisibilityNameAndType) {
  // What one field must hold. Attributes are only counted; visibility and type are lexed and
  // compared as tokens, while the name is compared as plain text.
  struct FieldRow {
    std::size_t attrs;
    const char* vis;
    const char* name;  // "" for positional fields
    const char* type;
  };
  struct Case {
    const char* definition;
    FieldsKind kind;
    std::vector<FieldRow> fields;
  };
  // The tuple struct shows how parentheses after `pub` are told apart: in `pub (u8, u16)` they are
  // the field's type, in `pub(crate) u8` they belong to the visibility. Its trailing comma adds no
  // sixth field. In the named struct, the `+ Send` after `dyn Fn() -> u8` stays in the type of
  // `c`.
  const Case cases[] = {
      {"struct S;", FieldsKind::Unit, {}},
      {"struct S(pub (u8, u16), pub(crate) u8, (u8), pub(in a::b) fn() -> u8, #[a] #[b] pub(self) T,);",
       FieldsKind::Unnamed,
       {{0, "pub", "", "(u8, u16)"},
        {0, "pub(crate)", "", "u8"},
        {0, "", "", "(u8)"},
        {0, "pub(in a::b)", "", "fn() -> u8"},
        {2, "pub(self)", "", "T"}}},
      {"struct S { #[a] pub a: Vec<u8>, r#b: &'static str, pub(super) c: dyn Fn() -> u8 + Send, }",
       FieldsKind::Named,
       {{1, "pub", "a", "Vec<u8>"}, {0, "", "r#b", "&'static str"}, {0, "pub(super)", "c", "dyn Fn() -> u8 + Send"}}},
      {"pub union U { a: u8, pub b: [u8; 4] }", FieldsKind::Named, {{0, "", "a", "u8"}, {0, "pub", "b", "[u8; 4]"}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.definition);
    const InputItem item = parsed(row.definition);
    const Fields& fields = fields_of(item);
    EXPECT_EQ(fields.kind, row.kind);
    // Fatal, because the loop below uses one index for both lists and would run past the end of
    // the shorter one.
    ASSERT_EQ(fields.size(), row.fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& field = fields.fields.pairs[i].value;
      EXPECT_EQ(field.attrs.size(), row.fields[i].attrs) << i;
      // A field without a visibility has "" in its row. That lexes to an empty stream, so the
      // field's visibility must hold no tokens at all.
      EXPECT_TRUE(same(field.vis.tokens, row.fields[i].vis)) << i;
      // A positional field has no name and is read as "" to match its row. A raw name keeps its
      // prefix, so `r#b` is expected in full and not as `b`.
      EXPECT_EQ(field.name ? field.name->text : "", row.fields[i].name);
      EXPECT_TRUE(same(field.type.tokens, row.fields[i].type)) << i;
    }
  }
}

TEST(InputItem, VariantsKeepTheirShapeAndDiscriminant) {
  // Commas inside a discriminant must not end the variant. Splitting D at its first comma would
  // leave `f::<A` and a stray `B>(1)`. The comma in `|a, b| a` stands between closure parameters,
  // and the one in `x as Foo<A, B>` between generic arguments, so six variants come out.
  const InputItem item = parsed(
      "enum E { #[a] A, B(u8, u16), C { x: u8 } = 3, D = f::<A, B>(1), E = |a, b| a, F = x as Foo<A, B> }");
  const auto& data = item.data.get<DataEnum>();
  struct VariantRow {
    std::size_t attrs;
    const char* name;
    FieldsKind kind;
    std::size_t fields;
    const char* discriminant;  // nullptr: none
  };
  // C shows that a variant can have both fields and a discriminant: its one named field is
  // counted, and the `3` after the closing brace is kept apart from it.
  const VariantRow expected[] = {
      {1, "A", FieldsKind::Unit, 0, nullptr},
      {0, "B", FieldsKind::Unnamed, 2, nullptr},
      {0, "C", FieldsKind::Named, 1, "3"},
      {0, "D", FieldsKind::Unit, 0, "f::<A, B>(1)"},
      {0, "E", FieldsKind::Unit, 0, "|a, b| a"},
      {0, "F", FieldsKind::Unit, 0, "x as Foo<A, B>"},
  };
  ASSERT_EQ(data.variants.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Variant& variant = data.variants.pairs[i].value;
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(variant.attrs.size(), expected[i].attrs);
    EXPECT_EQ(variant.name.text, expected[i].name);
    EXPECT_EQ(variant.fields.kind, expected[i].kind);
    EXPECT_EQ(variant.fields.size(), expected[i].fields);
    // Fatal for the sake of the comparison below: if a variant had a discriminant where the row
    // has none, a null pointer would be passed on as text to lex.
    ASSERT_EQ(variant.discriminant.has_value(), expected[i].discriminant != nullptr);
    if (variant.discriminant) {
      EXPECT_TRUE(same(*variant.discriminant, expected[i].discriminant));
    }
  }
}

// A tuple struct's where clause follows its fields, yet belongs to the
// generics like every other where clause.
TEST(InputItem, WhereClausesBelongToTheGenerics) {
  // One clause is tried in each position: after the fields of a tuple struct, before the body of a
  // struct, enum or union, and before the `;` of a unit struct. All must end up in the same member
  // of the generics.
  for (const char* text : {"struct S<T>(T) where T: Clone;", "struct S<T> where T: Clone { a: T }",
                           "struct S<T> where T: Clone;", "enum E<T> where T: Clone { A(T) }",
                           "union U<T> where T: Clone { a: T }"}) {
    SCOPED_TRACE(text);
    const InputItem item = parsed(text);
    ASSERT_TRUE(item.generics.where_clause.has_value());
    // The expected tokens begin with `where` itself and end before the `;` or `{` that follows the
    // clause in the definition.
    EXPECT_TRUE(same(where_clause_tokens(item.generics), "where T: Clone"));
  }
}

// Definitions written by `macro_rules!` reach the derive with fragments such
// as `$t:ty`, `$v:vis`, `$e:expr` and `#[$m:meta]` in invisible groups,
// which no lexer makes: `{}` below marks where one goes.
TEST(InputItem, FragmentsOfDeclarativeMacrosAreSingleTrees) {
  // The fragments are listed in the order in which their holes appear in the text, and each hole
  // takes the next one.
  struct Case {
    const char* definition;
    std::vector<const char*> fragments;
  };
  // The second row's empty fragment still puts a group into the stream, one with nothing in it, as
  // a `$v:vis` that matched no visibility does. The parser has to step over it and read a private
  // struct. In the third row the holes take `pub`, `Vec<u8>` and `u8` in turn.
  const Case cases[] = {
      {"{} struct S;", {"pub(crate)"}},
      {"{} struct S;", {""}},
      {"struct S { {} a: {}, b: Vec<{}> }", {"pub", "Vec<u8>", "u8"}},
      {"struct S({});", {"(u8, u16)"}},
      {"struct S<T: {} + {}>(T) where {}: Clone;", {"Clone", "'static", "T"}},
      // Lifetimes (`$lt:lifetime`) wherever a lifetime stands but in the
      // parameter list, which holds the lifetime itself. The compiler hands
      // a lifetime fragment over as an invisible group around `'` and the
      // name, as a scratch derive that printed its input showed; the
      // compiler accepts each of these definitions.
      {"struct S<T: {} + Clone>(&{} mut T, Box<{} + Send>, Ref<{}>) where {}: {};",
       {"'a", "'a", "'a", "'a", "'a", "'b"}},
      {"struct S(fn(&{} self));", {"'a"}},
      {"enum E { A = {}: loop { break {} 1; }, }", {"'l", "'l"}},
      {"enum E { A = {}, B }", {"1 + 2"}},
      {"#[{}] struct S;", {"vantrel(default)"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.definition);
    // Lex the definition with a marker identifier in place of each hole, then
    // swap each marker for an invisible group.
    std::string text = row.definition;
    // Each search starts again at the beginning, which ends because the marker contains no `{}`. A
    // row cannot write an empty body as `{}`, since that would be taken for a hole.
    for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}")) {
      text.replace(at, 2, "__fragment__");
    }
    // Shared by all levels of the recursion below. Groups are entered where they stand, so markers
    // are met in source order and take their fragments in the order of the list.
    std::size_t next = 0;
    // A `std::function` rather than a plain lambda, because the body calls itself by name to fill
    // nested groups.
    std::function<tokens::TokenStream(const tokens::TokenStream&)> fill =
        [&](const tokens::TokenStream& stream) {
          tokens::TokenStream out;
          for (const tokens::TokenTree& tree : stream) {
            if (tree.is_ident("__fragment__")) {
              out.push(tokens::Group(tokens::Delimiter::None, lex(row.fragments[next++])));
            } else if (const tokens::Group* group = tree.group()) {
              // A group is rebuilt with its own delimiter and span around the filled contents, so
              // that apart from the holes the stream is as the lexer made it.
              out.push(tokens::Group(group->delimiter, fill(group->stream()), group->span));
            } else {
              out.push(tree);
            }
          }
          return out;
        };
    const tokens::TokenStream input = fill(lex(text));
    // Shows that no fragment was left over, so a row with too few holes fails here rather than
    // testing less than it lists.
    ASSERT_EQ(next, row.fragments.size());
    tokens::Result<InputItem> item = parse_input_item(input);
    ASSERT_TRUE(item.ok()) << item.error().message;
    // The input holds the invisible groups, so reading through them while parsing is not enough:
    // they have to be in the printed item as well.
    EXPECT_TRUE(tokens::same_tokens(item->to_tokens(), input));
    // The last row is the one with an attribute on the item; for the others this loop has nothing
    // to do. There the path and the parenthesised list must be found inside the invisible group
    // that `$m:meta` leaves between the brackets.
    for (const Attribute& attr : item->attrs) {
      EXPECT_TRUE(attr.path_is("vantrel"));
      EXPECT_EQ(attr.form, AttributeForm::List);
    }
  }
}

TEST(Type, ParsesOneWholeType) {
  EXPECT_TRUE(parse_type(lex("Vec<Box<dyn Fn(u8) -> u8 + Send>>")).ok());
  // `u8` alone is a whole type, so the failure comes from what is left after it, and the error
  // must point at `u16` rather than at the start.
  tokens::Result<Type> two = parse_type(lex("u8 u16"));
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().message, "unexpected token after the type");
  EXPECT_EQ(testing::span_text(two.error().start), "u16");
  // With no tokens there is nothing for an error to point at, so this checks just the refusal.
  EXPECT_FALSE(parse_type(tokens::TokenStream()).ok());
}

}  // namespace
}  // namespace vantrel::syntax

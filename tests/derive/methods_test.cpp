// The generated methods: guard, construction, field lists and size hint.
#include <gtest/gtest.h>

#include <string>

#include "derive/bounds.hpp"
#include "derive/construct.hpp"
#include "derive/entry.hpp"
#include "derive/names.hpp"
#include "derive/size_hint.hpp"
#include "support.hpp"

namespace vantrel {
namespace {

using tokens::Spacing;

// Runs the generators on small definitions and compares the tokens they return with expected Rust
// text. The table tests take one path: Source lexes and parses the definition, constructors_of
// turns its fields' helper attributes into constructors, a generator gets the item and those
// constructors, and same_as compares tokens and spacing but not spans. Spans and the spacing of a
// whole expansion therefore have tests of their own. Bad field attributes already fail in
// determine_item_constructors, so the error tests call no generator. struct_fields reads the
// struct alternative of the parsed data, so it is for struct sources only.
const syntax::Fields& struct_fields(const syntax::InputItem& item) {
  return item.data.get<syntax::DataStruct>().fields;
}

// The guard's whole text is the golden fixture's.
TEST(RecursionGuard, WrapsTheBodyBetweenCountingStepsOnAnEmptySource) {
  // The counter name and the body are the very texts that testing::guarded searches for in this
  // fixture and replaces. Respelling either one in the fixture would leave the construction tests
  // comparing with an unsubstituted guard.
  const TokenStream block =
      with_recursive_count_guard(tokens::make_ident("RECURSIVE_COUNT_Tree"), testing::rust("Ok(Tree)"));
  EXPECT_TRUE(same_as(block, testing::read_fixture("recursion_guard.rs")));
}

// The variant index is the u32 scaled by the variant count: (x * count) >> 32. With three
// variants, x = 0x80000000 gives 6442450944 >> 32 = 1, so B, and the largest u32 gives 2, so the
// index stays below the count. The product is taken in u64 because it would overflow a u32. The
// match is over a u64, so it needs the `_` arm to be exhaustive.
TEST(ConstructionMethods, BodiesPickTheVariantFromOneU32AndBuildItsFields) {
  struct Case {
    const char* source;
    const char* body;       // of `vantrel`
    const char* take_rest;  // of `vantrel_take_rest`
  };
  // Arms are numbered by declaration order, not by discriminant: `A = 5, B = 1` still gives 0 for
  // A and 1 for B. A helper attribute on the variant itself leaves its arm in place. In the
  // take-rest bodies the u32 is read through `&mut u`, since `u` must remain usable for the chosen
  // variant's fields.
  const Case cases[] = {
      {"enum E { A, B(u8), C { x: u8 } }",
       "Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(u)?) * 3u64) >> 32 {"
       " 0u64 => E::A, 1u64 => E::B(vantrel::Vantrel::vantrel(u)?),"
       " 2u64 => E::C { x: vantrel::Vantrel::vantrel(u)? , }, _ => unreachable!() })",
       "Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(&mut u)?) * 3u64) >> 32 {"
       " 0u64 => E::A, 1u64 => E::B(vantrel::Vantrel::vantrel_take_rest(u)?),"
       " 2u64 => E::C { x: vantrel::Vantrel::vantrel_take_rest(u)? , }, _ => unreachable!() })"},
      {"enum E { #[vantrel(skip)] A = 7 }",
       "Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(u)?) * 1u64) >> 32 {"
       " 0u64 => E::A, _ => unreachable!() })",
       "Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(&mut u)?) * 1u64) >> 32 {"
       " 0u64 => E::A, _ => unreachable!() })"},
      {"enum E { A = 5, B = 1 }",
       "Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(u)?) * 2u64) >> 32 {"
       " 0u64 => E::A, 1u64 => E::B, _ => unreachable!() })",
       "Ok(match (u64::from(<u32 as vantrel::Vantrel> ::vantrel(&mut u)?) * 2u64) >> 32 {"
       " 0u64 => E::A, 1u64 => E::B, _ => unreachable!() })"},
      {"struct Name;", "Ok(Name)", "Ok(Name)"},
      {"struct W<T>(T, u8);",
       "Ok(W(vantrel::Vantrel::vantrel(u)? , vantrel::Vantrel::vantrel(u)?))",
       "Ok(W(vantrel::Vantrel::vantrel(&mut u)? , vantrel::Vantrel::vantrel_take_rest(u)?))"},
      {"union U { a: u32 }", "Ok(U { a: vantrel::Vantrel::vantrel(u)? , })",
       "Ok(U { a: vantrel::Vantrel::vantrel_take_rest(u)? , })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    const syntax::InputItem item = source.item();
    const tokens::Ident counter = recursive_count_ident(item.name);
    const TokenStream output =
        gen_vantrel_method(item, testing::constructors_of(item), build_vantrel_lifetime(item.generics).bare, counter);
    // The expected guard is built with the same counter identifier that was passed in, so this
    // checks that both methods use it, not how recursive_count_ident spells it.
    EXPECT_TRUE(same_as(output, testing::methods(counter.text, c.body, c.take_rest)));
  }
}

// A and B are valid, so the search passes over them. In C the second field has an unknown option
// and the third a bare `#[vantrel]`; only the second field's error comes back, and it covers just
// the option name.
TEST(ConstructionMethods, FirstFieldErrorInDeclarationOrderEndsTheGeneration) {
  Source source("enum E { A(u8), B { b: u8 }, C(u8, #[vantrel(nope)] u8, #[vantrel] u8) }");
  const syntax::InputItem item = source.item();
  EXPECT_TRUE(fails_with(source, determine_item_constructors(item), {"Unknown option for #[vantrel]: `nope`", "nope"}));
}

TEST(FieldValueConstruction, FieldListsInBothFlavours) {
  struct Case {
    const char* source;
    const char* fields;     // for `vantrel`
    const char* take_rest;  // for `vantrel_take_rest`
  };
  // In the owned flavour only the last field may take `u` by value; earlier ones borrow it with
  // `&mut u`. Position decides this, not use: with `b` defaulted, `a` still borrows although
  // nothing reads after it. A `with` function gets `&mut u` even in last place, and is
  // parenthesised so that a closure can be called directly. Named fields each end in a comma,
  // while tuple fields are only separated by one, so an empty last value leaves `(7, )`.
  const Case cases[] = {
      {"struct S;", "", ""},
      {"struct S {}", "{}", "{}"},
      {"struct S();", "()", "()"},
      {"struct S { a: u8, b: u16 }",
       "{ a: vantrel::Vantrel::vantrel(u)? , b: vantrel::Vantrel::vantrel(u)? , }",
       "{ a: vantrel::Vantrel::vantrel(&mut u)? , b: vantrel::Vantrel::vantrel_take_rest(u)? , }"},
      {"struct T(u8, u16);", "(vantrel::Vantrel::vantrel(u)? , vantrel::Vantrel::vantrel(u)?)",
       "(vantrel::Vantrel::vantrel(&mut u)? , vantrel::Vantrel::vantrel_take_rest(u)?)"},
      {"struct S(String);", "(vantrel::Vantrel::vantrel(u)?)", "(vantrel::Vantrel::vantrel_take_rest(u)?)"},
      {"struct S { a: u8, #[vantrel(default)] b: u16 }",
       "{ a: vantrel::Vantrel::vantrel(u)? , b: Default::default(), }",
       "{ a: vantrel::Vantrel::vantrel(&mut u)? , b: Default::default(), }"},
      {"struct S { #[vantrel(with = |u| make(u))] c: u8 }", "{ c: (|u| make(u))(u)? , }",
       "{ c: (|u| make(u))(&mut u)? , }"},
      {"struct S { #[vantrel(with = my::f)] c: u8, d: u8 }",
       "{ c: (my::f)(u)? , d: vantrel::Vantrel::vantrel(u)? , }",
       "{ c: (my::f)(&mut u)? , d: vantrel::Vantrel::vantrel_take_rest(u)? , }"},
      {"struct S { #[vantrel(value = a + b)] x: u8 }", "{ x: a + b, }", "{ x: a + b, }"},
      {"struct S(#[vantrel(value = 7)] u8, #[vantrel(value = )] ());", "(7, )", "(7, )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    const syntax::InputItem item = source.item();
    const ItemConstructors constructors = testing::constructors_of(item);
    // A struct yields one constructor list even without fields. The check must stop the test,
    // because the next lines index element 0.
    ASSERT_EQ(constructors.size(), 1u);
    EXPECT_TRUE(same_as(construct(struct_fields(item), constructors[0], ByteSource::Borrowed), c.fields));
    EXPECT_TRUE(same_as(construct(struct_fields(item), constructors[0], ByteSource::Owned), c.take_rest));
  }
}

// The later field's error (`#[vantrel] must contain a group`) never shows.
TEST(FieldValueConstruction, StopsAtTheFirstFailingField) {
  Source source("struct S { a: u8, #[vantrel(value)] b: u8, #[vantrel] c: u8 }");
  // The reported span runs over the attribute's path and list, without the surrounding `#[` and
  // `]`.
  EXPECT_TRUE(fails_with(source, determine_item_constructors(source.item()),
                         {"Invalid syntax for #[vantrel], `value` is missing assignment.", "vantrel(value)"}));
}

TEST(SizeHint, BodiesFollowTheShapeAndEachFieldsConstructor) {
  struct Case {
    const char* source;
    const char* body;
  };
  // A defaulted or fixed-value field reads no input, hence `(0, Some(0))`; a `with` function may
  // read any amount, so its upper bound is `None`. For enums the u32 that picks the variant is
  // added outside the recursion guard, and the variants are alternatives under `or_all`. Shapes
  // without fields or variants keep the same calls around an empty list.
  const Case cases[] = {
      {"struct S { a: u8, b: String }",
       "vantrel::size_hint::recursion_guard(depth, |depth| vantrel::size_hint::and_all(&["
       "<u8 as vantrel::Vantrel> ::size_hint(depth), <String as vantrel::Vantrel> ::size_hint(depth)]))"},
      {"struct S(u8, String);",
       "vantrel::size_hint::recursion_guard(depth, |depth| vantrel::size_hint::and_all(&["
       "<u8 as vantrel::Vantrel> ::size_hint(depth), <String as vantrel::Vantrel> ::size_hint(depth)]))"},
      {"struct S;", "vantrel::size_hint::recursion_guard(depth, |depth| vantrel::size_hint::and_all(&[]))"},
      {"union U { a: u32 }",
       "vantrel::size_hint::recursion_guard(depth, |depth| vantrel::size_hint::and_all(&["
       "<u32 as vantrel::Vantrel> ::size_hint(depth)]))"},
      {"struct S<T> { #[vantrel(default)] a: Vec<T>, #[vantrel(value = 3)] b: u8,"
       " #[vantrel(with = f)] c: Vec<u8>, d: T }",
       "vantrel::size_hint::recursion_guard(depth, |depth| vantrel::size_hint::and_all(&["
       "(0, Some(0)), (0, Some(0)), (::core::mem::size_of:: <Vec<u8> >(), None),"
       " <T as vantrel::Vantrel> ::size_hint(depth)]))"},
      {"enum E { A, B(u8) }",
       "vantrel::size_hint::and(<u32 as vantrel::Vantrel> ::size_hint(depth),"
       " vantrel::size_hint::recursion_guard(depth, |depth| { vantrel::size_hint::or_all(&["
       "vantrel::size_hint::and_all(&[]), vantrel::size_hint::and_all(&[<u8 as vantrel::Vantrel> ::size_hint(depth)])"
       "]) }),)"},
      {"enum E {}",
       "vantrel::size_hint::and(<u32 as vantrel::Vantrel> ::size_hint(depth),"
       " vantrel::size_hint::recursion_guard(depth, |depth| { vantrel::size_hint::or_all(&[]) }),)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    const syntax::InputItem item = source.item();
    EXPECT_TRUE(same_as(gen_size_hint_method(item, testing::constructors_of(item)), testing::size_hint_method(c.body)));
  }
}

TEST(SizeHint, FirstFieldErrorOverVariantsInOrderAndFieldTypesKeepTheirSpans) {
  // A and B have no attributes, so the error comes from C; it covers only the `:` found where `=`
  // was expected.
  Source failing("enum E { A(u8), B { b: u8 }, C(#[vantrel(value: 1)] u8) }");
  EXPECT_TRUE(fails_with(failing, determine_item_constructors(failing.item()),
                         {"Invalid syntax for #[vantrel], expected `=` after `value`, got: `:`", ":"}));

  Source generic("struct S<T> { t: T }");
  const syntax::InputItem item = generic.item();
  // A default FieldConstructor stands for a field without a helper attribute, which gives the
  // plain trait call.
  const TokenStream hint = gen_hint_for_field(struct_fields(item).fields.pairs[0].value, FieldConstructor{});
  // Must stop the test on a mismatch, since the checks below index tokens by place: 0 is `<`, 1 is
  // `T`, 2 is `as` and 3 is `vantrel`. The type keeps its source span, so the compiler can report
  // a type error at the field; the tokens around it are created and carry the call site.
  ASSERT_TRUE(same_as(hint, "<T as vantrel::Vantrel> ::size_hint(depth)"));
  EXPECT_EQ(generic.text_at(hint[1].span()), "T");
  EXPECT_TRUE(hint[0].span().is_call_site());
  EXPECT_TRUE(hint[3].span().is_call_site());
}

// Created multi-character punctuation is joint but for its last character,
// the apostrophe of a lifetime is joint with its name, and every other
// created punctuation stands alone.
TEST(Spacing, OnlyMultiCharacterPunctuationAndLifetimesAreJoint) {
  Source source("struct S<'a, T> { a: &'a T, #[vantrel(with = f)] b: Vec<u8>, c: Vec<T>, }");
  tokens::Result<TokenStream> output = expand_derive_vantrel(source.item());
  ASSERT_TRUE(output.ok()) << output.error().message;
  std::string wrong;
  std::size_t multi = 0;
  // A lambda cannot name itself, so it receives itself as a parameter in order to descend into
  // groups. Without that descent only the top-level tokens would be checked.
  const auto walk = [&](const TokenStream& stream, const auto& self) -> void {
    for (std::size_t i = 0; i < stream.size(); ++i) {
      if (const tokens::Group* group = stream[i].group()) self(group->stream(), self);
      const tokens::Punct* p = stream[i].punct();
      if (p == nullptr || p->spacing != Spacing::Joint) continue;
      const tokens::TokenTree* next = i + 1 < stream.size() ? &stream[i + 1] : nullptr;
      if (p->ch == '\'' && next != nullptr && next->ident() != nullptr) continue;
      // A space stands in when no punctuation follows. Such a pair matches none of the accepted
      // ones, so a joint mark before a name, a group or the end of a stream is reported, as is a
      // pair like `>,`.
      const std::string pair = {p->ch, next != nullptr && next->punct() ? next->punct()->ch : ' '};
      if (pair == "::" || pair == "->" || pair == "=>" || pair == ">>" || pair == "||") {
        ++multi;
      } else {
        wrong += "`" + pair + "` ";
      }
    }
  };
  walk(*output, walk);
  // Comparing the collected text with an empty string makes a failure print every offending pair
  // at once.
  EXPECT_EQ(wrong, "");
  // An expansion with no joint punctuation at all would also leave `wrong` empty, so this keeps
  // the test from passing without having checked anything.
  EXPECT_GT(multi, 30u);
}

}  // namespace
}  // namespace vantrel

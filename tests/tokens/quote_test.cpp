/*
 * Checks the building of token streams from templates with `#name` holes, and the compile errors
 * and messages made with them. A Template is written once as Rust text and expanded many times;
 * each expansion puts the given tokens in the holes with their own spans and gives the template's
 * tokens the call-site span or the one passed in. The tests compare the describe form, where `~`
 * marks a Joint punctuation and `«»` a literal, and then look at single spans by index. The last
 * tests follow a Diagnostic into its `compile_error!` tokens and check how long its message text
 * lives.
 */
#include "tokens/quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support.hpp"
#include "tokens/compile_error.hpp"
#include "tokens/literal.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::tokens {
namespace {

using testing::describe;

// Checks every token of a stream, nested ones included.
template <class Check>
void for_each_token(const TokenStream& stream, const Check& check) {
  // A group is passed to `check` before its contents, so its own span is seen as well as those of
  // the tokens inside.
  for (const TokenTree& tree : stream) {
    check(tree);
    if (const Group* g = tree.group()) for_each_token(g->stream(), check);
  }
}

TEST(Quote, HolesTakeTheirTokensAndKeepTheirSpans) {
  static const Template kLet("let #name: #ty = (#value, 0); #[inline] fn f() {}");
  TokenStream ty;
  ty.push(make_ident("Vec", Span{3}));
  ty.push(make_punct('<', Spacing::Alone, Span{3}));
  ty.push(make_ident("u8", Span{3}));
  ty.push(make_punct('>', Spacing::Alone, Span{3}));
  // `#ty` brings four tokens, which take the indices 3 to 6 and move the parenthesized group to 8.
  // `#[inline]` comes out unchanged, because a hole needs a name right after the `#`.
  const TokenStream out =
      kLet.expand({{"name", make_ident("x", Span{1})}, {"ty", ty}, {"value", make_literal("7", Span{2})}});
  EXPECT_EQ(describe(out), "let x : Vec < u8 > = («7» , «0») ; # [inline] fn f () {}");
  EXPECT_EQ(out[1].span(), Span{1});
  EXPECT_EQ(out[3].span(), Span{3});
  EXPECT_EQ((*out[8].group()).stream()[0].span(), Span{2});
  EXPECT_TRUE(out[0].span().is_call_site());
  // The group comes from the template and keeps the call-site span, although the literal inside it
  // came from a hole with Span 2.
  EXPECT_TRUE(out[8].span().is_call_site());
}

TEST(Quote, TemplateTokensTakeTheGivenSpan) {
  static const Template kCall("f(a, [b, #x])");
  const TokenStream out = kCall.expand({{"x", make_ident("hole", Span{4})}}, Span{9});
  std::size_t tokens = 0;
  for_each_token(out, [&](const TokenTree& tree) {
    ++tokens;
    EXPECT_EQ(tree.span(), tree.is_ident("hole") ? Span{4} : Span{9});
  });
  // The tokens are `f`, the two groups, `a`, `b`, two commas and `hole`. The count shows that the
  // walk reached the nested ones; on an empty stream the span checks would pass without running.
  EXPECT_EQ(tokens, 8u);
}

TEST(Quote, GroupsWithoutHolesAreSharedWithTheTemplate) {
  static const Template kBody("{ let a = 1; } (#x)");
  const TokenStream first = kBody.expand({{"x", make_ident("p")}});
  const TokenStream second = kBody.expand({{"x", make_ident("q")}});
  // The braces hold no hole, so both expansions can point to the same stored tokens. The
  // parentheses hold `#x` and need storage of their own for each call, or `q` would replace the
  // `p` of the first result.
  EXPECT_TRUE(first[0].group()->stream().same_storage(second[0].group()->stream()));
  EXPECT_FALSE(first[1].group()->stream().same_storage(second[1].group()->stream()));
  EXPECT_EQ(describe(second), "{let a = «1» ;} (q)");
}

TEST(Quote, ExpandIntoAppends) {
  static const Template kItem("x = #v;");
  TokenStream out;
  out.push(make_ident("let"));
  // Expanding into a stream keeps what is already there: `let` stays in front and the second call
  // adds after the first.
  kItem.expand_into(out, {{"v", make_literal("1")}});
  kItem.expand_into(out, {{"v", make_literal("2")}});
  EXPECT_EQ(describe(out), "let x = «1» ; x = «2» ;");
}

TEST(Quote, PunctuationAndSmallPieces) {
  TokenStream out;
  append_punct(out, "::", Span{2});
  append_punct(out, "=>");
  append_punct(out, ",");
  append_rust(out, "a::b 'v", Span{6});
  // Each character of an operator becomes one token, Joint except for the last, so `::` gives `:~
  // :`. A lifetime is likewise a Joint `'` followed by its name, which puts `b` at index 8.
  EXPECT_EQ(describe(out), ":~ : =~ > , a :~ : b '~ v");
  EXPECT_EQ(out[0].span(), Span{2});
  EXPECT_EQ(out[1].span(), Span{2});
  EXPECT_TRUE(out[2].span().is_call_site());
  EXPECT_EQ(out[8].span(), Span{6});
}

TEST(Quote, HoleFreeTemplatesAndRepeatedOwnedHoles) {
  static const Template kPlain("vantrel::Vantrel::vantrel(u)?");
  const TokenStream first = kPlain.expand({});
  EXPECT_TRUE(first.same_storage(kPlain.expand({})));  // shared, not copied
  // A span passed in still takes effect on a template without holes, so the stored call-site
  // tokens cannot be returned as they are.
  EXPECT_EQ(kPlain.expand({}, Span{5})[0].span(), Span{5});

  // An owned value is copied where a later piece names its hole again and
  // moved at its last use, at whatever depth of groups that is.
  static const Template kRepeat("#a + #a * (#b, [#a]) #c");
  TokenStream a;
  a.push(make_ident("x", Span{1}));
  a.push(make_punct('.'));
  a.push(make_ident("y"));
  // `#a` is used twice at the top level and once inside the brackets, so its value must survive
  // until that nested use. `#c` is given an empty stream and adds nothing, which leaves the group
  // at index 8 as the last token.
  const TokenStream out = kRepeat.expand({{"a", std::move(a)}, {"b", make_literal("2")}, {"c", TokenStream()}});
  EXPECT_EQ(describe(out), "x . y + x . y * («2» , [x . y])");
  ASSERT_NE(out[8].group(), nullptr);
  EXPECT_EQ(out[8].group()->stream()[2].group()->stream()[0].span(), Span{1});
}

TEST(QuoteDeathTest, MisuseAborts) {
  static const Template kNeeds("f(#value)");
  EXPECT_DEATH((void)kNeeds.expand({{"other", make_ident("x")}}), "template hole `#value` has no value");
  // The broken template is constructed outside EXPECT_DEATH, so the constructor must not abort on
  // it; the failure belongs to the first expand.
  static const Template kBroken("f(");
  EXPECT_DEATH((void)kBroken.expand({}), "does not lex");
  // The names `a` to `q` make 17 holes, one over the limit.
  static const Template kCrowded("#a #b #c #d #e #f #g #h #i #j #k #l #m #n #o #p #q");
  EXPECT_DEATH((void)kCrowded.expand({}), "has more than 16 holes");
}

TEST(CompileError, EightTokensWithTheStartAndEndSpans) {
  const Span start{11};
  const Span end{12};
  const std::string message = "expected `struct`, \"enum\" or `union`";
  // The expected tokens are `::core::compile_error!{"..."}`. The leading `::` keeps a local item
  // named `core` from being picked. The seven tokens before the braces carry the start span, the
  // braces and the string in them the end span, so the two ends of the error's range both survive.
  const TokenStream out = to_compile_error(Diagnostic{message, start, end});
  ASSERT_EQ(out.size(), 8u);
  const struct {
    char ch;
    Spacing spacing;
    std::size_t index;
  } puncts[] = {{':', Spacing::Joint, 0}, {':', Spacing::Alone, 1}, {':', Spacing::Joint, 3},
                {':', Spacing::Alone, 4}, {'!', Spacing::Alone, 6}};
  for (const auto& p : puncts) {
    ASSERT_NE(out[p.index].punct(), nullptr) << p.index;
    EXPECT_EQ(*out[p.index].punct(), (Punct{p.ch, p.spacing, start})) << p.index;
  }
  EXPECT_EQ(*out[2].ident(), (Ident{"core", start}));
  EXPECT_EQ(*out[5].ident(), (Ident{"compile_error", start}));
  const Group* body = out[7].group();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->delimiter, Delimiter::Brace);
  EXPECT_EQ(body->span, end);
  ASSERT_EQ(body->stream().size(), 1u);
  const Literal* literal = body->stream()[0].literal();
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->span, end);
  // The message contains double quotes, so this also checks that escaping it for the literal and
  // decoding it again gives back the same text.
  EXPECT_EQ(plain_string_value(*literal), message);
  EXPECT_EQ(describe(out), ":~ : core :~ : compile_error ! {«\"expected `struct`, \\\"enum\\\" or `union`\"»}");
}

TEST(CompileError, SpannedDiagnostics) {
  TokenStream syntax;
  // With no token to take a span from, the call site stands in for both ends.
  EXPECT_EQ(Diagnostic::spanned(syntax, "m"), Diagnostic::at(Span::call_site(), "m"));
  syntax.push(make_ident("a", Span{1}));
  EXPECT_EQ(Diagnostic::spanned(syntax, "m"), (Diagnostic{"m", Span{1}, Span{1}}));
  syntax.push(make_punct(',', Spacing::Alone, Span{2}));
  syntax.push(Group(Delimiter::Parenthesis, TokenStream(), Span{3}));
  // Only the first and the last token count: the comma's Span 2 appears nowhere, and a group in
  // last place gives its own span.
  EXPECT_EQ(Diagnostic::spanned(syntax, "m"), (Diagnostic{"m", Span{1}, Span{3}}));
}

// A message made at run time is a copy that outlives the string it was made
// from, and equals by its text a message of the same text kept elsewhere. A
// scope frees the texts kept since it began, and none kept before it: the
// sanitizer build sees a freed text read, and a text of an ended thread
// left unfreed.
TEST(Messages, RunTimeTextsLiveUntilTheirScopeEnds) {
  // Returns a temporary string that is gone at the end of the full expression, so a Diagnostic
  // that kept a pointer to it would read freed memory.
  const auto made = [](std::string what, int n) { return what + std::to_string(n); };
  const Diagnostic before = Diagnostic::at(Span{1}, made("before the scope ", 1));
  EXPECT_EQ(before, Diagnostic::at(Span{1}, "before the scope 1"));
  EXPECT_NE(before, Diagnostic::at(Span{1}, "before the scope 2"));
  {
    const MessageScope scope;
    const Diagnostic outer = Diagnostic::at(Span{2}, made(std::string(40, 'x'), 2));
    {
      // The end of this scope may free the text of `inner` but not that of `outer`, which was made
      // before it began and is read again below.
      const MessageScope nested;
      const Diagnostic inner = Diagnostic::at(Span{3}, made("in the nested scope ", 3));
      EXPECT_EQ(inner.message, "in the nested scope 3");
      EXPECT_EQ(to_compile_error(inner), to_compile_error(Diagnostic::at(Span{3}, "in the nested scope 3")));
    }
    EXPECT_EQ(outer.message, std::string(40, 'x') + "2");
    EXPECT_EQ(Message::copy_of("").size(), 0u);
  }
  // Read after both scopes have ended, since this text was kept before either of them.
  EXPECT_EQ(before.message, "before the scope 1");
  // The thread opens no MessageScope, so no scope's end releases the text made here. `join` waits
  // until the thread is over.
  std::thread([&] {
    const Diagnostic on_thread = Diagnostic::at(Span{4}, made("on a thread ", 4));
    EXPECT_EQ(on_thread.message, "on a thread 4");
  }).join();
}

}  // namespace
}  // namespace vantrel::tokens

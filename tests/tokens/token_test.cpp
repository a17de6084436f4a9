/*
 * Checks the token value types and the source map on small hand-built cases. The stream tests give
 * tokens literal span numbers, so that a changed span can be told from a changed token. The source
 * map tests take their spans from make_span, which is given byte offsets, and read them back
 * through locate as lines and character columns counted from 1. Each test builds its own objects,
 * so their order does not matter.
 */
#include "tokens/token.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support.hpp"
#include "tool_only/source_map.hpp"

namespace vantrel::tokens {
namespace {

using testing::describe;

TEST(TokenStream, AppendSliceAndEquality) {
  TokenStream a;
  a.push(make_ident("x", Span{1}));
  a.push(make_punct('+', Spacing::Alone, Span{2}));
  TokenStream b;
  b.push(make_literal("1", Span{3}));
  a.append(b);
  // Appends a temporary where the line above appends a named stream; both must add the same token.
  a.append(TokenStream(b));
  EXPECT_EQ(describe(a), "x + «1» «1»");
  EXPECT_EQ(describe(a.slice(1, 3)), "+ «1»");
  // A range that runs past the end gives an empty stream and is not clipped: the four tokens here
  // would otherwise leave two.
  EXPECT_TRUE(a.slice(2, 9).empty());
  // Equality sees spans; same_tokens does not.
  TokenStream respanned = a;
  // Also shows that the copy is changed alone: if `a` changed with it, the two would still be
  // equal.
  respanned.mutable_trees()[0].set_span(Span{8});
  EXPECT_NE(respanned, a);
  EXPECT_TRUE(same_tokens(respanned, a));
  TokenStream spaced = a;
  spaced.mutable_trees()[1] = make_punct('+', Spacing::Joint, Span{2});
  EXPECT_FALSE(same_tokens(spaced, a));
}

TEST(TokenStream, CopiesShareGroupContent) {
  TokenStream inner;
  inner.push(make_ident("a"));
  const Group group(Delimiter::Bracket, inner, Span{4});
  TokenStream s;
  s.push(group);
  const TokenStream copy = s;
  EXPECT_TRUE(copy[0].group()->stream().same_storage(group.stream()));
  EXPECT_EQ(copy[0].span(), Span{4});
  EXPECT_EQ(Group().stream().size(), 0u);
  EXPECT_EQ(Group().delimiter, Delimiter::None);
  // Groups compare by content, whether shared or not.
  EXPECT_EQ(Group(Delimiter::Bracket, inner, Span{4}), group);
  EXPECT_NE(Group(Delimiter::Parenthesis, inner, Span{4}), group);
}

// Texts are held inline up to 22 bytes and in a shared block beyond; each
// length around that edge keeps its bytes through copies, moves and
// assignments, and a copy outlives the text it was copied from.
TEST(Text, KeepsItsBytesAcrossTheInlineLimit) {
  for (std::size_t length : {0u, 1u, 21u, 22u, 23u, 64u}) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    SCOPED_TRACE(length);
    // Held in an optional so that it can be destroyed below while its copies live on.
    std::optional<Text> original(std::in_place, bytes);
    Text copy = *original;
    Text assigned("x");
    assigned = copy;
    original.reset();
    EXPECT_EQ(copy, bytes);
    EXPECT_EQ(assigned.size(), length);
    Text moved = std::move(copy);
    EXPECT_EQ(moved.view(), bytes);
    // A moved-from Text is empty at each length, whether its bytes were inline or shared.
    EXPECT_TRUE(copy.empty());
    moved = std::move(assigned);
    EXPECT_EQ(moved, bytes);
    const Text& same = moved;
    // Assigning a text to itself must not lose its bytes.
    moved = same;
    EXPECT_EQ(std::string(moved), bytes);
  }
  EXPECT_NE(Text("abc"), Text("abd"));
  EXPECT_EQ("'" + Text("a"), "'a");
}

TEST(TokenStream, Makers) {
  EXPECT_EQ(make_unsuffixed_int(32).text, "32");
  EXPECT_EQ(make_u64_suffixed(0).text, "0u64");
  // The largest 64-bit value must keep all its digits.
  EXPECT_EQ(make_u64_suffixed(18446744073709551615ull).text, "18446744073709551615u64");
  EXPECT_TRUE(make_ident("x").span.is_call_site());
  const Ident raw = make_ident("r#type");
  EXPECT_TRUE(raw.is_raw());
  EXPECT_EQ(raw.name(), "type");
  // A plain `r` is an ordinary name; it takes the `r#` prefix to make an identifier raw.
  EXPECT_FALSE(make_ident("r").is_raw());
}

TEST(SourceMap, LocatesLinesAndCharacterColumns) {
  SourceMap map;
  const FileId first = map.add_file("a.rs", "ab\nçé x\r\nlast");
  const FileId second = map.add_file("b.rs", "zz");
  EXPECT_EQ(map.file_name(second), "b.rs");
  EXPECT_EQ(map.file_text(first).size(), 15u);
  // Bytes 0 to 2 are "ab\n", the two accented letters take 3 to 6 and the space 7, so `x` is byte
  // 8 but the fourth character of its line.
  const Span x = map.make_span(first, 8, 9);  // `x`: after two 2-byte characters
  const std::optional<SourceLocation> at = map.locate(x);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->start_line, 2u);
  EXPECT_EQ(at->start_column, 4u);
  EXPECT_EQ(at->end_line, 2u);
  EXPECT_EQ(at->end_column, 5u);
  const Span last = map.make_span(first, 11, 15);
  EXPECT_EQ(map.locate(last)->start_line, 3u);
  EXPECT_EQ(map.locate(last)->start_column, 1u);
  EXPECT_EQ(map.line_text(first, 1), "ab");
  // The line's text leaves out the whole "\r\n", not just the "\n".
  EXPECT_EQ(map.line_text(first, 2), "çé x");
  EXPECT_EQ(map.line_text(first, 3), "last");
  // The file has three lines; asking for a fourth gives an empty text.
  EXPECT_EQ(map.line_text(first, 4), "");
  EXPECT_FALSE(map.locate(Span::call_site()).has_value());
  EXPECT_FALSE(map.locate(Span{999}).has_value());
}

TEST(SourceMap, JoinsFirstToLast) {
  SourceMap map;
  const FileId a = map.add_file("a.rs", "fn main() {}");
  const FileId b = map.add_file("b.rs", "x");
  const Span fn = map.make_span(a, 0, 2);
  const Span brace = map.make_span(a, 10, 12);
  const std::optional<SourceLocation> joined = map.locate(map.join(fn, brace));
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->start_offset, 0u);
  EXPECT_EQ(joined->end_offset, 12u);
  const Span other = map.make_span(b, 0, 1);
  // Spans in different files cannot be joined, so the first one comes back unchanged.
  EXPECT_EQ(map.join(fn, other), fn);
  EXPECT_EQ(map.join(fn, Span::call_site()), fn);
  // The first span also wins when it is the call site, even though the second has a location.
  EXPECT_EQ(map.join(Span::call_site(), fn), Span::call_site());
}

}  // namespace
}  // namespace vantrel::tokens

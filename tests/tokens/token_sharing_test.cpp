// Copies and slices of a token stream share its storage; a change to one of
// them never shows through the others.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {
namespace {

using testing::describe;

TokenStream abc() {
  TokenStream s;
  s.push(make_ident("a", Span{1}));
  s.push(make_ident("b", Span{2}));
  s.push(make_ident("c", Span{3}));
  return s;
}

TEST(TokenStreamSharing, ChangesToACopyOrSliceLeaveTheOthersAlone) {
  struct Row {
    const char* name;
    std::function<TokenStream(const TokenStream&)> view;  // a copy or a slice
    std::function<void(TokenStream&)> change;
    const char* expected;
  };
  const auto copy = [](const TokenStream& s) { return s; };
  const auto middle = [](const TokenStream& s) { return s.slice(1, 2); };
  const auto head = [](const TokenStream& s) { return s.slice(0, 2); };
  const Row rows[] = {
      {"push on a copy", copy, [](TokenStream& s) { s.push(make_punct(';')); }, "a b c ;"},
      {"push on a slice", middle, [](TokenStream& s) { s.push(make_punct(';')); }, "b ;"},
      {"push after a leading slice", head, [](TokenStream& s) { s.push(make_punct(';')); }, "a b ;"},
      {"append to a copy", copy, [](TokenStream& s) { s.append(abc().slice(2, 3)); }, "a b c c"},
      {"append moved to a slice", head, [](TokenStream& s) { s.append(abc()); }, "a b a b c"},
      {"reserve then push", middle,
       [](TokenStream& s) {
         s.reserve(8);
         s.push(make_ident("z"));
       },
       "b z"},
      {"change in place", middle, [](TokenStream& s) { s.mutable_trees()[0] = make_ident("q"); }, "q"},
      {"append to itself", head, [](TokenStream& s) { s.append(s); }, "a b a b"},
      {"push its own token", middle, [](TokenStream& s) { s.push(*s[0].ident()); }, "b b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TokenStream original = abc();
    TokenStream view = row.view(original);
    const TokenStream other = row.view(original);
    row.change(view);
    EXPECT_EQ(describe(view), row.expected);
    EXPECT_EQ(describe(original), "a b c");
    EXPECT_EQ(other, row.view(abc()));
  }
}

TEST(TokenStreamSharing, ASliceOutlivesItsSourceAndGrowsAlone) {
  TokenStream slice = abc().slice(0, 2);
  slice.push(*slice.front().ident());  // the only holder of storage that is not all its own
  slice.append(slice.slice(0, 1));
  EXPECT_EQ(describe(slice), "a b a a");
  EXPECT_EQ(slice[2].span(), Span{1});
  EXPECT_EQ(slice.slice(3, 4), slice.slice(0, 1));
  EXPECT_TRUE(slice.slice(1, 5).empty());
  TokenStream moved = std::move(slice);
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_TRUE(slice.empty());  // a moved-from stream is empty
  slice.push(make_ident("d"));
  EXPECT_EQ(describe(slice), "d");
}

TEST(TokenStreamSharing, AStreamAppendsItsOwnTreesWithAndWithoutRoom) {
  TokenStream with_room = abc();
  with_room.reserve(8);
  with_room.append(with_room);
  EXPECT_EQ(describe(with_room), "a b c a b c");

  // The appended trees are the content of a group in the storage that has
  // to grow for them.
  TokenStream full;
  full.push(Group(Delimiter::Parenthesis, abc()));
  for (const char* name : {"x", "y", "z"}) full.push(make_ident(name));
  full.append(full[0].group()->stream());
  EXPECT_EQ(describe(full), "(a b c) x y z a b c");
}

TEST(TokenStreamSharing, ARecordedTextStaysTrueToItsStream) {
  TokenStream s = abc();
  s.record_compact_text("a b c");
  ASSERT_NE(s.compact_text(), nullptr);
  EXPECT_EQ(*s.compact_text(), "a b c");
  EXPECT_EQ(s.slice(0, 2).compact_text(), nullptr);
  const TokenStream before = s;
  s.push(make_ident("d"));  // takes storage of its own: the recorded one never changes
  EXPECT_EQ(s.compact_text(), nullptr);
  EXPECT_EQ(describe(before), "a b c");
  EXPECT_EQ(*before.compact_text(), "a b c");
}

TEST(TokenStreamSharing, StreamsOutliveTheThreadThatMadeThem) {
  // Blocks freed on one thread are kept for that thread's next streams, and
  // a thread that ends gives its kept blocks back while its streams live on.
  std::vector<TokenStream> made(4);
  for (std::size_t i = 0; i < made.size(); ++i) {
    std::thread([&made, i] {
      for (int round = 0; round < 50; ++round) {
        TokenStream s;
        for (std::size_t n = 0; n < 40 * i + 3; ++n) s.push(make_ident("t"));
        s.push(Group(Delimiter::Brace, abc()));
        made[i] = std::move(s);
      }
    }).join();
  }
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].size(), 40 * i + 4);
    EXPECT_EQ(describe(made[i].back().group()->stream()), "a b c");
  }
  made.clear();  // freed here, on another thread than they were made on
  TokenStream after = abc();
  after.append(abc());
  EXPECT_EQ(describe(after), "a b c a b c");
}

}  // namespace
}  // namespace vantrel::tokens

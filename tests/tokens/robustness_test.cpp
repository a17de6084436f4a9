// Lexing any input ends with tokens or a diagnostic: never a crash, a
// hang, or recursion deeper than the group limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "corpus_files.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"
#include "tokens/print.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/streams.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::tokens {
namespace {

// Whatever lexes must print and re-lex to the same stream (the pretty form
// up to the spacing of punctuation), and errors must point into the input. True when the input lexed.
bool check_input(const std::string& text) {
  SourceMap map;
  const FileId file = map.add_file("random.rs", text);
  Result<TokenStream> tokens = lex(map, file);
  if (!tokens.ok()) {
    const std::optional<SourceLocation> at = map.locate(tokens.error().start);
    // An error at the end of the input may point just past its last byte, so an end_offset equal
    // to text.size() is accepted.
    EXPECT_TRUE(at.has_value() && at->end_offset <= text.size()) << "input: " << text;
    EXPECT_FALSE(tokens.error().message.empty());
    return false;
  }
  const std::string compact = to_compact_string(*tokens);
  // The reprinted tokens carry the call-site span instead of spans into random.rs, so both
  // comparisons below have to ignore spans.
  Result<TokenStream> again = lex_with_span(compact, Span::call_site());
  EXPECT_TRUE(again.ok() && same_tokens(*again, *tokens)) << "input: " << text << "\nprinted: " << compact;
  const std::string pretty = to_pretty_string(*tokens);
  again = lex_with_span(pretty, Span::call_site());
  EXPECT_TRUE(again.ok() && same_tokens_ignoring_spacing(*again, *tokens)) << "input: " << text << "\nprinted:\n"
                                                                             << pretty;
  return true;
}

// Being a raw string, the sample reaches the lexer with its backslashes as written. Parts of it
// are easy to misread: 'a is a lifetime while '\'' is a character, the block comment nests, and
// the 0 of 0..=10 is an integer although a dot follows, unlike the float `2.`.
const char* const kSample = R"RUST(#![allow(dead_code)]
//! Crate docs with "quotes" and a `tick`.
use std::collections::HashMap;
/// A thing.
#[derive(Debug, Clone)]
pub struct Thing<'a, T: ?Sized + 'a> where T: Send { name: &'a str, data: Vec<u8>, x: (u8, T) }
impl<'a, T> Thing<'a, T> {
    pub fn new(name: &'a str) -> Self { /* nested /* comment */ */ todo!() }
    fn f(&self) -> u64 { let s = r#"raw "str""#; let c = '\''; let b = b'\x7f'; 0x1f_u64 + 1_000 + s.len() as u64 }
    fn g(x: f64) -> f64 { 1.5e-3 * x + 2. - 'l: loop { break 'l 1.0 } }
}
const C: &[u8] = b"bytes\n"; static S: &str = "line\
    continued \u{1F600}"; fn h() { let _ = c"c string"; let t = x.0.1; for i in 0..=10 {} }
)RUST";

TEST(Robustness, MutatedRealSource) {
  // The seed is fixed and the draws use a plain remainder, not a library distribution whose
  // results may differ between standard libraries, so the same inputs come up in each run.
  std::mt19937 rng(4242);
  const std::string sample = kSample;
  // One stray quote, bracket or comment mark can change how everything after it lexes. 0xC3 alone
  // is an unfinished UTF-8 sequence, and 0xFF never occurs in UTF-8.
  const std::string bytes = "'\"#/*\\{}()[]r b0.e_!\n\xC3\xFF";
  int lexed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = sample;
    // One to three edits remove at most 12 bytes, so the text never becomes empty and the
    // remainder below is never by zero.
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      const std::size_t at = rng() % text.size();
      const char c = bytes[rng() % bytes.size()];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1 + rng() % 4); break;
      }
    }
    lexed += check_input(text) ? 1 : 0;
  }
  // More than a fifth of the 3000 inputs must lex, because check_input returns before the printing
  // checks for those that do not.
  EXPECT_GT(lexed, 600);
}

TEST(Robustness, RandomInput) {
  std::mt19937 rng(20240601);
  // Mostly characters that matter to the lexer, some random bytes.
  const std::string alphabet = "abrcx_019'\"#!/*\\{}()[]<>.:;,=-+&|^eEu{}\n \t\r\xC3\xA9\xF0";
  int lexed = 0;
  for (int round = 0; round < 5000; ++round) {
    const std::size_t length = rng() % 40;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // About one byte in eight is drawn from all 256 values, zero included, so the text need not
      // be valid UTF-8.
      text.push_back(rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()]);
    }
    lexed += check_input(text) ? 1 : 0;
  }
  // Enough inputs lex for the printing half of the check to matter.
  EXPECT_GT(lexed, 250);
}

TEST(Robustness, TruncatedRealSource) {
  const std::string source = kSample;
  // Runs from the empty prefix to the whole sample. A cut may fall inside a string, comment or
  // group, so either outcome is accepted and the result is not used.
  for (std::size_t cut = 0; cut <= source.size(); ++cut) {
    check_input(source.substr(0, cut));
  }
}

TEST(Robustness, TruncatedCorpusFiles) {
  const std::vector<std::filesystem::path> files = corpus::rust_files();
  // Has to stop the test here, since the pick below takes a remainder by files.size().
  ASSERT_FALSE(files.empty()) << "no Rust corpus at " << corpus::directory()
                              << ": run tests/corpus/fetch.sh build/corpus";
  std::mt19937 rng(99);
  for (int pick = 0; pick < 8; ++pick) {
    const auto& path = files[rng() % files.size()];
    const std::string source = corpus::read_file(path);
    for (int cut = 0; cut < 40; ++cut) {
      // An empty file would make the remainder divide by zero. Otherwise the prefix is shorter
      // than the file and may end inside a UTF-8 character.
      check_input(source.substr(0, source.empty() ? 0 : rng() % source.size()));
    }
  }
}

TEST(Robustness, DeepNestingIsAnErrorNotARecursion) {
  // Block comments nest in Rust as brackets do, so they are tried too. A lexer that used a stack
  // frame for each of the 200000 openers could run out of stack before it returned an error.
  for (const char* open : {"(", "[", "{", "/*"}) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += open;
    SourceMap map;
    Result<TokenStream> tokens = lex(map, map.add_file("deep.rs", text));
    ASSERT_FALSE(tokens.ok()) << open;
  }
  // Just inside the limit everything works, printing included.
  const std::string deepest = std::string(kMaxGroupDepth, '{') + "x" + std::string(kMaxGroupDepth, '}');
  Result<TokenStream> tokens = lex_with_span(deepest, Span::call_site());
  // Asserted separately because check_input would also accept an error here.
  ASSERT_TRUE(tokens.ok());
  check_input(deepest);
}

TEST(Robustness, StringLiteralsRoundTripAnyText) {
  std::mt19937 rng(7);
  const std::u32string pieces = U"a\"\\'`\n\r\t\0\x01\x7f\u00e9\u0301\u200b\U0001F600 {}#";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t length = rng() % 12;
    for (std::size_t i = 0; i < length; ++i) {
      const char32_t c = pieces[rng() % pieces.size()];
      // UTF-8 by hand, so that the test does not depend on the code under test.
      if (c < 0x80) {
        text.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        text.push_back(static_cast<char>(0xF0 | (c >> 18)));
        text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    const Literal literal = make_string_literal(text);
    // literal.text is the source spelling, so reading its value has to undo whatever escaping the
    // maker applied.
    EXPECT_EQ(plain_string_value(literal), text) << literal.text;
  }
}

}  // namespace
}  // namespace vantrel::tokens

#include "bridge/wire.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "corpus_files.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/streams.hpp"
#include "tool_only/strings.hpp"
#include "wire_builder.hpp"

namespace vantrel::bridge {
namespace {

using testing::WireBuilder;
using tokens::Delimiter;
using tokens::Span;
using tokens::Spacing;
using tokens::TokenStream;

TokenStream lex_source(std::string_view source) {
  tokens::SourceMap map;
  auto file = map.add_file("case.rs", std::string(source));
  auto lexed = tokens::lex(map, file);
  EXPECT_TRUE(lexed.ok()) << source << ": " << (lexed.ok() ? "" : lexed.error().message);
  return lexed.ok() ? std::move(lexed).value() : TokenStream();
}

void expect_round_trip(const TokenStream& stream, std::string_view what) {
  auto wire = encode(stream);
  auto back = decode(wire);
  ASSERT_TRUE(back.ok()) << what << ": " << back.error().message;
  // operator== compares spans as well as kinds, texts, spacing and nesting.
  EXPECT_TRUE(*back == stream) << what << "\n got: " << tokens::to_compact_string(*back);
}

TEST(WireRoundTrip, LexedSources) {
  static const char* const kSources[] = {
      "",
      "struct Pair { a: u8, b: u16 }",
      "enum E<'a, T: 'a + ?Sized> where T: Clone { A(&'a T), B { x: [u8; 4] } = 3 }",
      R"(x("a\n\"q\"", r#"r"x"#, b'a', b"xy\0", '\'', 'c', c"z", br##"q"##, cr"w"))",
      "1.5e3f32 0x1f 1_000u32 2.5E-3f64 1. 0b1 0o7 1..2 x.0.1 1i128",
      "r#type r#fn r#match été _ __x Größe 变量",
      ":: -> => >>= ..= <<= != && || # $ ? ~ @ ! ; , .",
      "/// outer doc\n//! inner doc\nstruct S;",
      "((([{ a }])))",
      "union U { a: u32 } #[vantrel(with = |u| make(u))] fn f() -> ! { loop {} }",
  };
  for (const char* source : kSources) expect_round_trip(lex_source(source), source);
}

TEST(WireRoundTrip, TokensTheLexerNeverMakes) {
  TokenStream inner;
  inner.push(tokens::make_literal("-1", Span{7}));
  inner.push(tokens::make_punct(',', Spacing::Alone, Span{0xFFFFFFFFu}));
  inner.push(tokens::make_literal("-2.5f64"));
  TokenStream stream;
  stream.push(tokens::Group(Delimiter::None, inner, Span{3}));
  stream.push(tokens::Group(Delimiter::Bracket, TokenStream(), Span{}));
  stream.push(tokens::make_punct('\'', Spacing::Joint, Span{1}));
  stream.push(tokens::make_ident("vantrel", Span{2}));
  expect_round_trip(stream, "negative literals, invisible and empty groups, extreme handles");
}

// Calls `check(path, tokens)` for each file of the real-source corpus that
// lexes (a file that does not is not Rust 2021 as the compiler would lex it).
template <class Check>
void for_each_corpus_stream(Check check) {
  const std::filesystem::path root = corpus::directory();
  ASSERT_TRUE(std::filesystem::is_directory(root))
      << root << " is missing: run tests/corpus/fetch.sh build/corpus first";
  std::size_t files = 0;
  for (const std::filesystem::path& path : corpus::rust_files()) {
    tokens::SourceMap map;
    auto lexed = tokens::lex(map, map.add_file(path.string(), corpus::read_file(path)));
    if (!lexed.ok()) continue;
    check(path, *lexed);
    ++files;
  }
  EXPECT_GT(files, 0u) << "no .rs file under " << root;
}

// Every token of real Rust sources must pass the checks of the decoder.
TEST(WireRoundTrip, Corpus) {
  for_each_corpus_stream([](const std::filesystem::path& path, const TokenStream& lexed) {
    auto back = decode(encode(lexed));
    ASSERT_TRUE(back.ok()) << path << ": " << back.error().message;
    ASSERT_TRUE(*back == lexed) << path;
  });
}

// The stream with every token at the call site but every `keep_every`-th
// (counted over the whole tree, none when 0), which keeps its span.
TokenStream at_call_site(const TokenStream& stream, std::size_t keep_every, std::size_t& count) {
  TokenStream out;
  for (const tokens::TokenTree& tree : stream) {
    const bool keep = keep_every != 0 && ++count % keep_every == 0;
    const Span span = keep ? tree.span() : Span::call_site();
    if (const auto* g = tree.group()) {
      out.push(tokens::Group(g->delimiter, at_call_site(g->stream(), keep_every, count), span));
    } else {
      tokens::TokenTree copy = tree;
      copy.set_span(span);
      out.push(std::move(copy));
    }
  }
  return out;
}

void expect_output_round_trip(const TokenStream& stream, std::string_view what) {
  auto back = decode(encode_output(stream));
  ASSERT_TRUE(back.ok()) << what << ": " << back.error().message;
  EXPECT_TRUE(*back == stream) << what << "\n got: " << tokens::to_compact_string(*back);
}

// The derive's output sends its own tokens as text: every token of real
// sources, made to stand at the call site, all of them or with input tokens
// among them (runs broken at every kind of token, joint punctuation among
// them), comes back the same, spans and spacing included.
TEST(OutputWire, CorpusTokensAtTheCallSiteComeBackTheSame) {
  for_each_corpus_stream([](const std::filesystem::path& path, const TokenStream& lexed) {
    for (std::size_t keep_every : {0, 2, 7}) {
      std::size_t count = 0;
      expect_output_round_trip(at_call_site(lexed, keep_every, count),
                               path.string() + ", keeping every " + std::to_string(keep_every));
    }
  });
}

TEST(OutputWire, TextStopsAtInvisibleGroupsAndJointPunctuation) {
  TokenStream inner;
  inner.push(tokens::make_ident("a"));
  TokenStream stream;
  stream.push(tokens::make_ident("x"));
  stream.push(tokens::Group(Delimiter::None, inner));                      // no text can write it
  stream.push(tokens::make_punct(':', Spacing::Joint));
  stream.push(tokens::make_punct(':', Spacing::Joint));                     // joint to an input token
  stream.push(tokens::make_punct('=', Spacing::Alone, Span{4}));
  stream.push(tokens::make_literal("1u64"));
  expect_output_round_trip(stream, "an invisible group and joint punctuation before an input token");
  auto wire = encode_output(stream);
  // x as text, the invisible group and its content as text, both joint `:`
  // (text cannot end in either) and `=` as records, the literal as text.
  std::size_t texts = 0;
  for (std::size_t i = 4; i < wire.size();) {
    const auto kind = static_cast<WireKind>(wire[i]);
    if (kind == WireKind::Text) ++texts;
    if (kind == WireKind::Text) {
      i += 5 + (wire[i + 1] | wire[i + 2] << 8);
    } else if (kind == WireKind::Punct) {
      i += 7;
    } else if (kind == WireKind::GroupOpen) {
      i += 6;
    } else {
      i += 1;
    }
  }
  EXPECT_EQ(texts, 3u);
}

// An identifier made at the call site from a name the compiler took with
// newer Unicode tables (U+36BF0 is unassigned in the lexer's) cannot travel
// as text, which the lexer reads: it goes as a record.
TEST(OutputWire, IdentifiersOfNewerUnicodeGoAsRecords) {
  TokenStream stream;
  stream.push(tokens::make_ident("static"));
  stream.push(tokens::make_ident("RECURSIVE_COUNT_\xF0\xB6\xAF\xB0"));
  stream.push(tokens::make_punct(':'));
  stream.push(tokens::make_ident("\xF0\xB6\xAF\xB0" "a"));
  stream.push(tokens::make_punct(';'));
  expect_output_round_trip(stream, "identifiers with an unassigned code point");
}

// A lifetime whose `'` is at the call site and whose name is an input token
// (a wire may say so): the text before it cannot end in the `'`, alone or
// joint, since `'` lexes only with its name.
TEST(OutputWire, TextNeverEndsInTheApostropheOfALifetime) {
  for (Spacing spacing : {Spacing::Alone, Spacing::Joint}) {
    TokenStream stream;
    stream.push(tokens::make_punct('<'));
    stream.push(tokens::make_punct('\'', spacing));
    stream.push(tokens::make_ident("a", Span{5}));
    stream.push(tokens::make_punct('>'));
    expect_output_round_trip(stream, spacing == Spacing::Alone ? "alone" : "joint");
  }
}

struct MalformedCase {
  const char* name;
  std::vector<std::uint8_t> wire;
  std::string_view message;
  std::uint32_t span;
};

TEST(WireDecode, RejectsMalformedWires) {
  const MalformedCase kCases[] = {
      {"empty", {}, "missing header", 0},
      {"wrong header", WireBuilder().headerless().u8('V').u8('T').u8('W').u8('2').bytes(),
       "missing header", 0},
      {"unknown kind", WireBuilder().u8(0).bytes(), "unknown record kind", 0},
      {"kind past the last", WireBuilder().u8(6).bytes(), "unknown record kind", 0},
      {"ident without span", WireBuilder().kind(WireKind::Ident).text("a").bytes(),
       "truncated identifier", 0},
      {"ident length past the end", WireBuilder().kind(WireKind::Ident).u32(100).bytes(),
       "truncated identifier", 0},
      {"literal length near 2^32", WireBuilder().kind(WireKind::Literal).u32(0xFFFFFFFFu).bytes(),
       "truncated literal", 0},
      {"punct without span", WireBuilder().kind(WireKind::Punct).u8('+').u8(0).bytes(),
       "truncated punctuation", 0},
      {"group without span", WireBuilder().kind(WireKind::GroupOpen).u8(0).bytes(),
       "truncated group", 0},
      {"empty ident", WireBuilder().ident("", 4).bytes(), "invalid identifier", 4},
      {"ident starting with a digit", WireBuilder().ident("1a", 4).bytes(), "invalid identifier", 4},
      {"ident with a dash", WireBuilder().ident("a-b", 4).bytes(), "invalid identifier", 4},
      {"ident with a space", WireBuilder().ident("a b", 4).bytes(), "invalid identifier", 4},
      {"lifetime as ident", WireBuilder().ident("'a", 4).bytes(), "invalid identifier", 4},
      {"ident of invalid UTF-8", WireBuilder().ident("\xC3\x28", 4).bytes(), "invalid identifier", 4},
      {"ident of an overlong encoding", WireBuilder().ident("\xC1\x81", 4).bytes(),
       "invalid identifier", 4},
      {"ident of a non-XID character", WireBuilder().ident("a\xE2\x82\xAC", 4).bytes(),
       "invalid identifier", 4},
      {"raw self", WireBuilder().ident("r#self", 4).bytes(), "invalid identifier", 4},
      {"raw underscore", WireBuilder().ident("r#_", 4).bytes(), "invalid identifier", 4},
      {"raw crate", WireBuilder().ident("r#crate", 4).bytes(), "invalid identifier", 4},
      {"raw of raw", WireBuilder().ident("r#r#x", 4).bytes(), "invalid identifier", 4},
      {"raw prefix alone", WireBuilder().ident("r#", 4).bytes(), "invalid identifier", 4},
      {"dollar outside $crate", WireBuilder().ident("$self", 4).bytes(), "invalid identifier", 4},
      {"raw $crate", WireBuilder().ident("r#$crate", 4).bytes(), "invalid identifier", 4},
      {"punct letter", WireBuilder().punct('a', 0, 5).bytes(), "invalid punctuation character", 5},
      {"punct delimiter", WireBuilder().punct('(', 0, 5).bytes(), "invalid punctuation character", 5},
      {"punct NUL", WireBuilder().punct('\0', 0, 5).bytes(), "invalid punctuation character", 5},
      {"punct space", WireBuilder().punct(' ', 0, 5).bytes(), "invalid punctuation character", 5},
      {"spacing code 2", WireBuilder().punct('+', 2, 5).bytes(), "invalid spacing", 5},
      {"empty literal", WireBuilder().literal("", 6).bytes(), "invalid literal", 6},
      {"two literals", WireBuilder().literal("1 2", 6).bytes(), "invalid literal", 6},
      {"unterminated string", WireBuilder().literal("\"abc", 6).bytes(), "invalid literal", 6},
      {"literal with a comment", WireBuilder().literal("1/*c*/", 6).bytes(), "invalid literal", 6},
      {"literal with trailing space", WireBuilder().literal("1 ", 6).bytes(), "invalid literal", 6},
      {"ident as literal", WireBuilder().literal("abc", 6).bytes(), "invalid literal", 6},
      {"negative string", WireBuilder().literal("-\"s\"", 6).bytes(), "invalid literal", 6},
      {"double minus", WireBuilder().literal("--1", 6).bytes(), "invalid literal", 6},
      {"minus then space", WireBuilder().literal("- 1", 6).bytes(), "invalid literal", 6},
      {"minus alone", WireBuilder().literal("-", 6).bytes(), "invalid literal", 6},
      {"literal of invalid UTF-8", WireBuilder().literal("\"\xFF\"", 6).bytes(), "invalid literal", 6},
      {"delimiter code 4", WireBuilder().open(4, 7).close().bytes(), "invalid delimiter", 7},
      {"close without open", WireBuilder().ident("a").close().bytes(), "unbalanced group close", 0},
      {"open without close", WireBuilder().open(1, 8).open(0, 9).close().bytes(), "unclosed group", 8},
  };
  for (const auto& c : kCases) {
    auto result = decode(c.wire);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos)
        << c.name << ": " << result.error().message;
    EXPECT_EQ(result.error().start, Span{c.span}) << c.name;
    EXPECT_EQ(result.error().end, Span{c.span}) << c.name;
  }
}

TEST(WireDecode, AcceptsValidTextsOfEveryKind) {
  const char* const kIdents[] = {"a", "_", "_0", "self", "Self", "crate", "r#type", "r#a", "été",
                                 "r#été", "Größe", "x\xCC\x81", "$crate"};
  for (const char* text : kIdents) EXPECT_TRUE(is_valid_ident_text(text)) << text;
  // Identifiers come from the compiler, which has checked them with its own
  // Unicode tables: U+2EBF0 (Unicode 15.1), a joiner that continues a name
  // from 15.1 on; `a·b`, whose dot continues one in every version. rustc
  // 1.95 compiles `struct NAME;` for each. A code point that the derive's
  // tables (Unicode 17.0) leave unassigned may be a newer compiler's letter.
  for (const char* text : {"\xF0\xAE\xAF\xB0", "r#\xF0\xAE\xAF\xB0", "a\xE2\x80\x8D", "a\xC2\xB7" "b",
                           "a\xCD\xB8"}) {
    EXPECT_TRUE(is_valid_ident_text(text)) << text;
  }
  const char* const kLiterals[] = {"0", "-0", "-1i8", "-2.5e-3f64", "1.", "'\\u{1F600}'", "b'\\x7f'",
                                   "\"multi\nline\"", "r###\"a\"##b\"###", "c\"x\"", "1u128"};
  for (const char* text : kLiterals) EXPECT_TRUE(is_valid_literal_text(text)) << text;
}

TEST(WireDecode, NestingDepthLimit) {
  auto nested = [](std::size_t depth) {
    WireBuilder b;
    for (std::size_t i = 0; i < depth; ++i) b.open(static_cast<std::uint8_t>(i % 4), static_cast<std::uint32_t>(i + 1));
    for (std::size_t i = 0; i < depth; ++i) b.close();
    return b.bytes();
  };
  EXPECT_TRUE(decode(nested(tokens::kMaxGroupDepth)).ok());
  auto deeper = decode(nested(tokens::kMaxGroupDepth + 1));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().message, "vantrel: delimiters nested more than 256 levels deep");
  EXPECT_EQ(deeper.error().start, Span{tokens::kMaxGroupDepth + 1});
}

// The bytes of a wire, in a container that the damage tests below can edit.
std::vector<std::uint8_t> bytes_of(const Wire& wire) { return {wire.begin(), wire.end()}; }

// A wire with every kind of record, for the damage tests below.
std::vector<std::uint8_t> rich_wire() {
  return bytes_of(encode(lex_source(
      "#[vantrel(bound = \"T: Clone\")] pub(crate) enum r#E<'a, T, const N: usize = 3> "
      "where T: 'a { A { x: &'a [T; N] } = -1, B(r\"raw\", b'q', 1.5e3f32, été) }")));
}

// Decode accepts only canonical wires: whatever it accepts re-encodes to the
// very same bytes.
void expect_rejected_or_canonical(const std::vector<std::uint8_t>& wire, const std::string& what) {
  auto result = decode(wire);
  if (result.ok()) {
    EXPECT_EQ(bytes_of(encode(*result)), wire) << what;
  }
}

TEST(WireDecode, TruncationAtEveryByte) {
  auto wire = rich_wire();
  std::size_t rejected = 0;
  for (std::size_t n = 0; n < wire.size(); ++n) {
    std::vector<std::uint8_t> prefix(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n));
    rejected += decode(prefix).ok() ? 0 : 1;
    expect_rejected_or_canonical(prefix, "prefix of " + std::to_string(n) + " bytes");
  }
  EXPECT_GT(rejected, wire.size() / 2);
}

TEST(WireDecode, RandomMutations) {
  const auto wire = rich_wire();
  std::mt19937 rng(20240601);
  std::size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    auto mutated = wire;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !mutated.empty(); ++e) {
      std::size_t at = rng() % mutated.size();
      switch (rng() % 4) {
        case 0: mutated[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: mutated[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
        default: mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at)); break;
      }
    }
    accepted += decode(mutated).ok() ? 1 : 0;
    expect_rejected_or_canonical(mutated, "round " + std::to_string(round));
  }
  // Changed span handles and characters keep a wire valid: the canonical
  // check above has really run.
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace vantrel::bridge

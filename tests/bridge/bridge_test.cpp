/*
 * Tests the C boundary of the derive: bytes of a token wire go in, and a status and a buffer of
 * bytes come out. Some tests run `run_transform` with a small stand-alone transform, to reach
 * malformed input, exceptions and failed allocations; others send lexed Rust source through the
 * real derive. Failures are mostly expected as a compile error inside an OK result, so the helpers
 * decode the output and look for that one token pattern. Output buffers are copied into vectors
 * and then handed back to `vantrel_bridge_free`.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/transform.hpp"
#include "bridge/wire.hpp"
#include "failing_allocator.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"
#include "tokens/print.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"
#include "wire_builder.hpp"

namespace vantrel::bridge {
namespace {

using testing::WireBuilder;
using tokens::Span;
using tokens::TokenStream;

struct Output {
  int status;
  std::vector<std::uint8_t> wire;
};

// Runs one transform and takes its output over into a vector, so that the tests have no buffer to
// free. The wire stays empty when the call leaves `out` null, and the status tells that apart from
// a real output.
Output call(const std::vector<std::uint8_t>& in, Transform transform) {
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
  int status = run_transform(in.data(), in.size(), &out, &out_len, transform);
  Output result{status, {}};
  if (out != nullptr) {
    result.wire.assign(out, out + out_len);
    vantrel_bridge_free(out, out_len);
  }
  return result;
}

// `start` is the span of the first `:` and `end` that of the brace group, the two ends of the
// error's tokens.
struct CompileError {
  std::string message;
  Span start;
  Span end;
};

// The message of a stream that is exactly `::core::compile_error!{ "..." }`.
std::optional<CompileError> as_compile_error(const TokenStream& s) {
  // Each `::` is two punctuation tokens, so the count is 2 + 1 + 2 + 1 + 1 + 1 = 8, with the brace
  // group as a single token. An exact size also rules out anything before or after the error.
  if (s.size() != 8 || !s[0].is_punct(':') || !s[1].is_punct(':') || !s[2].is_ident("core") ||
      !s[3].is_punct(':') || !s[4].is_punct(':') || !s[5].is_ident("compile_error") ||
      !s[6].is_punct('!') || !s[7].is_group(tokens::Delimiter::Brace)) {
    return std::nullopt;
  }
  const auto& body = s[7].group()->stream();
  if (body.size() != 1 || body[0].literal() == nullptr) return std::nullopt;
  auto text = tokens::plain_string_value(*body[0].literal());
  if (!text) return std::nullopt;
  return CompileError{*text, s[0].span(), s[7].span()};
}

// Nothing for a status other than OK, for a wire that does not decode and for a stream that is no
// compile error; the callers assert on the result before they read it.
std::optional<CompileError> compile_error_of(const Output& out) {
  if (out.status != VANTREL_BRIDGE_OK) return std::nullopt;
  auto stream = decode(out.wire);
  if (!stream.ok()) return std::nullopt;
  return as_compile_error(*stream);
}

TokenStream identity(const TokenStream& s) { return s; }

// Each token and the group have a different nonzero handle, so a lost or swapped span changes the
// bytes that are compared. The content need not be a valid struct, as `identity` never parses it.
std::vector<std::uint8_t> sample_wire() {
  return WireBuilder().ident("struct", 1).ident("Pair", 2).open(1, 3).ident("a", 4).punct(':', 0, 5)
      .ident("u8", 6).punct(',', 0, 7).literal("-1", 8).close().bytes();
}

TEST(Bridge, PassesTheTransformedStreamThrough) {
  auto in = sample_wire();
  auto out = call(in, identity);
  ASSERT_EQ(out.status, VANTREL_BRIDGE_OK);
  EXPECT_EQ(out.wire, in);
}

TEST(Bridge, MalformedInputBecomesACompileErrorAtTheTokenAtFault) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> wire;
    std::string_view message;
    std::uint32_t span;
  };
  // The span is that of the faulty token, not of its neighbour or group: `9lives` is blamed at 2
  // and the open string at 3, inside group 1. Where no span could be read, as in the record cut
  // off after its kind byte, 0 is expected, the call site.
  const Case kCases[] = {
      {"no header", {}, "missing header", 0},
      {"bad identifier", WireBuilder().ident("ok", 1).ident("9lives", 2).bytes(), "invalid identifier", 2},
      {"bad literal", WireBuilder().open(0, 1).literal("\"open", 3).close().bytes(), "invalid literal", 3},
      {"truncated", WireBuilder().ident("a", 1).u8(2).bytes(), "truncated punctuation", 0},
  };
  for (const auto& c : kCases) {
    auto error = compile_error_of(call(c.wire, identity));
    ASSERT_TRUE(error) << c.name;
    // A search and not a comparison, because the full message also has a prefix and a byte
    // position.
    EXPECT_NE(error->message.find(c.message), std::string::npos) << c.name << ": " << error->message;
    EXPECT_EQ(error->start, Span{c.span}) << c.name;
    EXPECT_EQ(error->end, Span{c.span}) << c.name;
  }
}

TEST(Bridge, ExceptionsBecomeCompileErrorsAtTheCallSite) {
  struct Case {
    const char* name;
    Transform transform;
    std::string_view message;
  };
  // The return types are written out because a body that only throws would be deduced to return
  // void, which does not convert to a Transform returning a stream.
  const Case kCases[] = {
      {"std::exception", [](const TokenStream&) -> TokenStream { throw std::runtime_error("boom"); },
       "vantrel: internal error in the derive: boom"},
      {"bad_alloc", [](const TokenStream&) -> TokenStream { throw std::bad_alloc(); },
       "vantrel: the derive ran out of memory"},
      {"not an exception class", [](const TokenStream&) -> TokenStream { throw 42; },
       "vantrel: internal error in the derive: unknown exception"},
  };
  for (const auto& c : kCases) {
    auto error = compile_error_of(call(sample_wire(), c.transform));
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->message, c.message) << c.name;
    EXPECT_TRUE(error->start.is_call_site()) << c.name;
    EXPECT_TRUE(error->end.is_call_site()) << c.name;
  }
}

TEST(Bridge, RejectsInvalidArguments) {
  std::uint8_t byte = 0;
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(vantrel_bridge_derive(&byte, 1, nullptr, &len), VANTREL_BRIDGE_INVALID_ARGUMENT);
  EXPECT_EQ(vantrel_bridge_derive(&byte, 1, &out, nullptr), VANTREL_BRIDGE_INVALID_ARGUMENT);
  // A null input is refused here because its length is 1; with length 0 it is accepted below.
  EXPECT_EQ(vantrel_bridge_derive(nullptr, 1, &out, &len), VANTREL_BRIDGE_INVALID_ARGUMENT);
  // An empty input is a malformed wire, reported as a compile error.
  EXPECT_EQ(vantrel_bridge_derive(nullptr, 0, &out, &len), VANTREL_BRIDGE_OK);
  vantrel_bridge_free(out, len);
}

// Fails the k-th allocation (alone, or with every later one) for every k the
// call reaches: the result is always the stream, the out-of-memory compile
// error, or the out-of-memory status, and never a crash or a leak.
TEST(Bridge, AllocationFailureAtEveryStep) {
  const auto in = sample_wire();
  const std::string oom = "vantrel: the derive ran out of memory";
  for (bool and_after : {false, true}) {
    // No upper bound is needed: if the call makes n allocations, numbered from 0, then k = n is
    // the first that is not reached, and the loop ends there.
    for (std::size_t k = 0;; ++k) {
      std::uint8_t* out = nullptr;
      std::size_t len = 0;
      testing::fail_allocation(k, and_after);
      int status = run_transform(in.data(), in.size(), &out, &len, identity);
      // Disarmed before the output is copied, since the vector below allocates through the same
      // operator new.
      bool reached = testing::stop_failing();
      std::vector<std::uint8_t> wire;
      if (out != nullptr) wire.assign(out, out + len);
      vantrel_bridge_free(out, len);
      // When a single allocation fails, later ones succeed again, so there is memory to build the
      // compile error and the status must be OK. When all later ones fail too, even that error may
      // be impossible to build.
      if (!and_after) {
        ASSERT_EQ(status, VANTREL_BRIDGE_OK) << "k = " << k;
      }
      if (status == VANTREL_BRIDGE_OK) {
        auto error = compile_error_of(Output{status, wire});
        EXPECT_TRUE(wire == in || (error && error->message == oom)) << "k = " << k;
      } else {
        EXPECT_EQ(status, VANTREL_BRIDGE_OUT_OF_MEMORY) << "k = " << k;
        EXPECT_EQ(out, nullptr);
      }
      // Nothing failed in this round, so the output must be the plain stream and not the error.
      if (!reached) {
        EXPECT_EQ(wire, in);
        break;
      }
    }
  }
}

// The texts of a call's errors are freed when it returns: a process that
// calls the derive many times (an IDE's macro server) keeps nothing from one
// call to the next. The first calls fill the thread's caches of blocks.
TEST(Bridge, KeepsNoErrorTextsFromOneCallToTheNext) {
  const auto malformed = WireBuilder().ident("ok", 1).ident("9lives", 2).bytes();
  const auto throwing = [](const TokenStream&) -> TokenStream { throw std::runtime_error(std::string(30, 'e')); };
  std::ptrdiff_t live = 0;
  for (int call_number = 0; call_number < 6; ++call_number) {
    auto error = compile_error_of(call(malformed, identity));
    ASSERT_TRUE(error);
    // Byte 15 is where the faulty record starts: 4 bytes of header, then 11 for `ok` (kind 1,
    // length 4, text 2, span 4).
    EXPECT_EQ(error->message, "vantrel: malformed token wire: invalid identifier (at byte 15)");
    error = compile_error_of(call(sample_wire(), throwing));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "vantrel: internal error in the derive: " + std::string(30, 'e'));
    // The message held here is an allocation of the test itself and has to go before the count is
    // taken.
    error.reset();
    // The third call sets the baseline, and calls 3 to 5 must match it exactly; even one text kept
    // per call would raise the count.
    if (call_number == 2) live = testing::live_allocations();
    if (call_number > 2) {
      EXPECT_EQ(testing::live_allocations(), live) << "call " << call_number;
    }
  }
}

// Through the C ABI with the real derive.
struct Derived {
  TokenStream input;
  TokenStream output;
};

Derived derive_source(std::string_view source) {
  // The map ends with this function, so the handles in the returned streams can be compared with
  // each other but no longer located.
  tokens::SourceMap map;
  auto lexed = tokens::lex(map, map.add_file("input.rs", std::string(source)));
  // GoogleTest's ASSERT macros work only in functions returning void, hence EXPECT with an
  // explicit return of empty streams.
  EXPECT_TRUE(lexed.ok()) << source;
  if (!lexed.ok()) return {};
  auto in = encode(*lexed);
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(vantrel_bridge_derive(in.data(), in.size(), &out, &len), VANTREL_BRIDGE_OK);
  std::vector<std::uint8_t> wire(out, out + len);
  vantrel_bridge_free(out, len);
  auto decoded = decode(wire);
  EXPECT_TRUE(decoded.ok()) << source;
  if (!decoded.ok()) return {};
  return {*lexed, *decoded};
}

// Lists a group's own span before those of its content, at every depth.
void collect_spans(const TokenStream& s, std::vector<Span>& spans) {
  for (const auto& tree : s) {
    spans.push_back(tree.span());
    if (const auto* g = tree.group()) collect_spans(g->stream(), spans);
  }
}

TEST(BridgeDerive, OutputNamesOnlyInputSpansOrTheCallSite) {
  auto d = derive_source("struct Pair<T> { a: u8, b: T }");
  // Checked first, because a compile error standing at the call site would also pass the span
  // check in the loop.
  EXPECT_FALSE(as_compile_error(d.output)) << tokens::to_compact_string(d.output);
  std::vector<Span> in_spans;
  collect_spans(d.input, in_spans);
  std::vector<Span> out_spans;
  collect_spans(d.output, out_spans);
  bool pair_kept = false;
  for (std::size_t i = 0; i < out_spans.size(); ++i) {
    Span s = out_spans[i];
    EXPECT_TRUE(s.is_call_site() || std::find(in_spans.begin(), in_spans.end(), s) != in_spans.end())
        << "handle " << s.handle;
    // Token 1 of the input is `Pair`, after `struct`. Without this check an output made wholly of
    // call-site spans would pass.
    pair_kept = pair_kept || s == d.input[1].span();
  }
  EXPECT_TRUE(pair_kept) << "the type's name lost its span";
}

// Writes `stream` through the C ABI's writer, as the procedural-macro crate
// does, token by token in stream order.
void write_tokens(vantrel_bridge_writer* w, const TokenStream& stream) {
  for (const auto& tree : stream) {
    if (const auto* i = tree.ident()) {
      const auto text = i->text.view();
      // Kind 1 marks an identifier and kind 3, below, a literal.
      vantrel_bridge_write_text(w, 1, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                i->span.handle);
    } else if (const auto* l = tree.literal()) {
      const auto text = l->text.view();
      vantrel_bridge_write_text(w, 3, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                l->span.handle);
    } else if (const auto* p = tree.punct()) {
      vantrel_bridge_write_punct(w, static_cast<std::uint8_t>(p->ch), p->spacing == tokens::Spacing::Joint ? 1 : 0,
                                 p->span.handle);
    } else if (const auto* g = tree.group()) {
      const std::uint8_t code = g->delimiter == tokens::Delimiter::Parenthesis ? 0
                                : g->delimiter == tokens::Delimiter::Brace     ? 1
                                : g->delimiter == tokens::Delimiter::Bracket   ? 2
                                                                               : 3;
      // The first number is 1 to open and 0 to close. The content is written between the two
      // calls, and the closing one passes 0 for delimiter and span.
      vantrel_bridge_write_group(w, 1, code, g->span.handle);
      write_tokens(w, g->stream());
      vantrel_bridge_write_group(w, 0, 0, 0);
    }
  }
}

// The writer makes the wire that `encode` makes, and the derive's output on
// it is the same as through vantrel_bridge_derive.
TEST(BridgeWriter, WritesTheWireEncodeMakes) {
  // The sources mix lifetimes, attributes, negative numbers, escapes, raw names and strings, and
  // an empty stream. The `fn` source is no type, but two compile errors can be compared byte for
  // byte as well.
  for (std::string_view source : {
           "struct Pair<'a, T: Clone> { a: &'a [u8; 4], #[vantrel(default)] b: Option<T> }",
           "enum E { A = -1, B(\"s\\n\", b'x', 1.5e3f32), C { r#type: char } }",
           "fn f() -> u8 { 'x' as u8 >>= 2; r#\"raw\"#; $crate::a::<b>() }",
           "",
       }) {
    tokens::SourceMap map;
    auto lexed = tokens::lex(map, map.add_file("input.rs", std::string(source)));
    ASSERT_TRUE(lexed.ok()) << source;
    auto wire = encode(*lexed);
    std::uint8_t* expected = nullptr;
    std::size_t expected_len = 0;
    ASSERT_EQ(vantrel_bridge_derive(wire.data(), wire.size(), &expected, &expected_len), VANTREL_BRIDGE_OK);

    vantrel_bridge_writer* w = vantrel_bridge_writer_new();
    ASSERT_NE(w, nullptr);
    write_tokens(w, *lexed);
    // The bytes are copied before the writer is passed to the derive; the test does not touch it
    // afterwards.
    const std::vector<std::uint8_t> written(w->wire.begin(), w->wire.end());
    EXPECT_EQ(written, std::vector<std::uint8_t>(wire.begin(), wire.end())) << source;
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    ASSERT_EQ(vantrel_bridge_derive_written(w, &out, &out_len), VANTREL_BRIDGE_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + out_len),
              std::vector<std::uint8_t>(expected, expected + expected_len))
        << source;
    vantrel_bridge_free(out, out_len);
    vantrel_bridge_free(expected, expected_len);
  }
}

TEST(BridgeDerive, ParseFailureIsOneCompileError) {
  // The source lexes and decodes without error, so the failure comes from the derive's own
  // parsing. The wording of the message is left open.
  auto d = derive_source("fn not_a_type() {}");
  auto error = as_compile_error(d.output);
  ASSERT_TRUE(error) << tokens::to_compact_string(d.output);
  EXPECT_FALSE(error->message.empty());
}

}  // namespace
}  // namespace vantrel::bridge

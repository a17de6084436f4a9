/*
 * Converts between the written form of Rust literals and the text they stand for, and tells which
 * kind of literal a text is. string_value classifies a literal with the raw scanner, then decodes
 * its body through Unescaper or, for a raw string, cuts the body out with raw_body. In the other
 * direction, make_string_literal quotes and escapes a text, sharing append_escape_debug with the
 * error messages. Unescaper's methods share one cursor and stop at the first error, so the output
 * buffer may then already hold the part decoded before it.
 */
#include "tokens/literal.hpp"

#include <array>
#include <cstring>

#include "tokens/characters.hpp"
#include "tokens/scanner.hpp"
#include "tokens/unicode_xid.hpp"
#include "tokens/utf8.hpp"

namespace vantrel::tokens {
namespace {

bool is_byte_mode(QuoteMode mode) { return mode == QuoteMode::ByteStr || mode == QuoteMode::Byte; }
bool is_string_mode(QuoteMode mode) { return mode != QuoteMode::Char && mode != QuoteMode::Byte; }

TextBuffer quoted_char(std::string_view body, std::size_t i) {
  char32_t cp = 0;
  std::size_t len = utf8::decode(body, i, cp);
  TextBuffer out;
  if (len == 0) {
    out.append("\\u{fffd}");
  } else {
    append_escape_debug(out, cp);
  }
  return out;
}

// Reads the body one character at a time and knows every escape.
class Unescaper {
 public:
  // `out` may be null, which checks the body without storing anything. The body is viewed, not
  // copied, so its text must outlive the Unescaper.
  Unescaper(std::string_view body, QuoteMode mode, TextBuffer* out)
      : body_(body), mode_(mode), out_(out) {}

  // Takes one character or escape per round. The count matters only for character and byte
  // literals, which must hold exactly one: an empty body gives 0 and `ab` gives 2, both errors. An
  // error inside the body returns earlier and so wins over a wrong count.
  Optional<EscapeError> run() {
    std::size_t count = 0;
    while (i_ < body_.size()) {
      if (auto error = next()) return error;
      ++count;
    }
    if (mode_ == QuoteMode::Char || mode_ == QuoteMode::Byte) {
      const char* what = mode_ == QuoteMode::Char ? "character" : "byte";
      Optional<EscapeError> error;
      if (count == 0) error = fail(0, body_.size(), Message::concat({"empty ", what, " literal"}));
      if (count > 1) {
        error = fail(0, body_.size(),
                     mode_ == QuoteMode::Char ? "character literal may only contain one codepoint"
                                              : "byte literal may only contain one byte");
      }
      // A wrong count is no single character's fault, so the error is marked as concerning the
      // literal as a whole.
      if (error) error->whole_literal = true;
      return error;
    }
    return {};
  }

 private:
  // Offsets are bytes within the body, not within the literal with its prefix and quotes.
  EscapeError fail(std::size_t start, std::size_t end, Message message) const {
    return EscapeError{start, end, message};
  }

  // One source character or escape; a line continuation counts as one too.
  Optional<EscapeError> next() {
    const std::size_t start = i_;
    const char c = body_[i_];
    if (c == '\\') return escape(start);
    // In a string a CRLF yields one LF and moves on by two bytes; a CR without an LF is an error,
    // and in a character or byte literal so is any unescaped CR.
    if (c == '\r') {
      if (i_ + 1 < body_.size() && body_[i_ + 1] == '\n' && is_string_mode(mode_)) {
        i_ += 2;
        emit('\n');
        return {};
      }
      return fail(start, start + 1,
                  is_string_mode(mode_) ? "bare CR not allowed in string, use `\\r` instead"
                                        : "character constant must be escaped: `\\r`");
    }
    char32_t cp = 0;
    const std::size_t len = utf8::decode(body_, i_, cp);
    if (len == 0) return fail(start, start + 1, "literal is not valid UTF-8");
    i_ += len;
    // Testing the first byte `c` is enough, since no byte of a multi-byte UTF-8 character is
    // ASCII.
    if (!is_string_mode(mode_) && (c == '\'' || c == '\n' || c == '\t')) {
      return fail(start, i_,
                  Message::concat({"character constant must be escaped: `", quoted_char(body_, start).view(), "`"}));
    }
    // Checked after decoding, so that the error covers the whole character: both bytes of `é`, not
    // just the first.
    if (is_byte_mode(mode_) && cp >= 0x80) {
      return fail(start, i_, mode_ == QuoteMode::Byte ? "non-ASCII character in byte literal"
                                                     : "non-ASCII character in byte string literal");
    }
    if (mode_ == QuoteMode::CStr && cp == 0) return null_in_c_string(start);
    if (out_ != nullptr) out_->append(body_.substr(start, len));
    return {};
  }

  // Expects the cursor on the backslash at `start`, and hands on to the other escape methods with
  // the cursor just after the letter that chose them.
  Optional<EscapeError> escape(std::size_t start) {
    ++i_;
    if (i_ >= body_.size()) return fail(start, i_, "unterminated escape at the end of the literal");
    const char c = body_[i_++];
    switch (c) {
      case 'n': emit('\n'); return {};
      case 'r': emit('\r'); return {};
      case 't': emit('\t'); return {};
      case '\\': emit('\\'); return {};
      case '\'': emit('\''); return {};
      case '"': emit('"'); return {};
      case '0':
        if (mode_ == QuoteMode::CStr) return null_in_c_string(start);
        emit('\0');
        return {};
      case 'x': return hex_escape(start);
      case 'u': return unicode_escape(start);
      case '\n':
      case '\r':
        if (is_string_mode(mode_)) return line_continuation(start);
        break;
      default:
        break;
    }
    // Steps back onto the character after the backslash, because only its first byte was taken and
    // it may be longer. For `\é` the error then covers three bytes: the backslash and the two of
    // `é`.
    --i_;
    const TextBuffer shown = quoted_char(body_, i_);
    char32_t cp = 0;
    const std::size_t len = utf8::decode(body_, i_, cp);
    const std::string_view kind = is_byte_mode(mode_) ? "byte" : "character";
    return fail(start, i_ + (len == 0 ? 1 : len), Message::concat({"unknown ", kind, " escape: `", shown.view(), "`"}));
  }

  // `\x7F`: two hex digits; above 0x7F only in byte and C strings.
  Optional<EscapeError> hex_escape(std::size_t start) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      if (i_ >= body_.size()) return fail(start, i_, "numeric character escape is too short");
      const int digit = hex_digit_value(body_[i_]);
      if (digit < 0) {
        // A quote in place of a digit is reported as an escape that ends too soon, not as a wrong
        // digit.
        if (body_[i_] == '\'' || body_[i_] == '"') {
          return fail(start, i_, "numeric character escape is too short");
        }
        return fail(i_, i_ + 1,
                    Message::concat({"invalid character in numeric character escape: `", quoted_char(body_, i_).view(), "`"}));
      }
      value = value * 16 + digit;
      ++i_;
    }
    // A value up to 0x7F is one byte of valid UTF-8, so the push below keeps a string's text
    // valid; byte and C strings may store any byte, such as 0xFF for `\xFF`.
    if (value > 0x7F && (mode_ == QuoteMode::Str || mode_ == QuoteMode::Char)) {
      return fail(start, i_, "out of range hex escape: must be a character in the range [\\x00-\\x7f]");
    }
    if (mode_ == QuoteMode::CStr && value == 0) return null_in_c_string(start);
    if (out_ != nullptr) out_->push_back(static_cast<char>(value));
    return {};
  }

  // `\u{1F600}`: one to six hex digits (underscores allowed after the first)
  // naming a Unicode scalar value; not in byte literals.
  Optional<EscapeError> unicode_escape(std::size_t start) {
    // The `u` is already consumed. The syntax is checked first and the mode and value after it, so
    // a malformed escape in a byte literal gets the syntax error.
    if (i_ >= body_.size() || body_[i_] != '{') {
      return fail(start, i_, "incorrect unicode escape sequence: expected `\\u{...}`");
    }
    ++i_;
    if (i_ < body_.size() && body_[i_] == '_') {
      return fail(i_, i_ + 1, "invalid start of unicode escape: `_`");
    }
    char32_t value = 0;
    int digits = 0;
    while (true) {
      if (i_ >= body_.size()) return fail(start, i_, "unterminated unicode escape");
      const char c = body_[i_];
      if (c == '}') break;
      if (c == '_') {
        ++i_;
        continue;
      }
      const int digit = hex_digit_value(c);
      if (digit < 0) {
        if (c == '\'' || c == '"') return fail(start, i_, "unterminated unicode escape");
        return fail(i_, i_ + 1,
                    Message::concat({"invalid character in unicode escape: `", quoted_char(body_, i_).view(), "`"}));
      }
      // Underscores do not count as digits. Stopping at the seventh digit, before it is added,
      // keeps `value` at 0xFFFFFF or less, so it cannot overflow. The cursor then runs to the
      // closing brace, or the end of the body, so the error covers the whole escape.
      if (++digits > 6) {
        while (i_ < body_.size() && body_[i_] != '}') ++i_;
        const std::size_t end = i_ < body_.size() ? i_ + 1 : body_.size();
        return fail(start, end, "overlong unicode escape: must have at most 6 hex digits");
      }
      value = value * 16 + static_cast<char32_t>(digit);
      ++i_;
    }
    ++i_;
    if (digits == 0) return fail(start, i_, "empty unicode escape: this escape must have at least 1 hex digit");
    if (is_byte_mode(mode_)) {
      return fail(start, i_, mode_ == QuoteMode::Byte ? "unicode escape in byte literal"
                                                     : "unicode escape in byte string literal");
    }
    if (value > 0x10FFFF) return fail(start, i_, "invalid unicode character escape: must be at most 10FFFF");
    if (value >= 0xD800 && value <= 0xDFFF) {
      return fail(start, i_, "invalid unicode character escape: must not be a surrogate");
    }
    if (mode_ == QuoteMode::CStr && value == 0) return null_in_c_string(start);
    if (out_ != nullptr) utf8::append(*out_, value);
    return {};
  }

  // A backslash at the end of a line drops the line break and the
  // whitespace that starts the next line.
  Optional<EscapeError> line_continuation(std::size_t start) {
    // The byte before the cursor is the line break that escape() consumed; if it was a CR, its LF
    // must follow.
    if (body_[i_ - 1] == '\r') {
      if (i_ >= body_.size() || body_[i_] != '\n') {
        return fail(start, i_, "bare CR not allowed in string, use `\\r` instead");
      }
      ++i_;
    }
    // Line breaks are skipped too, so blank lines vanish along with the indentation: a backslash,
    // two line breaks and four spaces before `b` leave just `b`.
    while (i_ < body_.size()) {
      const char c = body_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
    return {};
  }

  // The error runs from `start` to the cursor, so callers must have moved past the null character
  // or its escape first.
  Optional<EscapeError> null_in_c_string(std::size_t start) const {
    return fail(start, i_, "null characters in C string literals are not supported");
  }

  void emit(char c) {
    if (out_ != nullptr) out_->push_back(c);
  }

  std::string_view body_;
  QuoteMode mode_;
  TextBuffer* out_;
  // The next unread byte of the body; each successful step leaves it on a character boundary.
  std::size_t i_ = 0;
};

// The body of a raw string `r##"..."##` (prefix already removed), or nothing
// when the text does not have that shape.
Optional<std::string_view> raw_body(std::string_view text) {
  if (text.empty() || text[0] != 'r') return {};
  std::size_t hashes = 1;
  while (hashes < text.size() && text[hashes] == '#') ++hashes;
  // The loop counted from index 1, after the `r`; this leaves the number of hashes. For `r#"a"#`
  // that is 1, so `open` is 2, `close` is 6 - 1 - 1 = 4, and the body is the one byte at 3.
  hashes -= 1;
  const std::size_t open = 1 + hashes;
  if (open >= text.size() || text[open] != '"') return {};
  // Keeps one quote from serving as both ends: `r#"#` has 4 bytes where 2 + 2 + 1 = 5 are needed.
  if (text.size() < open + 2 + hashes) return {};
  const std::size_t close = text.size() - hashes - 1;
  if (text[close] != '"' || close <= open) return {};
  // The end must be exactly as many hashes as the start, so a suffix after them gives nothing.
  for (std::size_t k = close + 1; k < text.size(); ++k) {
    if (text[k] != '#') return {};
  }
  return text.substr(open + 1, close - open - 1);
}

// The bytes that a string literal holds as they are.
constexpr auto kShownAsIs = [] {
  // Bytes from 0x80 up stay false, which sends multi-byte characters to the decoder in
  // make_string_literal.
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7F; ++c) table[c] = c != '"' && c != '\\' && c != '\'';
  return table;
}();

}  // namespace

// Returns the first error, or nothing when the whole body is valid; `out` is appended to, not
// cleared.
Optional<EscapeError> unescape_into(std::string_view body, QuoteMode mode, TextBuffer* out) {
  return Unescaper(body, mode, out).run();
}

void append_escape_debug(TextBuffer& out, char32_t c) {
  switch (c) {
    case U'\0': out.append("\\0"); return;
    case U'\t': out.append("\\t"); return;
    case U'\r': out.append("\\r"); return;
    case U'\n': out.append("\\n"); return;
    case U'\\': out.append("\\\\"); return;
    case U'\'': out.append("\\'"); return;
    case U'"': out.append("\\\""); return;
    default: break;
  }
  // A character that extends a grapheme is escaped even if printable, since it would otherwise
  // merge on screen with the character before it.
  const bool shown = c < 0x80 ? (c >= 0x20 && c < 0x7F) : (is_printable(c) && !is_grapheme_extend(c));
  if (shown) {
    utf8::append(out, c);
    return;
  }
  append_unicode_escape(out, c);
}

Optional<LiteralKind> classify_literal(std::string_view text) {
  // One literal token over the whole text, as written: a literal that holds
  // a CR (only CRLF is valid) reads as another text, its CRLFs as LF.
  if (text.empty() || text.size() > kMaxScannedBytes || !utf8::is_valid(text)) return {};
  if (std::memchr(text.data(), '\r', text.size()) != nullptr) return {};
  Scanner scanner(text);
  RawToken token;
  // The one token must be a literal and reach the end of the text, so surrounding spaces or a
  // second token give nothing. The token is read only if the scan succeeded.
  if (scanner.next(token) || token.kind != RawKind::Literal || token.end != text.size()) return {};
  const auto starts = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
  if (starts("\"")) return LiteralKind::Str;
  if (starts("r")) return LiteralKind::RawStr;
  if (starts("b\"")) return LiteralKind::ByteStr;
  if (starts("br")) return LiteralKind::RawByteStr;
  if (starts("b'")) return LiteralKind::Byte;
  if (starts("c\"")) return LiteralKind::CStr;
  if (starts("cr")) return LiteralKind::RawCStr;
  if (starts("'")) return LiteralKind::Char;
  // The prefix decides before any suffix is looked at: in `0x1f32` the `f32` is digits, so it is
  // an integer.
  if (starts("0x") || starts("0o") || starts("0b")) return LiteralKind::Integer;
  // A decimal number is a float when its digits go on with `.` or an exponent.
  std::size_t i = 0;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '_')) ++i;
  // `1_000.5` stops at the `.` and `1e5` at the `e`; `1u8` stops at a suffix that makes it an
  // integer.
  if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) return LiteralKind::Float;
  // `1f32` is a float written without a fraction.
  const std::string_view suffix = text.substr(i);
  if (suffix == "f32" || suffix == "f64") return LiteralKind::Float;
  return LiteralKind::Integer;
}

// Appends the value of a plain or raw string literal to `out`. False for every other kind, for a
// suffixed string and for a bad escape, in which case `out` may have gained the text before it.
bool string_value(const Literal& literal, TextBuffer& out) {
  const Optional<LiteralKind> kind = classify_literal(literal.text);
  std::string_view text = literal.text;
  if (kind == LiteralKind::Str) {
    if (text.size() < 2 || text.back() != '"') return false;  // suffixed
    return !unescape_into(text.substr(1, text.size() - 2), QuoteMode::Str, &out);
  }
  if (kind == LiteralKind::RawStr) {
    const Optional<std::string_view> body = raw_body(text);
    if (!body) return false;  // suffixed
    out.append(*body);
    return true;
  }
  return false;
}

// Each round copies a run of plain bytes at once, then escapes the one character that ended it:
// `a"b` is written as `"a\"b"`.
Literal make_string_literal(std::string_view text, Span span) {
  TextBuffer out;
  // Room for the text and its two quotes; escapes can make the result longer, and the buffer then
  // grows.
  out.room(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // Printable ASCII other than quotes and backslash is written as it is.
    std::size_t plain = i;
    while (plain < text.size() && kShownAsIs[static_cast<unsigned char>(text[plain])]) ++plain;
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i == text.size()) break;
    char32_t cp = 0;
    const std::size_t len = utf8::decode(text, i, cp);
    if (len == 0) {
      cp = 0xFFFD;  // a byte that is not UTF-8 becomes the replacement character
      i += 1;
    } else {
      i += len;
    }
    append_escape_debug(out, cp);
  }
  out.push_back('"');
  return Literal{Text(out.view()), span};
}

}  // namespace vantrel::tokens

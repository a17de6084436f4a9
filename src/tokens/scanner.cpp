/*
 * Cuts Rust source into raw tokens by looking at the byte under the cursor: scan() picks a routine
 * for the token form, which measures the token ahead with local indexes and hands its byte range
 * to produce, or returns an error instead. Literals of every form pass through finish_literal, so
 * that a suffix is taken up in one place. Lookahead leans on at() giving 0 past the end, which
 * spares the routines most bounds checks. Failing routines leave the cursor moved in some cases
 * and unmoved in others, so its position after an error says nothing about where to go on.
 */
#include "tokens/scanner.hpp"

#include <cstring>

#include "tokens/characters.hpp"
#include "tokens/identifier.hpp"
#include "tokens/text_buffer.hpp"
#include "tokens/utf8.hpp"

namespace vantrel::tokens {
namespace {

// A character as rustc shows it in "unknown start of token": printable ASCII
// as itself, everything else escaped.
TextBuffer shown_char(char32_t c) {
  TextBuffer out;
  // DEL (0x7F) lies outside the range and is escaped like the other control characters.
  if (c >= 0x20 && c < 0x7F) {
    out.push_back(static_cast<char>(c));
    return out;
  }
  switch (c) {
    case '\t': out.append("\\t"); return out;
    case '\r': out.append("\\r"); return out;
    case '\n': out.append("\\n"); return out;
    default: break;
  }
  append_unicode_escape(out, c);
  return out;
}

}  // namespace

// Decodes the character at `i`, which must be the first byte of one. The result 0 stands for the
// end as well as for a NUL in the text; only `*len` tells them apart, being 0 at the end.
char32_t Scanner::char_at(std::size_t i, std::size_t* len) const {
  if (i >= n_) {
    if (len != nullptr) *len = 0;
    return 0;
  }
  char32_t cp = 0;
  std::size_t l = utf8::decode(src_, i, cp);
  if (len != nullptr) *len = l;
  return cp;
}

// ASCII is settled from the byte alone, so decoding is paid for only by other characters. Past the
// end the byte is 0, which takes the ASCII path.
bool Scanner::ident_start_at(std::size_t i) const {
  const unsigned char c = at(i);
  if (c < 0x80) return is_ascii_ident_start(c);
  return is_identifier_start(char_at(i));
}

// Gives back `i` itself when nothing continues there. It does not check that the character before
// `i` may start an identifier; callers settle that first and pass the index behind it.
std::size_t Scanner::ident_end(std::size_t i) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(src_.data());
  while (i < n_) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      if (!kAsciiIdentContinue[c]) break;
      ++i;
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = char_at(i, &len);
    if (!is_identifier_continue(cp)) break;
    i += len;
  }
  return i;
}

void Scanner::skip_file_start() {
  // The offset is absolute, so this must run before the first token is read.
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  if (src_.substr(pos_, 2) != "#!") return;
  std::size_t i = pos_ + 2;
  while (i < n_) {
    std::size_t len = 0;
    const char32_t c = char_at(i, &len);
    if (is_whitespace(c)) {
      i += len;
    } else if (c == '/' && at(i + 1) == '/' && !(at(i + 2) == '/' && at(i + 3) != '/') && at(i + 2) != '!') {
      while (i < n_ && src_[i] != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*' && !(at(i + 2) == '*' && at(i + 3) != '*' && at(i + 3) != '/') &&
               at(i + 2) != '!') {
      std::size_t depth = 1;
      i += 2;
      // Comments nest, so the depth is counted. One that is never closed runs to the end of the
      // text, where no `[` is found and the first line is skipped.
      while (i < n_ && depth > 0) {
        if (src_[i] == '/' && at(i + 1) == '*') {
          ++depth, i += 2;
        } else if (src_[i] == '*' && at(i + 1) == '/') {
          --depth, i += 2;
        } else {
          ++i;
        }
      }
    } else {
      break;
    }
  }
  if (at(i) == '[') return;
  // The search starts from the `#!` again, not from `i`, which may be lines further on. The line
  // break itself is left to be read as whitespace.
  const std::size_t eol = src_.find('\n', pos_);
  pos_ = eol == std::string_view::npos ? n_ : eol;
}

Scanner::Failure Scanner::scan() {
  // There must be text left: at the end the byte reads as 0 and would be reported as an unknown
  // token. The cases for `r`, `b` and `c` come before the general identifier test, as ident()
  // would reject the quote or `#` behind them as an unknown prefix.
  const std::size_t start = pos_;
  const unsigned char c = at(pos_);
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case 0x0B: case 0x0C:
      // Indentation comes in runs: one token rather than one a byte.
      do {
        ++pos_;
      } while (pos_ < n_ && (src_[pos_] == ' ' || (src_[pos_] >= 0x09 && src_[pos_] <= 0x0D)));
      return produce(RawKind::Whitespace, start, pos_);
    case '/':
      if (at(pos_ + 1) == '/') return line_comment();
      if (at(pos_ + 1) == '*') return block_comment();
      return produce(RawKind::Punct, start, ++pos_);
    case '(': case '[': case '{':
      return produce(RawKind::Open, start, ++pos_);
    case ')': case ']': case '}':
      return produce(RawKind::Close, start, ++pos_);
    case '\'':
      return lifetime_or_char();
    case '"':
      return quoted(pos_, pos_ + 1, QuoteMode::Str);
    case 'r':
      // Order matters: `r#a` is a raw identifier, and what remains with a `#` is tried as a raw
      // string. So `r##"x"##` is read as one, and `r#1` is reported there for its `1`.
      if (at(pos_ + 1) == '#' && ident_start_at(pos_ + 2)) return raw_ident();
      if (at(pos_ + 1) == '#' || at(pos_ + 1) == '"') return raw_string(pos_, pos_ + 1, QuoteMode::Str);
      return ident();
    case 'b':
      if (at(pos_ + 1) == '\'') return char_literal(pos_, pos_ + 2, QuoteMode::Byte);
      if (at(pos_ + 1) == '"') return quoted(pos_, pos_ + 2, QuoteMode::ByteStr);
      if (at(pos_ + 1) == 'r' && (at(pos_ + 2) == '"' || at(pos_ + 2) == '#')) {
        return raw_string(pos_, pos_ + 2, QuoteMode::ByteStr);
      }
      return ident();
    case 'c':
      if (at(pos_ + 1) == '"') return quoted(pos_, pos_ + 2, QuoteMode::CStr);
      if (at(pos_ + 1) == 'r' && (at(pos_ + 2) == '"' || at(pos_ + 2) == '#')) {
        return raw_string(pos_, pos_ + 2, QuoteMode::CStr);
      }
      return ident();
    default:
      break;
  }
  if (is_digit(c)) return number();
  if (is_ascii_ident_start(c)) return ident();
  if (is_operator_char(c)) return produce(RawKind::Punct, start, ++pos_);
  std::size_t len = 0;
  const char32_t cp = char_at(pos_, &len);
  // ASCII whitespace was handled above, so only wider characters get here, and each becomes a
  // token of its own rather than part of a run.
  if (c >= 0x80 && is_whitespace(cp)) {
    pos_ += len;
    return produce(RawKind::Whitespace, start, pos_);
  }
  if (c >= 0x80 && is_identifier_start(cp)) return ident();
  return error(pos_, pos_ + (len == 0 ? 1 : len),
               Message::concat({"unknown start of token: ", shown_char(cp).view()}));
}

// `//` to the end of the line; `///` (not `////`) and `//!` are doc comments.
Scanner::Failure Scanner::line_comment() {
  const std::size_t start = pos_;
  const void* eol = std::memchr(src_.data() + pos_, '\n', n_ - pos_);
  const std::size_t end = eol == nullptr ? n_ : static_cast<const char*>(eol) - src_.data();
  pos_ = end;
  const unsigned char third = at(start + 2);
  const bool inner = third == '!';
  const bool outer = third == '/' && at(start + 3) != '/';
  if (!inner && !outer) return produce(RawKind::Comment, start, end);
  std::size_t text_end = end;
  // A CR at the very end belongs to the line ending, so it is left out of the check, though the
  // token still covers it. Only one is dropped: a second CR before it is an error.
  if (text_end > start + 3 && src_[text_end - 1] == '\r') --text_end;
  std::string_view text = src_.substr(start + 3, text_end - (start + 3));
  if (text.find('\r') != std::string_view::npos) {
    const std::size_t cr = start + 3 + text.find('\r');
    return error(cr, cr + 1, "bare CR not allowed in doc-comment");
  }
  return produce(RawKind::DocComment, start, end);
}

// `/* ... */`, nested; `/**` (not `/***` or `/**/`) and `/*!` are doc comments.
Scanner::Failure Scanner::block_comment() {
  const std::size_t start = pos_;
  const unsigned char third = at(start + 2);
  const bool inner = third == '!';
  const bool outer = third == '*' && at(start + 3) != '*' && at(start + 3) != '/';
  std::size_t depth = 1;
  std::size_t i = start + 2;
  while (i < n_) {
    const char c = src_[i];
    if (c == '*' && at(i + 1) == '/') {
      i += 2;
      if (--depth == 0) break;
    } else if (c == '/' && at(i + 1) == '*') {
      i += 2;
      ++depth;
    } else {
      ++i;
    }
  }
  if (depth != 0) {
    return error(start, start + 2, (inner || outer) ? "unterminated block doc-comment" : "unterminated block comment");
  }
  pos_ = i;
  if (!inner && !outer) return produce(RawKind::Comment, start, i);
  const std::string_view text = src_.substr(start + 3, i - 2 - (start + 3));
  if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
    for (std::size_t k = start + 3; k < i - 2; ++k) {
      if (src_[k] == '\r' && src_[k + 1] != '\n') return error(k, k + 1, "bare CR not allowed in block doc-comment");
    }
  }
  return produce(RawKind::DocComment, start, i);
}

// An identifier; after it, `#`, `"` or `'` would make it a prefix, and the
// only prefixes Rust 2021 knows are lexed elsewhere.
Scanner::Failure Scanner::ident() {
  const std::size_t start = pos_;
  std::size_t len = 0;
  // scan() has already accepted the first character as a start, so only its length is needed here.
  if (at(pos_) < 0x80) {
    len = 1;
  } else {
    char_at(pos_, &len);
  }
  pos_ = ident_end(pos_ + len);
  const unsigned char next = at(pos_);
  if (next == '#' || next == '"' || next == '\'') {
    return error(start, pos_, Message::concat({"prefix `", src_.substr(start, pos_ - start), "` is unknown"}));
  }
  return produce(RawKind::Ident, start, pos_);
}

// `r#name`: an identifier that may be a keyword; its text keeps `r#`.
Scanner::Failure Scanner::raw_ident() {
  const std::size_t start = pos_;
  std::size_t len = 0;
  char_at(pos_ + 2, &len);
  pos_ = ident_end(pos_ + 2 + len);
  std::string_view name = src_.substr(start + 2, pos_ - start - 2);
  if (is_never_raw(name)) return error(start, pos_, Message::concat({"`", name, "` cannot be a raw identifier"}));
  // Nothing after a raw identifier makes it a prefix: `r#a#` is `r#a` and `#`.
  return produce(RawKind::Ident, start, pos_);
}

// After `'`: a lifetime or label (`'a`, `'r#a`), or a character literal
// (`'a'`, `'\''`).
Scanner::Failure Scanner::lifetime_or_char() {
  const std::size_t start = pos_;
  const unsigned char first = at(start + 1);
  // A quote two bytes on means a one-byte character such as `'a'`. A wider one such as `'é'` has a
  // continuation byte there, passes as a possible lifetime, and is caught by the quote found at
  // its end. Digits are let through so that `'1a` gets an error of its own.
  const bool can_be_lifetime = at(start + 2) != '\'' && (ident_start_at(start + 1) || is_digit(first));
  if (!can_be_lifetime) return char_literal(start, start + 1, QuoteMode::Char);
  if (first == 'r' && at(start + 2) == '#' && ident_start_at(start + 3)) {
    // `'r#a`, a raw lifetime; as with raw identifiers, nothing after it
    // makes it a prefix, but `'r#a'` is a character literal too long.
    std::size_t len = 0;
    char_at(start + 3, &len);
    const std::size_t end = ident_end(start + 3 + len);
    if (at(end) == '\'') return char_literal(start, start + 1, QuoteMode::Char);
    const std::string_view name = src_.substr(start + 3, end - start - 3);
    if (is_never_raw(name)) return error(start, end, Message::concat({"`", name, "` cannot be a raw lifetime"}));
    pos_ = end;
    return produce(RawKind::Lifetime, start, end);
  }
  std::size_t len = 1;
  if (first >= 0x80) char_at(start + 1, &len);
  const std::size_t end = ident_end(start + 1 + len);
  if (at(end) == '\'') {
    // `'ab'`: what looks like a lifetime is a character literal after all.
    return char_literal(start, start + 1, QuoteMode::Char);
  }
  // Tested after the closing quote, so that `'12'` is judged as a character literal and only `'12`
  // as a lifetime.
  if (is_digit(first)) return error(start, end, "lifetimes cannot start with a number");
  if (at(end) == '#') {
    return error(start, end + 1, Message::concat({"prefix `", src_.substr(start, end - start), "` is unknown"}));
  }
  pos_ = end;
  return produce(RawKind::Lifetime, start, end);
}


// `'x'` or `b'x'`: the body ends at the next unescaped `'`; a line break or
// `/` before it means the literal is not closed.
Scanner::Failure Scanner::char_literal(std::size_t start, std::size_t body, QuoteMode mode) {
  std::size_t i = body;
  bool closed = false;
  // Takes a single byte between quotes as it is, which lets `'/'` through although the loop below
  // stops at a `/`. A backslash is excluded because in `'\''` the second quote is escaped: the
  // loop steps over both bytes and closes at the third quote.
  if (at(i + 1) == '\'' && at(i) != '\\') {
    i += 1;
    closed = true;
  } else {
    while (i < n_) {
      const unsigned char c = at(i);
      if (c == '\'') {
        closed = true;
        break;
      }
      if (c == '/' || (c == '\n' && at(i + 1) != '\'')) break;
      i += c == '\\' ? 2 : 1;
    }
    if (i > n_) i = n_;
  }
  if (!closed) {
    return error(start, body, mode == QuoteMode::Char ? "unterminated character literal" : "unterminated byte constant");
  }
  if (auto bad = unescape_into(src_.substr(body, i - body), mode, nullptr)) {
    // Too few or too many characters: the whole literal is at fault.
    if (bad->whole_literal) return error(start, i + 1, bad->message);
    // The offsets of the fault count from the start of the body, so they are shifted to count from
    // the start of the text.
    return error(body + bad->start, body + bad->end, bad->message);
  }
  return finish_literal(start, i + 1);
}

// `"..."`, `b"..."`, `c"..."`: the body ends at the first unescaped `"`.
Scanner::Failure Scanner::quoted(std::size_t start, std::size_t body, QuoteMode mode) {
  std::size_t i = body;
  bool simple = true;  // no escapes and no CR: nothing to check for `"..."`
  while (true) {
    if (i >= n_) {
      const char* what = mode == QuoteMode::Str     ? "unterminated double quote string"
                         : mode == QuoteMode::ByteStr ? "unterminated double quote byte string"
                                                      : "unterminated C string";
      return error(start, body, what);
    }
    const unsigned char c = at(i);
    if (c == '"') break;
    if (c == '\\') {
      simple = false;
      // Stepping over the pair keeps `"a\"b"` open at its middle quote and lets `"a\\"` close at
      // its last. Other escapes need no such care here, as the byte after the backslash can
      // neither close the string nor start another escape.
      i += (at(i + 1) == '\\' || at(i + 1) == '"') ? 2 : 1;
      continue;
    }
    if (c == '\r') simple = false;
    ++i;
  }
  // Byte and C strings are checked even without escapes, since they restrict plain characters too.
  if (!simple || mode != QuoteMode::Str) {
    if (auto bad = unescape_into(src_.substr(body, i - body), mode, nullptr)) {
      return error(body + bad->start, body + bad->end, bad->message);
    }
  }
  return finish_literal(start, i + 1);
}

// `r#"..."#` with up to 255 `#`, and its byte and C forms.
// `hashes_at` is where the `#`s (or the opening quote) begin.
Scanner::Failure Scanner::raw_string(std::size_t start, std::size_t hashes_at, QuoteMode mode) {
  std::size_t i = hashes_at;
  while (at(i) == '#') ++i;
  const std::size_t hashes = i - hashes_at;
  if (at(i) != '"') {
    if (i >= n_) return error(start, i, "unterminated raw string");
    std::size_t len = 0;
    const char32_t c = char_at(i, &len);
    return error(i, i + (len == 0 ? 1 : len),
                 Message::concat({"found invalid character; only `#` is allowed in raw string delimitation: ",
                                  shown_char(c).view()}));
  }
  // Tested only once the opening quote is found, so a wrong delimiter is reported before too many
  // `#`.
  if (hashes > 255) {
    return error(start, i,
                 Message::concat({"too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, "
                                  "but found ",
                                  decimal(hashes).view()}));
  }
  const std::size_t body = i + 1;
  std::size_t close = body;
  // A quote closes only with as many `#` behind it as the opening had. In `r##"a"#b"##` the quote
  // at 5 has one, so the search resumes at 6; the quote at 8 has two, and the literal ends at 11.
  // Without `#`s the first quote closes.
  while (true) {
    const void* q = close < n_ ? std::memchr(src_.data() + close, '"', n_ - close) : nullptr;
    if (q == nullptr) return error(start, body, "unterminated raw string");
    close = static_cast<const char*>(q) - src_.data();
    std::size_t k = 0;
    while (k < hashes && at(close + 1 + k) == '#') ++k;
    if (k == hashes) break;
    ++close;
  }
  // The body is checked once its end is known, so an unterminated string is reported before any
  // fault inside it. At the last byte, `k + 1` is the closing quote, so a CR there counts as bare.
  for (std::size_t k = body; k < close; ++k) {
    const unsigned char c = at(k);
    if (c == '\r' && at(k + 1) != '\n') return error(k, k + 1, "bare CR not allowed in raw string");
    if (c >= 0x80 && mode == QuoteMode::ByteStr) {
      std::size_t len = 0;
      char_at(k, &len);
      return error(k, k + len, "non-ASCII character in raw byte string literal");
    }
    if (c == 0 && mode == QuoteMode::CStr) {
      return error(k, k + 1, "null characters in C string literals are not supported");
    }
  }
  return finish_literal(start, close + 1 + hashes);
}

// A literal's suffix (`u8`, `_x`) is an identifier written directly after it.
Scanner::Failure Scanner::finish_literal(std::size_t start, std::size_t end) {
  // Any identifier is taken, so `1foo` is one literal with the suffix `foo`; whether the suffix
  // means something is not decided here.
  if (ident_start_at(end)) {
    std::size_t len = 1;
    if (at(end) >= 0x80) char_at(end, &len);
    end = ident_end(end + len);
  }
  pos_ = end;
  return produce(RawKind::Literal, start, end);
}

// Accepts 0 to 9 whatever the base. `*any` is set at a digit but never cleared, so the caller must
// give it a starting value; underscores alone leave it as it was.
std::size_t Scanner::decimal_digits(std::size_t i, bool* any) const {
  while (i < n_ && (is_digit(at(i)) || at(i) == '_')) {
    if (at(i) != '_') *any = true;
    ++i;
  }
  return i;
}

// Integers and floats: `0x1f`, `1_000u32`, `2.5E-3f64`, `1.`; `1..2` and
// `1.foo` leave the `.` to the next token.
Scanner::Failure Scanner::number() {
  const std::size_t start = pos_;
  std::size_t i = pos_ + 1;
  int base = 10;
  bool any = true;
  if (at(start) == '0') {
    const unsigned char b = at(i);
    if (b == 'b' || b == 'o' || b == 'x') {
      base = b == 'b' ? 2 : b == 'o' ? 8 : 16;
      ++i;
      // The `0` of the prefix does not count as a digit, so `0x` and `0x_` are errors. Only
      // lowercase prefixes are known: `0X1F` is a `0` with the suffix `X1F`.
      any = false;
      if (base == 16) {
        while (i < n_ && (is_hex_digit(at(i)) || at(i) == '_')) {
          if (at(i) != '_') any = true;
          ++i;
        }
      } else {
        const std::size_t digits = i;
        i = decimal_digits(i, &any);
        // All decimal digits were read first, so that `0b12` is an error at its `2` rather than
        // the two tokens `0b1` and `2`.
        for (std::size_t k = digits; k < i; ++k) {
          if (at(k) != '_' && at(k) - '0' >= base) {
            pos_ = i;
            return error(k, k + 1, Message::concat({"invalid digit for a base ", base == 2 ? "2" : "8", " literal"}));
          }
        }
      }
      if (!any) {
        pos_ = i;
        // The suffix, if any, is part of the literal that has no digits.
        const std::size_t end = ident_start_at(i) ? ident_end(i) : i;
        return error(start, end, "no valid digits found for number");
      }
    } else {
      i = decimal_digits(i, &any);
    }
  } else {
    i = decimal_digits(i, &any);
  }
  bool is_float = false;
  bool empty_exponent = false;
  const unsigned char c = at(i);
  // An underscore starts an identifier as well, so `1._x` leaves the `.` alone. A lone `1.` is a
  // float.
  if (c == '.' && at(i + 1) != '.' && !ident_start_at(i + 1)) {
    is_float = true;
    ++i;
    if (is_digit(at(i))) {
      bool digits = false;
      i = decimal_digits(i, &digits);
      if (at(i) == 'e' || at(i) == 'E') i = exponent(i + 1, &empty_exponent);
    }
  } else if (c == 'e' || c == 'E') {
    is_float = true;
    i = exponent(i + 1, &empty_exponent);
  }
  // Comes after the fraction and exponent are read, so the error covers them, and before the
  // exponent test, so `0b1e` is faulted for its base.
  if (is_float && base != 10) {
    const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
    return error(start, i, Message::concat({name, " float literal is not supported"}));
  }
  if (empty_exponent) return error(start, i, "expected at least one digit in exponent");
  return finish_literal(start, i);
}

// Starts behind the `e` and takes at most one sign. Underscores may precede the digits, as in
// `1e_5`, but do not replace them: `1e_` is empty.
std::size_t Scanner::exponent(std::size_t i, bool* empty) const {
  if (at(i) == '+' || at(i) == '-') ++i;
  bool any = false;
  i = decimal_digits(i, &any);
  *empty = !any;
  return i;
}

}  // namespace vantrel::tokens

#include "tokens/lexer.hpp"

#include <cstring>

#include "tokens/characters.hpp"
#include "tokens/identifier.hpp"
#include "tokens/list.hpp"
#include "tokens/literal.hpp"
#include "tokens/optional.hpp"
#include "tokens/utf8.hpp"

namespace vantrel::tokens {
namespace {

Delimiter delimiter_of(char c) {
  switch (c) {
    case '(': case ')': return Delimiter::Parenthesis;
    case '[': case ']': return Delimiter::Bracket;
    default: return Delimiter::Brace;
  }
}
char closer_of(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Bracket: return ']';
    case Delimiter::Brace: return '}';
    case Delimiter::None: break;
  }
  return ' ';
}

// A character as rustc shows it in "unknown start of token": printable ASCII
// as itself, everything else escaped.
TextBuffer shown_char(char32_t c) {
  TextBuffer out;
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

// The text of a literal or doc comment with every CRLF read as LF, as rustc
// reads source files.
TextBuffer normalized_newlines(std::string_view text) {
  TextBuffer out;
  out.room(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// A token of an open group, not yet a token tree: identifiers and literals
// name their text in the source, built groups and owned texts are kept aside.
// Trees are made once, when their group closes, in a vector of the right size.
struct Pending {
  enum class Kind : std::uint8_t { Ident, Punct, Literal, OwnedLiteral, Group };
  Kind kind;
  char ch;          // Punct
  Spacing spacing;  // Punct
  std::uint32_t start;  // text [start, end) in the source; index aside for OwnedLiteral and Group
  std::uint32_t end;
  Span span;
};

// An open group: its delimiter, where it opened, and where its content
// starts among the pending tokens and the groups and texts kept aside.
struct Frame {
  Delimiter delimiter;
  std::uint32_t open;
  std::size_t first;
  std::size_t first_group;
  std::size_t first_text;
};

class Lexer {
 public:
  // Every span from `spans` when it has a maker, else `fixed`.
  Lexer(std::string_view text, SpanSource spans, Span fixed, std::size_t max_depth = kMaxGroupDepth)
      : src_(text), n_(text.size()), spans_(spans), fixed_(fixed), max_depth_(max_depth) {}

  Result<TokenStream> run(bool whole_file) {
    if (src_.size() > 0xFFFFFFF0u) return Diagnostic::at(fixed_, "source text is too large to lex");
    const std::size_t bad = utf8::first_invalid(src_);
    if (bad != std::string_view::npos) {
      return error(bad, bad + 1, "stream did not contain valid UTF-8");
    }
    if (whole_file) skip_file_start();
    stack_.reserve(16);
    stack_.push_back(Frame{Delimiter::None, 0, 0, 0, 0});
    pending_.reserve(1024);
    while (pos_ < n_) {
      if (auto failure = token()) return std::move(*failure);
    }
    if (stack_.size() > 1) {
      const Frame& open = stack_.back();
      return error(open.open, open.open + 1, "this file contains an unclosed delimiter");
    }
    return take_trees(stack_.back());
  }

 private:
  using Failure = Optional<Diagnostic>;

  Span span(std::size_t start, std::size_t end) {
    if (spans_.make == nullptr) return fixed_;
    return spans_.make(spans_.context, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
  }
  Diagnostic error(std::size_t start, std::size_t end, Message message) {
    return Diagnostic::at(span(start, end), message);
  }
  // Appends a token to the innermost open group.
  void emit(Punct p) { pending_.push_back(Pending{Pending::Kind::Punct, p.ch, p.spacing, 0, 0, p.span}); }
  void emit(Group&& group) {
    pending_.push_back(Pending{Pending::Kind::Group, 0, Spacing::Alone, static_cast<std::uint32_t>(groups_.size()), 0,
                               group.span});
    groups_.push_back(std::move(group));
  }
  void emit(Literal&& literal) {
    pending_.push_back(Pending{Pending::Kind::OwnedLiteral, 0, Spacing::Alone,
                               static_cast<std::uint32_t>(texts_.size()), 0, literal.span});
    texts_.push_back(std::move(literal.text));
  }
  // An identifier or literal whose text is the source at [start, end).
  void emit_text(Pending::Kind kind, std::size_t start, std::size_t end, Span s) {
    pending_.push_back(
        Pending{kind, 0, Spacing::Alone, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), s});
  }
  // The content of a group that closes: its pending tokens made into trees.
  TokenStream take_trees(const Frame& frame) {
    TokenStream trees;
    trees.reserve(pending_.size() - frame.first);
    for (std::size_t i = frame.first; i < pending_.size(); ++i) {
      const Pending& p = pending_[i];
      switch (p.kind) {
        case Pending::Kind::Ident:
          trees.push(Ident{Text(src_.substr(p.start, p.end - p.start)), p.span});
          break;
        case Pending::Kind::Punct:
          trees.push(Punct{p.ch, p.spacing, p.span});
          break;
        case Pending::Kind::Literal:
          trees.push(Literal{Text(src_.substr(p.start, p.end - p.start)), p.span});
          break;
        case Pending::Kind::OwnedLiteral:
          trees.push(Literal{std::move(texts_[p.start]), p.span});
          break;
        case Pending::Kind::Group:
          trees.push(std::move(groups_[p.start]));
          break;
      }
    }
    pending_.truncate(frame.first);
    groups_.truncate(frame.first_group);
    texts_.truncate(frame.first_text);
    return trees;
  }

  unsigned char at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(src_[i]) : 0; }
  // The character at `i` (0 past the end) and its length in bytes.
  char32_t char_at(std::size_t i, std::size_t* len = nullptr) const {
    if (i >= n_) {
      if (len != nullptr) *len = 0;
      return 0;
    }
    char32_t cp = 0;
    std::size_t l = utf8::decode(src_, i, cp);
    if (len != nullptr) *len = l;
    return cp;
  }
  bool ident_start_at(std::size_t i) const {
    const unsigned char c = at(i);
    if (c < 0x80) return is_ascii_ident_start(c);
    return is_identifier_start(char_at(i));
  }
  // The end of the identifier characters that continue from `i`.
  std::size_t ident_end(std::size_t i) const {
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

  // A byte order mark, and a `#!` line that does not start an inner
  // attribute, are not part of the token stream.
  void skip_file_start() {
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
    const std::size_t eol = src_.find('\n', pos_);
    pos_ = eol == std::string_view::npos ? n_ : eol;
  }

  Failure token() {
    const unsigned char c = at(pos_);
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': case 0x0B: case 0x0C:
        // Indentation comes in runs: skip them here rather than byte by byte.
        do {
          ++pos_;
        } while (pos_ < n_ && (src_[pos_] == ' ' || (src_[pos_] >= 0x09 && src_[pos_] <= 0x0D)));
        return {};
      case '/':
        if (at(pos_ + 1) == '/') return line_comment();
        if (at(pos_ + 1) == '*') return block_comment();
        return punct();
      case '(': case '[': case '{':
        return open_group();
      case ')': case ']': case '}':
        return close_group();
      case '\'':
        return lifetime_or_char();
      case '"':
        return quoted(pos_, pos_ + 1, QuoteMode::Str);
      case 'r':
        if (at(pos_ + 1) == '#' && ident_start_at(pos_ + 2)) return raw_ident();
        if (at(pos_ + 1) == '#' || at(pos_ + 1) == '"') return raw_string(pos_, pos_ + 1, QuoteMode::Str);
        return ident();
      case 'b':
        if (at(pos_ + 1) == '\'') return byte_literal();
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
    if (is_operator_char(c)) return punct();
    std::size_t len = 0;
    const char32_t cp = char_at(pos_, &len);
    if (c >= 0x80 && is_whitespace(cp)) {
      pos_ += len;
      return {};
    }
    if (c >= 0x80 && is_identifier_start(cp)) return ident();
    return error(pos_, pos_ + (len == 0 ? 1 : len), Message::concat({"unknown start of token: ", shown_char(cp).view()}));
  }

  // A punctuation character is joint when the next character is punctuation
  // too, written directly after it (a comment in between separates them).
  Failure punct() {
    const char c = src_[pos_];
    const unsigned char next = at(pos_ + 1);
    bool joint = is_operator_char(next);
    if (next == '/' && (at(pos_ + 2) == '/' || at(pos_ + 2) == '*')) joint = false;
    emit(Punct{c, joint ? Spacing::Joint : Spacing::Alone, span(pos_, pos_ + 1)});
    ++pos_;
    return {};
  }

  Failure open_group() {
    if (stack_.size() > max_depth_) {
      return error(pos_, pos_ + 1,
                   Message::concat({"delimiters nest deeper than ", decimal(max_depth_).view(), " levels"}));
    }
    stack_.push_back(
        Frame{delimiter_of(src_[pos_]), static_cast<std::uint32_t>(pos_), pending_.size(), groups_.size(), texts_.size()});
    ++pos_;
    return {};
  }

  Failure close_group() {
    const char c = src_[pos_];
    if (stack_.size() == 1) {
      return error(pos_, pos_ + 1, Message::concat({"unexpected closing delimiter: `", std::string_view(&c, 1), "`"}));
    }
    if (closer_of(stack_.back().delimiter) != c) {
      return error(pos_, pos_ + 1, Message::concat({"mismatched closing delimiter: `", std::string_view(&c, 1), "`"}));
    }
    const Frame frame = stack_.back();
    stack_.pop_back();
    ++pos_;
    TokenStream content = take_trees(frame);
    emit(Group(frame.delimiter, std::move(content), span(frame.open, pos_)));
    return {};
  }

  // `//` to the end of the line; `///` (not `////`) and `//!` are doc comments.
  Failure line_comment() {
    const std::size_t start = pos_;
    const void* eol = std::memchr(src_.data() + pos_, '\n', n_ - pos_);
    const std::size_t end = eol == nullptr ? n_ : static_cast<const char*>(eol) - src_.data();
    pos_ = end;
    const unsigned char third = at(start + 2);
    const bool inner = third == '!';
    const bool outer = third == '/' && at(start + 3) != '/';
    if (!inner && !outer) return {};
    std::size_t text_end = end;
    if (text_end > start + 3 && src_[text_end - 1] == '\r') --text_end;
    std::string_view text = src_.substr(start + 3, text_end - (start + 3));
    if (text.find('\r') != std::string_view::npos) {
      const std::size_t cr = start + 3 + text.find('\r');
      return error(cr, cr + 1, "bare CR not allowed in doc-comment");
    }
    doc_comment(text, inner, start, end);
    return {};
  }

  // `/* ... */`, nested; `/**` (not `/***` or `/**/`) and `/*!` are doc comments.
  Failure block_comment() {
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
    if (!inner && !outer) return {};
    std::string_view text = src_.substr(start + 3, i - 2 - (start + 3));
    TextBuffer normalized;
    if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
      for (std::size_t k = start + 3; k < i - 2; ++k) {
        if (src_[k] == '\r' && src_[k + 1] != '\n') return error(k, k + 1, "bare CR not allowed in block doc-comment");
      }
      normalized = normalized_newlines(text);
      text = normalized.view();
    }
    doc_comment(text, inner, start, i);
    return {};
  }

  // A doc comment is the attribute `#[doc = "text"]` (`#![...]` when inner),
  // every token carrying the comment's span.
  void doc_comment(std::string_view text, bool inner, std::size_t start, std::size_t end) {
    const Span s = span(start, end);
    emit(Punct{'#', Spacing::Alone, s});
    if (inner) emit(Punct{'!', Spacing::Alone, s});
    TokenStream content;
    content.reserve(3);
    content.push(Ident{"doc", s});
    content.push(Punct{'=', Spacing::Alone, s});
    content.push(make_string_literal(text, s));
    emit(Group(Delimiter::Bracket, std::move(content), s));
  }

  // An identifier; after it, `#`, `"` or `'` would make it a prefix, and the
  // only prefixes Rust 2021 knows are lexed elsewhere.
  Failure ident() {
    const std::size_t start = pos_;
    std::size_t len = 0;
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
    emit_text(Pending::Kind::Ident, start, pos_, span(start, pos_));
    return {};
  }

  // `r#name`: an identifier that may be a keyword; its text keeps `r#`.
  Failure raw_ident() {
    const std::size_t start = pos_;
    std::size_t len = 0;
    char_at(pos_ + 2, &len);
    pos_ = ident_end(pos_ + 2 + len);
    std::string_view name = src_.substr(start + 2, pos_ - start - 2);
    if (is_never_raw(name)) return error(start, pos_, Message::concat({"`", name, "` cannot be a raw identifier"}));
    // Nothing after a raw identifier makes it a prefix: `r#a#` is `r#a` and `#`.
    emit_text(Pending::Kind::Ident, start, pos_, span(start, pos_));
    return {};
  }

  // After `'`: a lifetime or label (`'a`, `'r#a`) is a joint `'` and an
  // identifier; otherwise it is a character literal (`'a'`, `'\''`).
  Failure lifetime_or_char() {
    const std::size_t start = pos_;
    const unsigned char first = at(start + 1);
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
      emit(Punct{'\'', Spacing::Joint, span(start, start + 1)});
      emit_text(Pending::Kind::Ident, start + 1, end, span(start + 1, end));
      pos_ = end;
      return {};
    }
    std::size_t len = 1;
    if (first >= 0x80) char_at(start + 1, &len);
    const std::size_t end = ident_end(start + 1 + len);
    if (at(end) == '\'') {
      // `'ab'`: what looks like a lifetime is a character literal after all.
      return char_literal(start, start + 1, QuoteMode::Char);
    }
    if (is_digit(first)) return error(start, end, "lifetimes cannot start with a number");
    if (at(end) == '#') {
      return error(start, end + 1, Message::concat({"prefix `", src_.substr(start, end - start), "` is unknown"}));
    }
    emit(Punct{'\'', Spacing::Joint, span(start, start + 1)});
    emit_text(Pending::Kind::Ident, start + 1, end, span(start + 1, end));
    pos_ = end;
    return {};
  }

  Failure byte_literal() { return char_literal(pos_, pos_ + 2, QuoteMode::Byte); }

  // `'x'` or `b'x'`: the body ends at the next unescaped `'`; a line break or
  // `/` before it means the literal is not closed.
  Failure char_literal(std::size_t start, std::size_t body, QuoteMode mode) {
    std::size_t i = body;
    bool closed = false;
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
      return error(body + bad->start, body + bad->end, bad->message);
    }
    return finish_literal(start, i + 1);
  }

  // `"..."`, `b"..."`, `c"..."`: the body ends at the first unescaped `"`.
  Failure quoted(std::size_t start, std::size_t body, QuoteMode mode) {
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
        i += (at(i + 1) == '\\' || at(i + 1) == '"') ? 2 : 1;
        continue;
      }
      if (c == '\r') simple = false;
      ++i;
    }
    if (!simple || mode != QuoteMode::Str) {
      if (auto bad = unescape_into(src_.substr(body, i - body), mode, nullptr)) {
        return error(body + bad->start, body + bad->end, bad->message);
      }
    }
    return finish_literal(start, i + 1);
  }

  // `r#"..."#` with up to 255 `#`, and its byte and C forms.
  // `hashes_at` is where the `#`s (or the opening quote) begin.
  Failure raw_string(std::size_t start, std::size_t hashes_at, QuoteMode mode) {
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
    if (hashes > 255) {
      return error(start, i,
                   Message::concat({"too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, "
                                    "but found ",
                                    decimal(hashes).view()}));
    }
    const std::size_t body = i + 1;
    std::size_t close = body;
    while (true) {
      const void* q = close < n_ ? std::memchr(src_.data() + close, '"', n_ - close) : nullptr;
      if (q == nullptr) return error(start, body, "unterminated raw string");
      close = static_cast<const char*>(q) - src_.data();
      std::size_t k = 0;
      while (k < hashes && at(close + 1 + k) == '#') ++k;
      if (k == hashes) break;
      ++close;
    }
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
  Failure finish_literal(std::size_t start, std::size_t end) {
    if (ident_start_at(end)) {
      std::size_t len = 1;
      if (at(end) >= 0x80) char_at(end, &len);
      end = ident_end(end + len);
    }
    pos_ = end;
    std::string_view text = src_.substr(start, end - start);
    if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
      emit(Literal{Text(normalized_newlines(text).view()), span(start, end)});
    } else {
      emit_text(Pending::Kind::Literal, start, end, span(start, end));
    }
    return {};
  }

  std::size_t decimal_digits(std::size_t i, bool* any) const {
    while (i < n_ && (is_digit(at(i)) || at(i) == '_')) {
      if (at(i) != '_') *any = true;
      ++i;
    }
    return i;
  }

  // Integers and floats: `0x1f`, `1_000u32`, `2.5E-3f64`, `1.`; `1..2` and
  // `1.foo` leave the `.` to the next token.
  Failure number() {
    const std::size_t start = pos_;
    std::size_t i = pos_ + 1;
    int base = 10;
    bool any = true;
    if (at(start) == '0') {
      const unsigned char b = at(i);
      if (b == 'b' || b == 'o' || b == 'x') {
        base = b == 'b' ? 2 : b == 'o' ? 8 : 16;
        ++i;
        any = false;
        if (base == 16) {
          while (i < n_ && (is_hex_digit(at(i)) || at(i) == '_')) {
            if (at(i) != '_') any = true;
            ++i;
          }
        } else {
          const std::size_t digits = i;
          i = decimal_digits(i, &any);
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
    if (is_float && base != 10) {
      const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
      return error(start, i, Message::concat({name, " float literal is not supported"}));
    }
    if (empty_exponent) return error(start, i, "expected at least one digit in exponent");
    return finish_literal(start, i);
  }

  std::size_t exponent(std::size_t i, bool* empty) const {
    if (at(i) == '+' || at(i) == '-') ++i;
    bool any = false;
    i = decimal_digits(i, &any);
    *empty = !any;
    return i;
  }

  std::string_view src_;
  std::size_t n_;
  std::size_t pos_ = 0;
  SpanSource spans_;
  Span fixed_;
  std::size_t max_depth_;
  List<Frame> stack_;
  List<Pending> pending_;   // the content of every open group, innermost last
  List<Group> groups_;      // groups that are pending tokens
  List<Text> texts_;  // texts of pending literals that differ from the source
};

}  // namespace

Result<TokenStream> lex_file(std::string_view text, SpanSource spans, std::size_t max_depth) {
  return Lexer(text, spans, Span::call_site(), max_depth).run(true);
}

Result<TokenStream> lex_with_span(std::string_view text, Span span) {
  return Lexer(text, SpanSource{nullptr, nullptr}, span).run(false);
}

}  // namespace vantrel::tokens

// The lexer: the raw scanner's tokens (scanner.hpp) built into token trees,
// with doc comments rewritten as attributes.
#include "tokens/lexer.hpp"

#include <cstring>

#include "tokens/characters.hpp"
#include "tokens/list.hpp"
#include "tokens/literal.hpp"
#include "tokens/optional.hpp"
#include "tokens/scanner.hpp"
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

class TreeBuilder {
 public:
  // Every span from `spans` when it has a maker, else `fixed`.
  TreeBuilder(std::string_view text, SpanSource spans, Span fixed, std::size_t max_depth = kMaxGroupDepth)
      : src_(text), n_(text.size()), spans_(spans), fixed_(fixed), max_depth_(max_depth), scanner_(text) {}

  Result<TokenStream> run(bool whole_file) {
    if (src_.size() > kMaxScannedBytes) return Diagnostic::at(fixed_, "source text is too large to lex");
    const std::size_t bad = utf8::first_invalid(src_);
    if (bad != std::string_view::npos) {
      return error(bad, bad + 1, "stream did not contain valid UTF-8");
    }
    if (whole_file) scanner_.skip_file_start();
    stack_.reserve(16);
    stack_.push_back(Frame{Delimiter::None, 0, 0, 0, 0});
    pending_.reserve(1024);
    RawToken token;
    while (!scanner_.at_end()) {
      if (Optional<ScanError> failure = scanner_.next(token)) {
        return error(failure->start, failure->end, failure->message);
      }
      if (auto failure = add(token)) return std::move(*failure);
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
  unsigned char at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(src_[i]) : 0; }

  // Adds the token to the innermost open group; a delimiter opens or closes
  // one.
  Failure add(const RawToken& token) {
    switch (token.kind) {
      case RawKind::Whitespace:
      case RawKind::Comment: return {};
      case RawKind::DocComment: doc_comment(token); return {};
      case RawKind::Ident:
        emit_text(Pending::Kind::Ident, token.start, token.end, span(token.start, token.end));
        return {};
      case RawKind::Lifetime:
        // `'a` is a joint `'` and an identifier.
        emit(Punct{'\'', Spacing::Joint, span(token.start, token.start + 1)});
        emit_text(Pending::Kind::Ident, token.start + 1, token.end, span(token.start + 1, token.end));
        return {};
      case RawKind::Literal: literal(token); return {};
      case RawKind::Punct: punct(token); return {};
      case RawKind::Open: return open_group(token);
      case RawKind::Close: return close_group(token);
    }
    return {};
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

  // A punctuation character is joint when the next character is punctuation
  // too, written directly after it (a comment in between separates them).
  void punct(const RawToken& token) {
    const unsigned char next = at(token.end);
    bool joint = is_operator_char(next);
    if (next == '/' && (at(token.end + 1) == '/' || at(token.end + 1) == '*')) joint = false;
    emit(Punct{src_[token.start], joint ? Spacing::Joint : Spacing::Alone, span(token.start, token.end)});
  }

  // A literal keeps its text as written, but with every CRLF read as LF.
  void literal(const RawToken& token) {
    const std::string_view text = src_.substr(token.start, token.end - token.start);
    if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
      emit(Literal{Text(normalized_newlines(text).view()), span(token.start, token.end)});
    } else {
      emit_text(Pending::Kind::Literal, token.start, token.end, span(token.start, token.end));
    }
  }

  Failure open_group(const RawToken& token) {
    if (stack_.size() > max_depth_) {
      return error(token.start, token.end,
                   Message::concat({"delimiters nest deeper than ", decimal(max_depth_).view(), " levels"}));
    }
    stack_.push_back(Frame{delimiter_of(src_[token.start]), token.start, pending_.size(), groups_.size(),
                           texts_.size()});
    return {};
  }

  Failure close_group(const RawToken& token) {
    const char c = src_[token.start];
    if (stack_.size() == 1) {
      return error(token.start, token.end,
                   Message::concat({"unexpected closing delimiter: `", std::string_view(&c, 1), "`"}));
    }
    if (closer_of(stack_.back().delimiter) != c) {
      return error(token.start, token.end,
                   Message::concat({"mismatched closing delimiter: `", std::string_view(&c, 1), "`"}));
    }
    const Frame frame = stack_.back();
    stack_.pop_back();
    TokenStream content = take_trees(frame);
    emit(Group(frame.delimiter, std::move(content), span(frame.open, token.end)));
    return {};
  }

  // A doc comment is the attribute `#[doc = "text"]` (`#![...]` when inner),
  // every token carrying the comment's span; the text is what follows `///`,
  // `//!`, `/**` or `/*!` (and comes before `*/`), its CRLFs read as LF.
  void doc_comment(const RawToken& token) {
    const std::size_t start = token.start;
    const std::size_t end = token.end;
    const bool inner = src_[start + 2] == '!';
    const bool line = src_[start + 1] == '/';
    std::string_view text;
    TextBuffer normalized;
    if (line) {
      std::size_t text_end = end;
      if (text_end > start + 3 && src_[text_end - 1] == '\r') --text_end;
      text = src_.substr(start + 3, text_end - (start + 3));
    } else {
      text = src_.substr(start + 3, end - 2 - (start + 3));
      if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
        normalized = normalized_newlines(text);
        text = normalized.view();
      }
    }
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

  std::string_view src_;
  std::size_t n_;
  SpanSource spans_;
  Span fixed_;
  std::size_t max_depth_;
  Scanner scanner_;
  List<Frame> stack_;
  List<Pending> pending_;   // the content of every open group, innermost last
  List<Group> groups_;      // groups that are pending tokens
  List<Text> texts_;  // texts of pending literals that differ from the source
};

}  // namespace

Result<TokenStream> lex_file(std::string_view text, SpanSource spans, std::size_t max_depth) {
  return TreeBuilder(text, spans, Span::call_site(), max_depth).run(true);
}

Result<TokenStream> lex_with_span(std::string_view text, Span span) {
  return TreeBuilder(text, SpanSource{nullptr, nullptr}, span).run(false);
}

}  // namespace vantrel::tokens

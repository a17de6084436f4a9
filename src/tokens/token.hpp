// Token trees with spans: the values every layer of the derive works on.
//
// A token stream is an ordered sequence of token trees; a token tree is an
// identifier, a punctuation character, a literal or a delimited group that
// holds a stream of its own. Every token carries a span.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vantrel::tokens {

// A span is a small handle. Handle 0 is the call site of the macro; any other
// value names a place in the input, resolved by whoever created it (a
// `SourceMap` for source text, the compiler bridge for real compiler spans).
struct Span {
  std::uint32_t handle = 0;

  static constexpr Span call_site() { return Span{0}; }
  constexpr bool is_call_site() const noexcept { return handle == 0; }
  friend constexpr bool operator==(Span, Span) = default;
};

enum class Spacing : std::uint8_t {
  Alone,  // the next token is not punctuation, or is separated by whitespace
  Joint,  // the next token is punctuation written directly after this one
};

enum class Delimiter : std::uint8_t {
  Parenthesis,  // ( ... )
  Brace,        // { ... }
  Bracket,      // [ ... ]
  None,         // an invisible group
};

// A count of holders, changed atomically: tokens made on one thread may be
// dropped on another.
struct RefCount {
  std::uint32_t value;

  std::uint32_t load() const { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }
  void add() { __atomic_fetch_add(&value, 1, __ATOMIC_RELAXED); }
  // Counts one holder fewer; the count as it was before.
  std::uint32_t drop() { return __atomic_fetch_sub(&value, 1, __ATOMIC_ACQ_REL); }
};

// The immutable text of an identifier or literal. Texts of up to 22 bytes
// are held inline, so that tokens copy and move without touching the heap;
// longer texts live in one reference-counted block shared by all copies.
class Text {
 public:
  Text() noexcept { chars_[0] = 0; }
  Text(std::string_view s) { assign(s); }
  Text(const char* s) { assign(std::string_view(s)); }
  // Any other string type (the tool's and the tests' standard strings).
  template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> && !std::is_convertible_v<const S&, const char*> &&
             !std::is_same_v<S, Text>)
  Text(const S& s) {
    assign(std::string_view(s));
  }
  Text(const Text& other) noexcept { copy_from(other); }
  Text(Text&& other) noexcept {
    std::memcpy(this, &other, sizeof(Text));
    other.size_ = 0;
  }
  Text& operator=(const Text& other) noexcept {
    if (this != &other) {
      release();
      copy_from(other);
    }
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(this, &other, sizeof(Text));
      other.size_ = 0;
    }
    return *this;
  }
  ~Text() { release(); }

  const char* data() const noexcept { return is_shared() ? block()->chars() : chars_; }
  std::size_t size() const noexcept { return is_shared() ? block()->size : size_; }
  bool empty() const noexcept { return size() == 0; }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  std::string_view view() const noexcept { return std::string_view(data(), size()); }
  operator std::string_view() const noexcept { return view(); }
  std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }
  std::size_t find(std::string_view part, std::size_t pos = 0) const noexcept { return view().find(part, pos); }
  std::size_t rfind(std::string_view part, std::size_t pos = std::string_view::npos) const noexcept {
    return view().rfind(part, pos);
  }

  // Writes the text at `to` and returns its length. A short text is written
  // as one block of `kCopyBlock` bytes, of which those after the text are
  // scratch, which saves a copy of variable length: `to` needs room for
  // max(size(), kCopyBlock) bytes.
  static constexpr std::size_t kCopyBlock = 23;
  std::size_t copy_to(char* to) const noexcept {
    if (is_shared()) {
      std::memcpy(to, block()->chars(), block()->size);
      return block()->size;
    }
    std::memcpy(to, chars_, kCopyBlock);
    return size_;
  }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  // Against strings, string views and string literals.
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, Text>)
  friend bool operator==(const Text& a, const T& b) noexcept {
    return a.view() == std::string_view(b);
  }

 private:
  static constexpr std::size_t kInline = 22;
  static constexpr std::uint8_t kShared = 0xFF;
  struct Block {
    RefCount refs;
    std::size_t size;
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
  };

  bool is_shared() const noexcept { return size_ == kShared; }
  Block* block() const noexcept {
    Block* b;
    std::memcpy(&b, chars_, sizeof b);
    return b;
  }
  void assign(std::string_view s);
  void copy_from(const Text& other) noexcept {
    std::memcpy(this, &other, sizeof(Text));
    if (is_shared()) block()->refs.add();
  }
  void release() noexcept {
    if (is_shared()) release_block();
  }
  void release_block() noexcept;

  char chars_[kInline + 1];
  std::uint8_t size_ = 0;
  static_assert(kCopyBlock == sizeof(chars_));
};

// An identifier or keyword. A raw identifier keeps its `r#` prefix in `text`.
struct Ident {
  Text text;
  Span span;

  bool is_raw() const noexcept { return text.size() > 2 && text[0] == 'r' && text[1] == '#'; }
  // The identifier without its `r#` prefix.
  std::string_view name() const noexcept {
    return is_raw() ? text.substr(2) : text.view();
  }
  friend bool operator==(const Ident&, const Ident&) = default;
};

// One punctuation character. Multi-character punctuation such as `::` is a
// run of these, each but the last with joint spacing.
struct Punct {
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Span span;
  friend bool operator==(const Punct&, const Punct&) = default;
};

// A literal exactly as written, prefix and suffix included: `1u64`, `"a\n"`,
// `r#"x"#`, `b'a'`, `'c'`, `1.5e3f32`, `c"x"`.
struct Literal {
  Text text;
  Span span;
  friend bool operator==(const Literal&, const Literal&) = default;
};

struct TokenTree;
struct Group;
struct MutableTrees;

// An ordered sequence of token trees. A stream is a view of a range of
// reference-counted storage: copies and slices share that storage and copy
// no tokens. A stream that is changed first takes storage of its own unless it
// is the only holder of all of its storage (copy on write), so that a change
// never shows through another stream.
class TokenStream {
 public:
  TokenStream() = default;
  // Defined below, where the storage is complete.
  TokenStream(const TokenStream& other) noexcept;
  TokenStream(TokenStream&& other) noexcept;
  TokenStream& operator=(const TokenStream& other) noexcept;
  TokenStream& operator=(TokenStream&& other) noexcept;
  ~TokenStream();

  using const_iterator = const TokenTree*;

  bool empty() const noexcept { return first_ == last_; }
  std::size_t size() const noexcept { return last_ - first_; }
  const TokenTree& operator[](std::size_t i) const noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;
  const TokenTree& front() const noexcept;
  const TokenTree& back() const noexcept;

  void push(const TokenTree& tree);
  void push(TokenTree&& tree);
  // Each kind is built in place in the stream.
  void push(Ident&& token);
  void push(const Ident& token);
  void push(Punct token);
  void push(Literal&& token);
  void push(const Literal& token);
  void push(Group&& token);
  void push(const Group& token);
  void append(const TokenStream& other);
  void append(TokenStream&& other);
  void reserve(std::size_t n);

  // The trees, which may be changed in place (the stream first takes
  // storage of its own).
  MutableTrees mutable_trees();

  // The sub-sequence [first, last) as a stream of its own, sharing storage.
  TokenStream slice(std::size_t first, std::size_t last) const;

  // The compact text of this stream as recorded by `record_compact_text`,
  // for a stream that views the whole of a storage that has one; else null.
  const Text* compact_text() const noexcept;
  // Records `text` as the compact text of the whole of this stream's storage,
  // which from then on is never changed in place. For streams that are
  // printed often and are not yet shared with other threads: a template's
  // groups. Nothing is recorded for a slice.
  void record_compact_text(std::string_view text) const;

  // Whether both are views of the same trees in the same storage.
  bool same_storage(const TokenStream& other) const noexcept {
    return storage_ == other.storage_ && first_ == other.first_ && last_ == other.last_;
  }

  void swap(TokenStream& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
  }

  friend bool operator==(const TokenStream&, const TokenStream&);

 private:
  struct Storage;

  // Whether this stream holds its storage alone and views all of it, so that
  // it may change the trees in place and add to them.
  bool is_own() const noexcept;
  bool has_room(std::size_t extra) const noexcept;
  // Makes the storage wholly this stream's own with room for `extra` more
  // trees, copying or moving the trees into new storage where needed.
  void make_room(std::size_t extra);
  template <class T>
  void add(T&& token);
  void add_slow(TokenTree&& tree);
  static Storage* allocate(std::size_t capacity);
  static void release(Storage* storage) noexcept;
  static void destroy(Storage* storage) noexcept;

  Storage* storage_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t last_ = 0;
};

// A delimited group. `span` covers the group from its opening to its closing
// delimiter. The content is shared between copies.
struct Group {
  TokenStream content;
  Span span;
  Delimiter delimiter = Delimiter::None;

  Group() = default;  // an invisible, empty group
  Group(Delimiter d, TokenStream s, Span sp = Span::call_site())
      : content(std::move(s)), span(sp), delimiter(d) {}

  const TokenStream& stream() const { return content; }
  friend bool operator==(const Group& a, const Group& b) {
    return a.delimiter == b.delimiter && a.span == b.span && a.content == b.content;
  }
};

// One of the four kinds of token, with its span.
struct TokenTree {
  enum class Kind : std::uint8_t { Ident, Punct, Literal, Group };

  TokenTree(const Ident& i) : kind_(Kind::Ident) { ::new (&ident_) Ident(i); }
  TokenTree(Ident&& i) noexcept : kind_(Kind::Ident) { ::new (&ident_) Ident(std::move(i)); }
  TokenTree(Punct p) : kind_(Kind::Punct) { ::new (&punct_) Punct(p); }
  TokenTree(const Literal& l) : kind_(Kind::Literal) { ::new (&literal_) Literal(l); }
  TokenTree(Literal&& l) noexcept : kind_(Kind::Literal) { ::new (&literal_) Literal(std::move(l)); }
  TokenTree(const Group& g) : kind_(Kind::Group) { ::new (&group_) Group(g); }
  TokenTree(Group&& g) noexcept : kind_(Kind::Group) { ::new (&group_) Group(std::move(g)); }
  TokenTree(const TokenTree& other);
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(const TokenTree& other);
  TokenTree& operator=(TokenTree&& other) noexcept;
  ~TokenTree() {
    if (kind_ != Kind::Punct) destroy();
  }

  Kind kind() const noexcept { return kind_; }
  const Ident* ident() const noexcept { return kind_ == Kind::Ident ? &ident_ : nullptr; }
  const Punct* punct() const noexcept { return kind_ == Kind::Punct ? &punct_ : nullptr; }
  const Literal* literal() const noexcept { return kind_ == Kind::Literal ? &literal_ : nullptr; }
  const Group* group() const noexcept { return kind_ == Kind::Group ? &group_ : nullptr; }
  Ident* ident() noexcept { return kind_ == Kind::Ident ? &ident_ : nullptr; }
  Punct* punct() noexcept { return kind_ == Kind::Punct ? &punct_ : nullptr; }
  Literal* literal() noexcept { return kind_ == Kind::Literal ? &literal_ : nullptr; }
  Group* group() noexcept { return kind_ == Kind::Group ? &group_ : nullptr; }

  // The identifier with exactly this text (`r#` prefix included)?
  bool is_ident(std::string_view text) const noexcept {
    const Ident* i = ident();
    return i != nullptr && i->text == text;
  }
  bool is_punct(char c) const noexcept {
    const Punct* p = punct();
    return p != nullptr && p->ch == c;
  }
  bool is_group(Delimiter d) const noexcept {
    const Group* g = group();
    return g != nullptr && g->delimiter == d;
  }

  Span span() const noexcept;
  void set_span(Span s) noexcept;
  friend bool operator==(const TokenTree& a, const TokenTree& b);

 private:
  void destroy() noexcept;

  union {
    Ident ident_;
    Punct punct_;
    Literal literal_;
    Group group_;
  };
  Kind kind_;
};

inline TokenTree::TokenTree(const TokenTree& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::Ident: ::new (&ident_) Ident(other.ident_); break;
    case Kind::Punct: ::new (&punct_) Punct(other.punct_); break;
    case Kind::Literal: ::new (&literal_) Literal(other.literal_); break;
    case Kind::Group: ::new (&group_) Group(other.group_); break;
  }
}

inline TokenTree::TokenTree(TokenTree&& other) noexcept : kind_(other.kind_) {
  switch (kind_) {
    case Kind::Ident: ::new (&ident_) Ident(std::move(other.ident_)); break;
    case Kind::Punct: ::new (&punct_) Punct(other.punct_); break;
    case Kind::Literal: ::new (&literal_) Literal(std::move(other.literal_)); break;
    case Kind::Group: ::new (&group_) Group(std::move(other.group_)); break;
  }
}

inline TokenTree& TokenTree::operator=(const TokenTree& other) {
  if (this != &other) {
    TokenTree copy(other);
    *this = std::move(copy);
  }
  return *this;
}

inline TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  if (this != &other) {
    this->~TokenTree();
    ::new (this) TokenTree(std::move(other));
  }
  return *this;
}

inline void TokenTree::destroy() noexcept {
  switch (kind_) {
    case Kind::Ident: ident_.~Ident(); break;
    case Kind::Punct: break;
    case Kind::Literal: literal_.~Literal(); break;
    case Kind::Group: group_.~Group(); break;
  }
}

// The trees of a stream, to be changed in place.
struct MutableTrees {
  TokenTree* data;
  std::size_t count;

  std::size_t size() const noexcept { return count; }
  TokenTree& operator[](std::size_t i) const noexcept { return data[i]; }
  TokenTree& back() const noexcept { return data[count - 1]; }
  TokenTree* begin() const noexcept { return data; }
  TokenTree* end() const noexcept { return data + count; }
};

// The header of one block that holds the trees right after it: one
// allocation per stream, however many trees it holds.
struct alignas(alignof(TokenTree)) TokenStream::Storage {
  RefCount refs{1};
  std::uint32_t size = 0;
  std::uint32_t capacity = 0;
  const Text* compact_text = nullptr;  // owned; set once, before sharing
  TokenTree* trees() noexcept { return reinterpret_cast<TokenTree*>(this + 1); }
};

// The last holder destroys the storage. A holder that sees itself as the
// only one need not count down: no other thread can take a reference from it.
inline void TokenStream::release(Storage* storage) noexcept {
  if (storage->refs.load() == 1 ||
      storage->refs.drop() == 1) {
    destroy(storage);
  }
}

inline TokenStream::TokenStream(const TokenStream& other) noexcept
    : storage_(other.storage_), first_(other.first_), last_(other.last_) {
  if (storage_ != nullptr) storage_->refs.add();
}
inline TokenStream::TokenStream(TokenStream&& other) noexcept : storage_(std::exchange(other.storage_, nullptr)) {
  // A stream without storage is empty.
  if (storage_ != nullptr) {
    first_ = std::exchange(other.first_, 0);
    last_ = std::exchange(other.last_, 0);
  }
}
inline TokenStream& TokenStream::operator=(const TokenStream& other) noexcept {
  TokenStream copy(other);
  return *this = std::move(copy);
}
inline TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  if (this != &other) {
    Storage* held = storage_;
    storage_ = other.storage_;
    first_ = other.first_;
    last_ = other.last_;
    other.storage_ = nullptr;
    other.first_ = other.last_ = 0;
    if (held != nullptr) release(held);
  }
  return *this;
}
inline TokenStream::~TokenStream() {
  if (storage_ != nullptr) release(storage_);
}

inline const TokenTree& TokenStream::operator[](std::size_t i) const noexcept { return begin()[i]; }
inline TokenStream::const_iterator TokenStream::begin() const noexcept {
  return storage_ != nullptr ? storage_->trees() + first_ : nullptr;
}
inline TokenStream::const_iterator TokenStream::end() const noexcept { return begin() + size(); }
inline const TokenTree& TokenStream::front() const noexcept { return begin()[0]; }
inline const TokenTree& TokenStream::back() const noexcept { return begin()[size() - 1]; }
inline bool TokenStream::is_own() const noexcept {
  return storage_ != nullptr && storage_->refs.load() == 1 && first_ == 0 &&
         last_ == storage_->size && storage_->compact_text == nullptr;
}
inline const Text* TokenStream::compact_text() const noexcept {
  return storage_ != nullptr && first_ == 0 && last_ == storage_->size ? storage_->compact_text : nullptr;
}
inline bool TokenStream::has_room(std::size_t extra) const noexcept {
  return is_own() && storage_->capacity - storage_->size >= extra;
}
template <class T>
void TokenStream::add(T&& token) {
  if (!has_room(1)) {
    // The tree is made before the storage changes, as the token may be one of its trees.
    add_slow(TokenTree(std::forward<T>(token)));
    return;
  }
  ::new (static_cast<void*>(storage_->trees() + storage_->size)) TokenTree(std::forward<T>(token));
  ++storage_->size;
  ++last_;
}
inline void TokenStream::reserve(std::size_t n) {
  if (n > size()) make_room(n - size());
}
inline void TokenStream::push(const TokenTree& tree) { add(tree); }
inline void TokenStream::push(TokenTree&& tree) { add(std::move(tree)); }
inline void TokenStream::push(Ident&& token) { add(std::move(token)); }
inline void TokenStream::push(const Ident& token) { add(token); }
inline void TokenStream::push(Punct token) { add(token); }
inline void TokenStream::push(Literal&& token) { add(std::move(token)); }
inline void TokenStream::push(const Literal& token) { add(token); }
inline void TokenStream::push(Group&& token) { add(std::move(token)); }
inline void TokenStream::push(const Group& token) { add(token); }

// Equality of token kinds, texts, spacing, delimiters and nesting, ignoring
// spans: what "re-lexes to the same stream" means.
bool same_tokens(const TokenStream& a, const TokenStream& b);
bool same_tokens(const TokenTree& a, const TokenTree& b);

// Groups may nest this deep in what the derive reads and writes; deeper
// input is a lexing error, so that no consumer of a token stream ever
// recurses without bound.
inline constexpr std::size_t kMaxGroupDepth = 256;

// How many groups deep `stream` nests: 0 without groups, 1 with groups that
// hold none, and so on.
std::size_t nesting_depth(const TokenStream& stream);

// Makers for tokens that the derive creates; all carry the given span,
// which defaults to the call site.
Ident make_ident(std::string_view text, Span span = Span::call_site());
Punct make_punct(char ch, Spacing spacing = Spacing::Alone, Span span = Span::call_site());
Literal make_literal(std::string_view text, Span span = Span::call_site());
Literal make_unsuffixed_int(std::uint64_t value, Span span = Span::call_site());
Literal make_u64_suffixed(std::uint64_t value, Span span = Span::call_site());

}  // namespace vantrel::tokens

#include "tokens/token.hpp"

#include <bit>
#include <cstddef>
#include <exception>
#include <new>
#include <type_traits>

#include "tokens/text_buffer.hpp"

namespace vantrel::tokens {
void Text::assign(std::string_view s) {
  if (s.size() <= kInline) {
    std::memcpy(chars_, s.data(), s.size());
    chars_[s.size()] = 0;
    size_ = static_cast<std::uint8_t>(s.size());
    return;
  }
  void* memory = ::operator new(sizeof(Block) + s.size());
  Block* b = new (memory) Block{{1}, s.size()};
  std::memcpy(static_cast<char*>(memory) + sizeof(Block), s.data(), s.size());
  std::memcpy(chars_, &b, sizeof b);
  size_ = kShared;
}

void Text::release_block() noexcept {
  Block* b = block();
  if (b->refs.drop() == 1) {
    b->~Block();
    ::operator delete(b);
  }
}

// Copying and moving trees cannot fail (every kind of token copies without
// throwing), which the loops below rely on: they count the trees once all
// are in place.
static_assert(std::is_nothrow_copy_constructible_v<Ident> && std::is_nothrow_copy_constructible_v<Punct> &&
              std::is_nothrow_copy_constructible_v<Literal> && std::is_nothrow_copy_constructible_v<Group> &&
              std::is_nothrow_move_constructible_v<TokenTree>);

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_KEEP_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_KEEP_BLOCKS 0
#endif
#endif
#ifndef VANTREL_KEEP_BLOCKS
#define VANTREL_KEEP_BLOCKS 1
#endif

// Token streams come and go by the dozen in one expansion. Blocks for up to
// 512 trees come in eight sizes (4, 8, ..., 512 trees), and each thread keeps
// a few freed blocks of each size for the next stream of that size: a bounded
// number (at most about 170 KB a thread), given back when the thread ends.
constexpr std::size_t kSizeClasses = 8;
constexpr std::size_t kSmallestClass = 4;
constexpr std::size_t kKeptPerClass[kSizeClasses] = {32, 32, 16, 16, 8, 4, 4, 2};
constexpr std::size_t kMostKept = [] {
  std::size_t most = 0;
  for (std::size_t kept : kKeptPerClass) most = kept > most ? kept : most;
  return most;
}();

// The class whose blocks hold `capacity` trees, or kSizeClasses if none does.
std::size_t size_class(std::size_t capacity) {
  if (capacity <= kSmallestClass) return 0;
  // The smallest c with kSmallestClass << c >= capacity.
  const auto c = static_cast<std::size_t>(std::bit_width(capacity - 1) - std::bit_width(kSmallestClass - 1));
  return c < kSizeClasses ? c : kSizeClasses;
}

// Plain data, so that it stays usable while the thread's objects are being
// destroyed: a stream released then frees its block at once.
struct KeptBlocks {
  void* blocks[kSizeClasses][kMostKept];
  std::uint8_t count[kSizeClasses];
  bool closed;
};
thread_local KeptBlocks kept;

void free_kept_blocks() noexcept {
  for (std::size_t c = 0; c < kSizeClasses; ++c) {
    while (kept.count[c] > 0) ::operator delete(kept.blocks[c][--kept.count[c]]);
  }
}

// Gives the kept blocks back when its thread ends.
struct KeptBlocksCloser {
  ~KeptBlocksCloser() {
    free_kept_blocks();
    kept.closed = true;
  }
};
thread_local KeptBlocksCloser kept_closer;

// Under AddressSanitizer every block goes back at once, so that a use after
// free is caught.
constexpr bool kKeepBlocks = VANTREL_KEEP_BLOCKS != 0;

void* take_block(std::size_t size_class) {
  if (kKeepBlocks && size_class < kSizeClasses && kept.count[size_class] > 0) {
    return kept.blocks[size_class][--kept.count[size_class]];
  }
  return nullptr;
}

bool keep_block(void* block, std::size_t size_class) {
  if (kKeepBlocks && size_class < kSizeClasses && !kept.closed &&
      kept.count[size_class] < kKeptPerClass[size_class]) {
    (void)&kept_closer;  // registers the closer of this thread on first use
    kept.blocks[size_class][kept.count[size_class]++] = block;
    return true;
  }
  return false;
}

}  // namespace

namespace {

// A stream holds fewer than 2^31 trees.
struct StreamTooLong : std::exception {
  const char* what() const noexcept override { return "token stream too long"; }
};

}  // namespace

TokenStream::Storage* TokenStream::allocate(std::size_t capacity) {
  if (capacity > UINT32_MAX / 2) throw StreamTooLong();
  const std::size_t size_class = vantrel::tokens::size_class(capacity);
  if (size_class < kSizeClasses) capacity = kSmallestClass << size_class;
  void* memory = take_block(size_class);
  if (memory == nullptr) memory = ::operator new(sizeof(Storage) + capacity * sizeof(TokenTree));
  auto* storage = ::new (memory) Storage;
  storage->capacity = static_cast<std::uint32_t>(capacity);
  return storage;
}

void TokenStream::destroy(Storage* storage) noexcept {
  // The content of a group that this storage alone holds is given back here
  // too, up to kLevels groups deep in one loop, so that deep nesting costs a
  // call for every kLevels levels rather than for every level.
  constexpr std::size_t kLevels = 32;
  struct Level {
    Storage* storage;
    std::uint32_t next;  // the next tree to destroy
  };
  Level levels[kLevels];
  std::size_t depth = 1;
  levels[0] = Level{storage, 0};
  while (depth > 0) {
    Level& level = levels[depth - 1];
    if (level.next < level.storage->size) {
      TokenTree& tree = level.storage->trees()[level.next++];
      // Punctuation holds nothing to give back; its destructor does nothing.
      if (tree.punct() != nullptr) continue;
      if (Group* group = tree.group(); group != nullptr && depth < kLevels) {
        // The group's hold on its content is let go of here, as release()
        // does, and the content destroyed next when that was the last.
        if (Storage* inner = std::exchange(group->content.storage_, nullptr);
            inner != nullptr && (inner->refs.load() == 1 || inner->refs.drop() == 1)) {
          levels[depth++] = Level{inner, 0};
        }
      }
      tree.~TokenTree();
      continue;
    }
    Storage* done = level.storage;
    --depth;
    delete done->compact_text;
    const std::size_t size_class = vantrel::tokens::size_class(done->capacity);
    done->~Storage();
    if (!keep_block(done, size_class)) ::operator delete(done);
  }
}

namespace {

// A copy of `from` made at `to`, kind by kind.
inline void copy_tree(TokenTree* to, const TokenTree& from) {
  void* at = static_cast<void*>(to);
  if (const Punct* p = from.punct()) {
    ::new (at) TokenTree(*p);
  } else if (const Ident* i = from.ident()) {
    ::new (at) TokenTree(*i);
  } else if (const Group* g = from.group()) {
    ::new (at) TokenTree(*g);
  } else {
    ::new (at) TokenTree(*from.literal());
  }
}

}  // namespace

void TokenStream::make_room(std::size_t extra) {
  if (has_room(extra)) return;
  const std::size_t n = size();
  std::size_t capacity = n + extra;
  if (is_own() && capacity < 2 * static_cast<std::size_t>(storage_->capacity)) {
    capacity = 2 * static_cast<std::size_t>(storage_->capacity);
  }
  if (capacity < 4) capacity = 4;
  Storage* fresh = allocate(capacity);
  TokenTree* to = fresh->trees();
  if (is_own()) {
    // Moved, as nobody else sees these trees.
    TokenTree* from = storage_->trees();
    for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void*>(to + i)) TokenTree(std::move(from[i]));
  } else {
    const TokenTree* from = begin();
    for (std::size_t i = 0; i < n; ++i) copy_tree(to + i, from[i]);
  }
  fresh->size = static_cast<std::uint32_t>(n);
  if (storage_ != nullptr) release(storage_);
  storage_ = fresh;
  first_ = 0;
  last_ = static_cast<std::uint32_t>(n);
}

void TokenStream::add_slow(TokenTree&& tree) {
  make_room(1);
  ::new (static_cast<void*>(storage_->trees() + storage_->size)) TokenTree(std::move(tree));
  ++storage_->size;
  ++last_;
}

MutableTrees TokenStream::mutable_trees() {
  make_room(0);
  return {storage_->trees(), storage_->size};
}

void TokenStream::append(const TokenStream& other) {
  if (other.empty()) return;
  // An empty stream without room set aside shares the other's storage.
  if (empty() && !has_room(other.size())) {
    *this = other;
    return;
  }
  const std::size_t n = other.size();
  // Where the storage changes, the other stream's trees stay alive while
  // they are copied, even where they (or `other` itself) are in this
  // stream's storage.
  TokenStream held;
  if (!has_room(n)) {
    held = other;
    make_room(n);
  }
  TokenTree* to = storage_->trees() + storage_->size;
  const TokenTree* from = held.empty() ? other.begin() : held.begin();
  for (std::size_t i = 0; i < n; ++i) copy_tree(to + i, from[i]);
  storage_->size += static_cast<std::uint32_t>(n);
  last_ += static_cast<std::uint32_t>(n);
}

void TokenStream::append(TokenStream&& other) {
  if (empty() && !has_room(other.size())) {
    *this = std::move(other);
    return;
  }
  const bool movable = other.storage_ != nullptr && other.storage_ != storage_ &&
                       other.storage_->refs.load() == 1;
  if (!movable) {
    append(static_cast<const TokenStream&>(other));
    return;
  }
  const TokenStream taken = std::move(other);
  const std::size_t n = taken.size();
  make_room(n);
  TokenTree* to = storage_->trees() + storage_->size;
  TokenTree* from = taken.storage_->trees() + taken.first_;
  for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void*>(to + i)) TokenTree(std::move(from[i]));
  storage_->size += static_cast<std::uint32_t>(n);
  last_ += static_cast<std::uint32_t>(n);
}

void TokenStream::record_compact_text(std::string_view text) const {
  if (storage_ == nullptr || first_ != 0 || last_ != storage_->size || storage_->compact_text != nullptr) return;
  storage_->compact_text = new Text(text);
}

TokenStream TokenStream::slice(std::size_t first, std::size_t last) const {
  TokenStream out;
  if (first < last && last <= size()) {
    out = *this;
    out.first_ = first_ + static_cast<std::uint32_t>(first);
    out.last_ = first_ + static_cast<std::uint32_t>(last);
  }
  return out;
}

bool operator==(const TokenStream& a, const TokenStream& b) {
  if (a.same_storage(b)) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool operator==(const TokenTree& a, const TokenTree& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case TokenTree::Kind::Ident: return a.ident_ == b.ident_;
    case TokenTree::Kind::Punct: return a.punct_ == b.punct_;
    case TokenTree::Kind::Literal: return a.literal_ == b.literal_;
    case TokenTree::Kind::Group: return a.group_ == b.group_;
  }
  return false;
}

Span TokenTree::span() const noexcept {
  switch (kind_) {
    case Kind::Ident: return ident_.span;
    case Kind::Punct: return punct_.span;
    case Kind::Literal: return literal_.span;
    case Kind::Group: return group_.span;
  }
  return Span::call_site();
}

void TokenTree::set_span(Span s) noexcept {
  switch (kind_) {
    case Kind::Ident: ident_.span = s; break;
    case Kind::Punct: punct_.span = s; break;
    case Kind::Literal: literal_.span = s; break;
    case Kind::Group: group_.span = s; break;
  }
}

bool same_tokens(const TokenStream& a, const TokenStream& b) {
  if (a.same_storage(b)) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_tokens(a[i], b[i])) return false;
  }
  return true;
}

std::size_t nesting_depth(const TokenStream& stream) {
  std::size_t deepest = 0;
  for (const TokenTree& tree : stream) {
    if (const Group* g = tree.group()) {
      const std::size_t depth = 1 + nesting_depth(g->stream());
      if (depth > deepest) deepest = depth;
    }
  }
  return deepest;
}

bool same_tokens(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind()) return false;
  if (const Ident* i = a.ident()) return i->text == b.ident()->text;
  if (const Punct* p = a.punct()) return p->ch == b.punct()->ch && p->spacing == b.punct()->spacing;
  if (const Literal* l = a.literal()) return l->text == b.literal()->text;
  const Group& g = *a.group();
  const Group& h = *b.group();
  return g.delimiter == h.delimiter && same_tokens(g.content, h.content);
}

Ident make_ident(std::string_view text, Span span) { return Ident{Text(text), span}; }

Punct make_punct(char ch, Spacing spacing, Span span) { return Punct{ch, spacing, span}; }

Literal make_literal(std::string_view text, Span span) { return Literal{Text(text), span}; }

Literal make_unsuffixed_int(std::uint64_t value, Span span) { return Literal{Text(decimal(value).view()), span}; }

Literal make_u64_suffixed(std::uint64_t value, Span span) {
  // At most 20 digits and the suffix: a text held inline.
  char text[23];
  const Decimal number = decimal(value);
  const std::string_view digits = number.view();
  std::memcpy(text, digits.data(), digits.size());
  std::memcpy(text + digits.size(), "u64", 3);
  return Literal{Text(std::string_view(text, digits.size() + 3)), span};
}

}  // namespace vantrel::tokens

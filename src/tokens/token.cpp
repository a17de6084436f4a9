#include "tokens/token.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <ostream>
#include <string>

namespace vantrel::tokens {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_POOL_GROUPS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_POOL_GROUPS 0
#endif
#endif
#ifndef VANTREL_POOL_GROUPS
#define VANTREL_POOL_GROUPS 1
#endif

// Blocks of one size for the shared content of groups, of which a lexed file
// has hundreds of thousands. Each thread keeps its own free list; a block freed
// on another thread joins that thread's list. Blocks are never returned to the
// system: they stay reachable from `chunks()`, and the pool stays as large as
// the most groups alive at once.
template <std::size_t Size, std::size_t Align>
class BlockPool {
 public:
  static void* take() {
    Free*& head = free_list();
    if (head == nullptr) refill();
    Free* block = head;
    head = block->next;
    return block;
  }
  static void give(void* p) {
    Free*& head = free_list();
    Free* block = static_cast<Free*>(p);
    block->next = head;
    head = block;
  }

 private:
  struct Free {
    Free* next;
  };
  static constexpr std::size_t kBlock = (Size + Align - 1) / Align * Align;
  static constexpr std::size_t kPerChunk = 1024;
  static_assert(kBlock >= sizeof(Free));

  static Free*& free_list() {
    thread_local Free* head = nullptr;
    return head;
  }
  static void refill() {
    auto* chunk = static_cast<std::byte*>(::operator new(kBlock * kPerChunk, std::align_val_t(Align)));
    {
      std::lock_guard<std::mutex> lock(chunks_mutex());
      chunks().push_back(chunk);
    }
    for (std::size_t i = kPerChunk; i-- > 0;) give(chunk + i * kBlock);
  }
  static std::vector<std::byte*>& chunks() {
    static auto* all = new std::vector<std::byte*>();
    return *all;
  }
  static std::mutex& chunks_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
  }
};

}  // namespace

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
  if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Block();
    ::operator delete(b);
  }
}

std::string operator+(std::string_view a, const Text& b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b.view());
  return out;
}

std::string operator+(const Text& a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a.view());
  out.append(b);
  return out;
}

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

TokenStream::Storage* TokenStream::make_storage(std::vector<TokenTree>&& trees) {
#if VANTREL_POOL_GROUPS
  void* memory = BlockPool<sizeof(Storage), alignof(Storage)>::take();
#else
  void* memory = ::operator new(sizeof(Storage));
#endif
  return new (memory) Storage{{1}, std::move(trees)};
}

void TokenStream::release(Storage* storage) noexcept {
  if (storage->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  storage->~Storage();
#if VANTREL_POOL_GROUPS
  BlockPool<sizeof(Storage), alignof(Storage)>::give(storage);
#else
  ::operator delete(storage);
#endif
}

TokenStream::TokenStream(std::vector<TokenTree>&& trees) {
  if (trees.empty()) return;
  last_ = static_cast<std::uint32_t>(trees.size());
  storage_ = make_storage(std::move(trees));
}

TokenStream TokenStream::take_own_copy() {
  TokenStream held = std::move(*this);
  last_ = static_cast<std::uint32_t>(held.size());
  storage_ = make_storage(std::vector<TokenTree>(held.begin(), held.end()));
  return held;
}

void TokenStream::add_to_copy(TokenTree&& tree) {
  take_own_copy();
  storage_->trees.push_back(std::move(tree));
  ++last_;
}

std::span<TokenTree> TokenStream::mutable_trees() {
  own();
  return {storage_->trees.data(), storage_->trees.size()};
}

void TokenStream::append(const TokenStream& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  // The other stream's trees stay alive, and apart from this stream's
  // storage, while they are copied.
  const TokenStream held = other;
  const TokenStream old = held.storage_ == storage_ ? take_own_copy() : own();
  storage_->trees.insert(storage_->trees.end(), held.begin(), held.end());
  last_ += static_cast<std::uint32_t>(held.size());
}

void TokenStream::append(TokenStream&& other) {
  if (empty()) {
    *this = std::move(other);
    return;
  }
  const bool movable = other.storage_ != nullptr && other.storage_ != storage_ &&
                       other.storage_->refs.load(std::memory_order_acquire) == 1;
  if (!movable) {
    append(static_cast<const TokenStream&>(other));
    return;
  }
  const TokenStream old = own();
  TokenTree* from = other.storage_->trees.data() + other.first_;
  const std::size_t n = other.size();
  storage_->trees.insert(storage_->trees.end(), std::make_move_iterator(from), std::make_move_iterator(from + n));
  last_ += static_cast<std::uint32_t>(n);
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
  return a.same_storage(b) || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Span TokenTree::span() const {
  return std::visit([](const auto& token) { return token.span; }, value);
}

void TokenTree::set_span(Span s) {
  std::visit([s](auto& token) { token.span = s; }, value);
}

bool same_tokens(const TokenStream& a, const TokenStream& b) {
  if (a.same_storage(b)) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_tokens(a[i], b[i])) return false;
  }
  return true;
}

bool same_tokens(const TokenTree& a, const TokenTree& b) {
  if (a.value.index() != b.value.index()) return false;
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

Literal make_unsuffixed_int(std::uint64_t value, Span span) {
  return Literal{std::to_string(value), span};
}

Literal make_u64_suffixed(std::uint64_t value, Span span) {
  return Literal{std::to_string(value) + "u64", span};
}

}  // namespace vantrel::tokens

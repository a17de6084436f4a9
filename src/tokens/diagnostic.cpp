#include "tokens/diagnostic.hpp"

#include <cstring>

namespace vantrel::tokens {
namespace {

// One text in the message store, its bytes right after it. Each text has an
// allocation of its own (errors are few), so that the sanitizer build sees
// a text used after its scope freed it.
struct KeptText {
  const KeptText* previous;
  char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
};

// Plain data, so that it stays usable while the thread's objects are being
// destroyed: the newest text of this thread's store, and whether the thread
// is ending.
struct MessageStore {
  const KeptText* newest;
  bool closed;
};
thread_local MessageStore store;

// Frees the texts kept after `mark`, newest first.
void free_texts_after(const void* mark) noexcept {
  while (store.newest != mark) {
    const KeptText* text = store.newest;
    store.newest = text->previous;
    ::operator delete(const_cast<KeptText*>(text));
  }
}

// Frees the texts no scope has freed when their thread ends.
struct StoreCloser {
  ~StoreCloser() {
    free_texts_after(nullptr);
    store.closed = true;
  }
};
thread_local StoreCloser store_closer;

}  // namespace

std::string_view Message::keep(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  auto* kept = static_cast<KeptText*>(::operator new(sizeof(KeptText) + size));
  kept->previous = store.newest;
  store.newest = kept;
  // Registers the closer of this thread on first use; a text kept while the
  // thread ends, after the closer ran, is not freed.
  if (!store.closed) (void)&store_closer;
  char* to = kept->chars();
  for (std::string_view part : parts) {
    if (!part.empty()) std::memcpy(to, part.data(), part.size());
    to += part.size();
  }
  return std::string_view(kept->chars(), size);
}

MessageScope::MessageScope() noexcept : mark_(store.newest) {}
MessageScope::~MessageScope() { free_texts_after(mark_); }

Diagnostic Diagnostic::spanned(const TokenStream& syntax, Message message) noexcept {
  if (syntax.empty()) return at(Span::call_site(), message);
  return Diagnostic{message, syntax.front().span(), syntax.back().span()};
}

}  // namespace vantrel::tokens

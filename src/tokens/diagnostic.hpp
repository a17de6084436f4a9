// Diagnostic errors and the Result type every fallible operation returns.
#pragma once

#include <cassert>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "tokens/text_buffer.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

// The text of a diagnostic's message, held as a view so that a diagnostic
// copies as plain bytes and needs no destruction. The text is either static
// (a string literal, viewed where it stands) or made at run time and then
// copied into this thread's message store, which keeps it until the
// innermost `MessageScope` around its making ends, or until the thread ends
// where there is none.
class Message {
 public:
  constexpr Message() noexcept = default;
  // A string literal, or other text that lives as long as the program.
  constexpr Message(const char* literal) noexcept : text_(literal) {}
  // Text made at run time: a copy in the store. (From a standard string for
  // the tool and the tests; the derive builds its texts in a TextBuffer.)
  Message(const TextBuffer& text) : text_(keep({text.view()})) {}
  template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> && !std::is_convertible_v<const S&, const char*> &&
             !std::is_same_v<S, Message> && !std::is_same_v<S, TextBuffer>)
  Message(const S& text) : text_(keep({std::string_view(text)})) {}
  static Message copy_of(std::string_view text) { return Message(keep({text})); }
  // The pieces one after another, written into the store.
  static Message concat(std::initializer_list<std::string_view> parts) { return Message(keep(parts)); }

  const char* data() const noexcept { return text_.data(); }
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }
  std::string_view view() const noexcept { return text_; }
  operator std::string_view() const noexcept { return text_; }
  std::size_t find(std::string_view part, std::size_t pos = 0) const noexcept { return text_.find(part, pos); }
  std::size_t rfind(std::string_view part, std::size_t pos = std::string_view::npos) const noexcept {
    return text_.rfind(part, pos);
  }

  // Messages are equal by their text, wherever it is kept.
  friend bool operator==(Message a, Message b) noexcept { return a.text_ == b.text_; }
  // Against strings, string views, texts and string literals.
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, Message>)
  friend bool operator==(Message a, const T& b) noexcept {
    return a.text_ == std::string_view(b);
  }

 private:
  explicit Message(std::string_view kept) noexcept : text_(kept) {}
  // Copies the pieces, one after another, into the store and returns the
  // view of the copy.
  static std::string_view keep(std::initializer_list<std::string_view> parts);

  std::string_view text_;
};

// While one lives, the texts that this thread's diagnostics keep in the
// message store are freed when it ends (those kept since it began): a
// caller that turns every diagnostic of its work into something else before
// it returns (the bridge, which hands the compiler its compile-error tokens)
// holds one, so that a process that expands many times keeps no texts from
// one call to the next. Scopes nest; each must end on the thread that began it.
class MessageScope {
 public:
  MessageScope() noexcept;
  ~MessageScope();
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

 private:
  const void* mark_;  // the newest text kept when the scope began
};

// One message with the range of input it points at. Every error the derive
// raises holds exactly one message.
struct Diagnostic {
  Message message;
  Span start;
  Span end;

  // An error at one span: start and end are both that span.
  static Diagnostic at(Span span, Message message) noexcept { return Diagnostic{message, span, span}; }
  // An error spanned on a piece of syntax: from its first token to its last;
  // both the call site when there are no tokens.
  static Diagnostic spanned(const TokenStream& syntax, Message message) noexcept;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};
static_assert(std::is_trivially_copyable_v<Diagnostic> && std::is_trivially_destructible_v<Diagnostic>);
// Whether the compiler takes a defaulted special member with a constraint
// beside a general one (C++20's conditionally trivial special members; not
// clang 14), so that a `Result` of a trivial value is trivial too.
#if defined(__cpp_concepts) && __cpp_concepts >= 202002L
#define VANTREL_CONDITIONALLY_TRIVIAL 1
#else
#define VANTREL_CONDITIONALLY_TRIVIAL 0
#endif

// Either a value or the diagnostic that explains why there is none. A
// diagnostic copies as plain bytes, so a result costs what its value costs
// to copy and destroy: a `Status` or a `Result<Span>` is plain bytes too.
template <class T>
class [[nodiscard]] Result {
 public:
  // By reference, so that a returned value or error is moved once, into the
  // result.
  Result(T&& value) : ok_(true) { new (&value_) T(std::move(value)); }
  Result(const T& value) : ok_(true) { new (&value_) T(value); }
  Result(const Diagnostic& error) noexcept : error_(error), ok_(false) {}

#if VANTREL_CONDITIONALLY_TRIVIAL
  // One trait for all five, which costs the compiler less than one each.
  Result(const Result&) requires std::is_trivially_copyable_v<T> = default;
  Result(Result&&) requires std::is_trivially_copyable_v<T> = default;
  Result& operator=(const Result&) requires std::is_trivially_copyable_v<T> = default;
  Result& operator=(Result&&) requires std::is_trivially_copyable_v<T> = default;
  ~Result() requires std::is_trivially_copyable_v<T> = default;
#endif
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (ok_) new (&value_) T(std::move(other.value_));
    else new (&error_) Diagnostic(other.error_);
  }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) new (&value_) T(other.value_);
    else new (&error_) Diagnostic(other.error_);
  }
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      this->~Result();
      new (this) Result(std::move(other));
    }
    return *this;
  }
  Result& operator=(const Result& other) {
    if (this != &other) *this = Result(other);
    return *this;
  }
  ~Result() {
    if (ok_) value_.~T();
  }

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & noexcept { assert(ok()); return value_; }
  const T& value() const& noexcept { assert(ok()); return value_; }
  T&& value() && noexcept { assert(ok()); return std::move(value_); }
  T& operator*() & noexcept { return value(); }
  const T& operator*() const& noexcept { return value(); }
  T&& operator*() && noexcept { return std::move(*this).value(); }
  T* operator->() noexcept { return &value(); }
  const T* operator->() const noexcept { return &value(); }

  const Diagnostic& error() const noexcept { assert(!ok()); return error_; }

  // For VANTREL_TRY and VANTREL_CHECK, which have just tested ok().
  T&& value_after_check() && noexcept { return std::move(value_); }
  const Diagnostic& error_after_check() const noexcept { return error_; }

 private:
  union {
    T value_;
    Diagnostic error_;
  };
  bool ok_;
};

// The result of an operation that yields nothing but may fail.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};
using Status = Result<Unit>;
inline Status success() { return Unit{}; }
#if VANTREL_CONDITIONALLY_TRIVIAL
static_assert(std::is_trivially_copyable_v<Status> && std::is_trivially_destructible_v<Status>);
#endif

}  // namespace vantrel::tokens

// Returns the error of a failed Result from the enclosing function, or binds
// its value: `VANTREL_TRY(auto fields, parse_fields(cursor));`
#define VANTREL_CONCAT_INNER(a, b) a##b
#define VANTREL_CONCAT(a, b) VANTREL_CONCAT_INNER(a, b)
#define VANTREL_TRY(decl, expr)                                                \
  auto VANTREL_CONCAT(vantrel_result_, __LINE__) = (expr);                     \
  if (!VANTREL_CONCAT(vantrel_result_, __LINE__).ok())                         \
    return VANTREL_CONCAT(vantrel_result_, __LINE__).error_after_check();     \
  decl = std::move(VANTREL_CONCAT(vantrel_result_, __LINE__)).value_after_check()

// Returns the error of a failed Status (or Result) from the enclosing
// function: `VANTREL_CHECK(skip_type(cursor, Plus::Allowed));`
#define VANTREL_CHECK(expr)                                          \
  do {                                                               \
    auto vantrel_status = (expr);                                    \
    if (!vantrel_status.ok()) return vantrel_status.error_after_check(); \
  } while (0)

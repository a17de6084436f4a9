// Diagnostic errors and the Result type every fallible operation returns.
#pragma once

#include <cassert>
#include <utility>
#include <new>

#include "tokens/token.hpp"

namespace vantrel::tokens {

// One message with the range of input it points at. Every error the derive
// raises holds exactly one message.
struct Diagnostic {
  Text message;
  Span start;
  Span end;

  // An error at one span: start and end are both that span.
  static Diagnostic at(Span span, Text message) {
    return Diagnostic{std::move(message), span, span};
  }
  // An error spanned on a piece of syntax: from its first token to its last;
  // both the call site when there are no tokens.
  static Diagnostic spanned(const TokenStream& syntax, Text message);

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Either a value or the diagnostic that explains why there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  // By reference, so that a returned value or error is moved once, into the
  // result.
  Result(T&& value) : ok_(true) { new (&value_) T(std::move(value)); }
  Result(const T& value) : ok_(true) { new (&value_) T(value); }
  Result(Diagnostic&& error) : ok_(false) { new (&error_) Diagnostic(std::move(error)); }
  Result(const Diagnostic& error) : ok_(false) { new (&error_) Diagnostic(error); }
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (ok_) new (&value_) T(std::move(other.value_));
    else new (&error_) Diagnostic(std::move(other.error_));
  }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) new (&value_) T(other.value_);
    else new (&error_) Diagnostic(other.error_);
  }
  Result& operator=(Result other) noexcept {
    this->~Result();
    new (this) Result(std::move(other));
    return *this;
  }
  ~Result() {
    if (ok_) value_.~T();
    else error_.~Diagnostic();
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

  const Diagnostic& error() const& noexcept { assert(!ok()); return error_; }
  Diagnostic&& error() && noexcept { assert(!ok()); return std::move(error_); }

  // For VANTREL_TRY and VANTREL_CHECK, which have just tested ok().
  T&& value_after_check() && noexcept { return std::move(value_); }
  Diagnostic&& error_after_check() && noexcept { return std::move(error_); }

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

}  // namespace vantrel::tokens

// Returns the error of a failed Result from the enclosing function, or binds
// its value: `VANTREL_TRY(auto fields, parse_fields(cursor));`
#define VANTREL_CONCAT_INNER(a, b) a##b
#define VANTREL_CONCAT(a, b) VANTREL_CONCAT_INNER(a, b)
#define VANTREL_TRY(decl, expr)                                                \
  auto VANTREL_CONCAT(vantrel_result_, __LINE__) = (expr);                     \
  if (!VANTREL_CONCAT(vantrel_result_, __LINE__).ok())                         \
    return std::move(VANTREL_CONCAT(vantrel_result_, __LINE__)).error_after_check(); \
  decl = std::move(VANTREL_CONCAT(vantrel_result_, __LINE__)).value_after_check()

// Returns the error of a failed Status (or Result) from the enclosing
// function: `VANTREL_CHECK(skip_type(cursor, Plus::Allowed));`
#define VANTREL_CHECK(expr)                                          \
  do {                                                               \
    auto vantrel_status = (expr);                                    \
    if (!vantrel_status.ok()) return std::move(vantrel_status).error_after_check(); \
  } while (0)

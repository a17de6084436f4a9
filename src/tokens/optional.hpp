// A value that may be absent: the parts of a syntax node that are written
// only sometimes (a separator, a where clause, a default value).
#pragma once

#include <new>
#include <utility>

namespace vantrel::tokens {

// Empty, or one T. `{}` is the empty one.
template <class T>
class Optional {
 public:
  Optional() noexcept {}
  Optional(const T& value) : has_(true) { ::new (static_cast<void*>(&value_)) T(value); }
  Optional(T&& value) : has_(true) { ::new (static_cast<void*>(&value_)) T(std::move(value)); }
  Optional(const Optional& other) : has_(other.has_) {
    if (has_) ::new (static_cast<void*>(&value_)) T(other.value_);
  }
  Optional(Optional&& other) noexcept : has_(other.has_) {
    if (has_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
  }
  Optional& operator=(const Optional& other) {
    if (this != &other) {
      reset();
      if (other.has_) emplace(other.value_);
    }
    return *this;
  }
  Optional& operator=(Optional&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.has_) emplace(std::move(other.value_));
    }
    return *this;
  }
  ~Optional() { reset(); }

  bool has_value() const noexcept { return has_; }
  explicit operator bool() const noexcept { return has_; }
  // The value, which must be there (as for std::optional, unchecked).
  T& operator*() noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }

  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    has_ = true;
    return value_;
  }
  void reset() noexcept {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }

  friend bool operator==(const Optional& a, const Optional& b) {
    return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
  }
  // Whether there is a value and it equals `b`.
  friend bool operator==(const Optional& a, const T& b) { return a.has_ && a.value_ == b; }

 private:
  union {
    T value_;
  };
  bool has_ = false;
};

}  // namespace vantrel::tokens

// A node that is one of three kinds: a definition's data (struct, enum,
// union), a generic parameter (lifetime, type, const).
#pragma once

#include <cassert>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace vantrel::syntax {

// A value of type A, B or C, and which of them it holds. Three kinds exactly:
// the accessors need no machinery over lists of types.
template <class A, class B, class C>
class OneOf {
 public:
  // A default A.
  OneOf() : index_(0) { ::new (&a_) A(); }
  OneOf(A value) : index_(0) { ::new (&a_) A(std::move(value)); }
  OneOf(B value) : index_(1) { ::new (&b_) B(std::move(value)); }
  OneOf(C value) : index_(2) { ::new (&c_) C(std::move(value)); }
  OneOf(const OneOf& other) : index_(other.index_) {
    switch (index_) {
      case 0: ::new (&a_) A(other.a_); break;
      case 1: ::new (&b_) B(other.b_); break;
      default: ::new (&c_) C(other.c_); break;
    }
  }
  OneOf(OneOf&& other) noexcept : index_(other.index_) {
    switch (index_) {
      case 0: ::new (&a_) A(std::move(other.a_)); break;
      case 1: ::new (&b_) B(std::move(other.b_)); break;
      default: ::new (&c_) C(std::move(other.c_)); break;
    }
  }
  OneOf& operator=(const OneOf& other) {
    if (this != &other) {
      OneOf copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  OneOf& operator=(OneOf&& other) noexcept {
    if (this != &other) {
      destroy();
      ::new (this) OneOf(std::move(other));
    }
    return *this;
  }
  ~OneOf() { destroy(); }

  // 0 for A, 1 for B, 2 for C.
  std::size_t index() const { return index_; }
  template <class T>
  bool is() const {
    return index_ == index_of<T>();
  }
  // The value if it is a T, else null.
  template <class T>
  const T* get_if() const {
    return is<T>() ? static_cast<const T*>(static_cast<const void*>(&a_)) : nullptr;
  }
  template <class T>
  T* get_if() {
    return is<T>() ? static_cast<T*>(static_cast<void*>(&a_)) : nullptr;
  }
  // The value, which must be a T.
  template <class T>
  const T& get() const {
    assert(is<T>());
    return *get_if<T>();
  }
  template <class T>
  T& get() {
    assert(is<T>());
    return *get_if<T>();
  }

 private:
  template <class T>
  static constexpr std::uint8_t index_of() {
    static_assert(std::is_same_v<T, A> || std::is_same_v<T, B> || std::is_same_v<T, C>);
    return std::is_same_v<T, A> ? 0 : std::is_same_v<T, B> ? 1 : 2;
  }
  void destroy() noexcept {
    switch (index_) {
      case 0: a_.~A(); break;
      case 1: b_.~B(); break;
      default: c_.~C(); break;
    }
  }

  union {
    A a_;
    B b_;
    C c_;
  };
  std::uint8_t index_;
};

}  // namespace vantrel::syntax

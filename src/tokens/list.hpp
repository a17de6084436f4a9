// A growable array for the values the derive keeps in sequence: token
// trees, syntax nodes, plain records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace vantrel::tokens {

// The part of every List that does not depend on the element type: one block
// of memory, grown by doubling. Growing moves the elements by copying their
// bytes, so one function serves every element type.
class ListBlock {
 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }

 protected:
  ListBlock() = default;
  ~ListBlock();
  ListBlock(const ListBlock&) = delete;
  ListBlock& operator=(const ListBlock&) = delete;

  // Room for at least `count` elements of `element_size` bytes.
  void reserve_bytes(std::size_t count, std::size_t element_size);
  // Room for one more element.
  void grow_by_one(std::size_t element_size) { reserve_bytes(size_ + 1, element_size); }
  void take(ListBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  void* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// The elements must be values that hold no pointer into themselves (token
// trees, syntax nodes, numbers, and records of them all qualify;
// std::string, whose short texts point into the string itself, does not):
// growing moves them by copying their bytes, which keeps each element type's
// own code to construction and destruction.
template <class T>
class List : public ListBlock {
 public:
  List() = default;
  List(std::initializer_list<T> values) {
    reserve(values.size());
    for (const T& value : values) push_back(value);
  }
  List(const List& other) : ListBlock() { append_copies(other); }
  List(List&& other) noexcept { take(other); }
  List& operator=(const List& other) {
    if (this != &other) {
      clear();
      append_copies(other);
    }
    return *this;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~List() { clear(); }

  T* data() noexcept { return static_cast<T*>(data_); }
  const T* data() const noexcept { return static_cast<const T*>(data_); }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  void reserve(std::size_t count) { reserve_bytes(count, sizeof(T)); }
  void push_back(const T& value) {
    if (size_ == capacity_) {
      // Copied before growing: `value` may be one of the elements.
      T copy(value);
      grow_by_one(sizeof(T));
      ::new (static_cast<void*>(end())) T(std::move(copy));
    } else {
      ::new (static_cast<void*>(end())) T(value);
    }
    ++size_;
  }
  void push_back(T&& value) {
    if (size_ == capacity_) {
      T moved(std::move(value));
      grow_by_one(sizeof(T));
      ::new (static_cast<void*>(end())) T(std::move(moved));
    } else {
      ::new (static_cast<void*>(end())) T(std::move(value));
    }
    ++size_;
  }
  // Appends `count` values by copying their bytes: one growth and one copy
  // for a whole text.
  void append(const T* values, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count == 0) return;
    reserve(size_ + count);
    std::memcpy(static_cast<void*>(end()), values, count * sizeof(T));
    size_ += static_cast<std::uint32_t>(count);
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
    return back();
  }
  void pop_back() {
    --size_;
    end()->~T();
  }
  // Keeps the first `count` elements (at most as many as there are).
  void truncate(std::size_t count) {
    while (size_ > count) pop_back();
  }
  void clear() { truncate(0); }

  friend bool operator==(const List& a, const List& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  void append_copies(const List& other) {
    reserve(size_ + other.size_);
    for (const T& value : other) {
      ::new (static_cast<void*>(end())) T(value);
      ++size_;
    }
  }
};

}  // namespace vantrel::tokens

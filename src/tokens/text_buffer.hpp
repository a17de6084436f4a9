// A text written piece by piece, then read as a whole: what printing and
// message building write into.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel::tokens {

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(TextBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
  }
  void append(std::string_view text);
  // Room for `n` more characters at the end, for the caller to write before
  // it calls `wrote` with how many it wrote. Allocation failure throws
  // std::bad_alloc.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_ + size_;
  }
  void wrote(std::size_t n) noexcept { size_ += n; }

 private:
  void grow(std::size_t n);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A number's decimal digits, as a value to put among a message's pieces.
struct Decimal {
  char digits[20];
  unsigned char size;
  std::string_view view() const noexcept { return {digits + sizeof digits - size, size}; }
};
Decimal decimal(unsigned long long value) noexcept;

}  // namespace vantrel::tokens

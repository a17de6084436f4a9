/*
 * A growing character buffer on `realloc` memory that it alone owns and frees. Appending asks
 * `room` for space, writes there and then advances `size_`.
 */
#include "tokens/text_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vantrel::tokens {

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

TextBuffer::~TextBuffer() { std::free(data_); }

// Grows geometrically, from a size that holds a short line at once.
void TextBuffer::grow(std::size_t n) {
  // Keeps `size_ + n` within half the range of `size_t`, so the sum below cannot wrap.
  if (n > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
  std::size_t capacity = 2 * capacity_;
  if (capacity < size_ + n) capacity = size_ + n;
  if (capacity < 256) capacity = 256;
  // A null `data_` makes this a first allocation. On failure the old block is still valid and
  // owned, so `data_` is replaced only after the check.
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

void TextBuffer::append(std::string_view text) {
  if (text.empty()) return;
  std::memcpy(room(text.size()), text.data(), text.size());
  size_ += text.size();
}

Decimal decimal(unsigned long long value) noexcept {
  Decimal out;
  out.size = 0;
  do {
    // Digits fill the array from its end: 42 stores `2` last and `4` before it. The loop runs once
    // even for 0, giving `0`.
    out.digits[sizeof out.digits - 1 - out.size++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return out;
}

}  // namespace vantrel::tokens

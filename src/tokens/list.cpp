#include "tokens/list.hpp"

#include <cstdlib>

namespace vantrel::tokens {

ListBlock::~ListBlock() { std::free(data_); }

void ListBlock::reserve_bytes(std::size_t count, std::size_t element_size) {
  if (count <= capacity_) return;
  std::size_t capacity = capacity_ < 4 ? 4 : 2 * static_cast<std::size_t>(capacity_);
  if (capacity < count) capacity = count;
  if (capacity > UINT32_MAX) throw std::bad_alloc();
  // realloc moves the elements by copying their bytes, which List allows.
  void* grown = std::realloc(data_, capacity * element_size);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = grown;
  capacity_ = static_cast<std::uint32_t>(capacity);
}

}  // namespace vantrel::tokens

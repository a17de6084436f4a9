// Building message texts from pieces.
#pragma once

#include <initializer_list>
#include <string_view>

#include "tokens/text_buffer.hpp"

namespace vantrel::tokens {

// Adds up the sizes first, so that one request makes room for all the parts. Their bytes are
// copied, so the views may end afterwards.
inline TextBuffer concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  TextBuffer out;
  out.room(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace vantrel::tokens

// Writing a text or a message to a standard stream, for the tool and the
// tests; the derive itself never does, so that its build reads no stream
// headers.
#pragma once

#include <ostream>

#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

std::ostream& operator<<(std::ostream& out, const Text& text);
std::ostream& operator<<(std::ostream& out, Message message);

}  // namespace vantrel::tokens

// Writing a text or a message to a standard stream, for the command-line tool and the
// tests; the derive itself never does, so that its build reads no stream
// headers.
#include <ostream>

#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }
std::ostream& operator<<(std::ostream& out, Message message) { return out << message.view(); }

}  // namespace vantrel::tokens

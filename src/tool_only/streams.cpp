/*
 * Writes the characters of a text or message and returns the stream for chaining.
 */
#include "tool_only/streams.hpp"

namespace vantrel::tokens {

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }
std::ostream& operator<<(std::ostream& out, Message message) { return out << message.view(); }

}  // namespace vantrel::tokens

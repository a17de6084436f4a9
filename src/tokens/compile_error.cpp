/*
 * Turns a diagnostic into a `compile_error!` invocation that reports its message.
 */
#include "tokens/compile_error.hpp"

#include "tokens/literal.hpp"
#include "tokens/quote.hpp"

namespace vantrel::tokens {

TokenStream to_compile_error(const Diagnostic& error) {
  static const Template kCompileError("::core::compile_error! #message");
  TokenStream message;
  message.push(make_string_literal(error.message, error.end));
  // Braces let the invocation stand as an item without a trailing `;`. Start and end differ so the
  // error spans both.
  return kCompileError.expand({{"message", Group(Delimiter::Brace, std::move(message), error.end)}},
                              error.start);
}

}  // namespace vantrel::tokens

// The compile-error form of a diagnostic.
#pragma once

#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

// `::core::compile_error!{ "message" }`: the path and `!` carry the start
// span, the brace group and the message literal carry the end span, so the
// compiler reports the message over the range from start to end.
TokenStream to_compile_error(const Diagnostic& error);

}  // namespace vantrel::tokens

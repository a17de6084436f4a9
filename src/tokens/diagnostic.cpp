#include "tokens/diagnostic.hpp"

namespace vantrel::tokens {

Diagnostic Diagnostic::spanned(const TokenStream& syntax, Text message) {
  if (syntax.empty()) return at(Span::call_site(), std::move(message));
  return Diagnostic{std::move(message), syntax.front().span(), syntax.back().span()};
}

}  // namespace vantrel::tokens

// Lexing and parsing on any bytes: the whole file as one type definition, and
// every struct, enum and union found in it, at any depth of inline modules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "find_derives.hpp"
#include "syntax/item.hpp"
#include "tokens/lexer.hpp"
#include "tool_only/source_map.hpp"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tokens::MessageScope messages;  // frees the texts of this input's errors
  tokens::Result<tokens::TokenStream> stream = fuzz::lex_input(data, size);
  if (!stream) return 0;
  (void)syntax::parse_input_item(*stream);
  (void)syntax::parse_type(*stream);
  for (const tools::FoundItem& item : tools::find_derives(*stream, tools::FindMode::AllTypeDefinitions)) {
    (void)syntax::parse_input_item(item.input);
  }
  return 0;
}

// The whole derive on every struct, enum and union of any lexable bytes. Its
// output, an implementation or a compile error, must print to compact text
// that lexes back to the same tokens, spacing included (deep input included:
// what the derive writes must be readable where it is printed).
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "derive/entry.hpp"
#include "find_derives.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tokens::MessageScope messages;  // frees the texts of this input's errors
  tokens::Result<tokens::TokenStream> stream = fuzz::lex_input(data, size);
  if (!stream) return 0;
  for (const tools::FoundItem& item : tools::find_derives(*stream, tools::FindMode::AllTypeDefinitions)) {
    const tokens::TokenStream output = derive_vantrel(item.input);
    const std::string text = tokens::to_compact_string(output);
    tokens::Result<tokens::TokenStream> again = tokens::lex_with_span(text, tokens::Span::call_site());
    fuzz::check(bool(again), "the expansion's compact text lexes", text);
    fuzz::check(tokens::same_tokens(*again, output), "the expansion's compact text lexes to the same tokens",
                text);
  }
  return 0;
}

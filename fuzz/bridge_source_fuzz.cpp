// The C ABI on valid wires made from source text: every struct, enum and
// union of the input crosses as the procedural-macro crate sends it, each
// token with a span handle of its own. What comes back decodes to the very
// tokens the derive made, spacing included, and names only the input's spans.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "bridge_call.hpp"
#include "derive/entry.hpp"
#include "find_derives.hpp"
#include "tokens/lexer.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tokens::MessageScope messages;  // frees the texts of this input's errors
  tokens::Result<tokens::TokenStream> stream = fuzz::lex_input(data, size);
  if (!stream) return 0;
  for (const tools::FoundItem& item : tools::find_derives(*stream, tools::FindMode::AllTypeDefinitions)) {
    const bridge::Wire wire = bridge::encode(item.input);
    std::unordered_set<std::uint32_t> input_handles;
    fuzz::collect_handles(item.input, input_handles);
    const tokens::TokenStream output = fuzz::call_bridge(wire, &input_handles);
    const tokens::TokenStream direct = derive_vantrel(item.input);
    fuzz::check(tokens::same_tokens(output, direct), "the output crosses the bridge unchanged",
                tokens::to_compact_string(direct));
  }
  return 0;
}

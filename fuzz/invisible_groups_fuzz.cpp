// The derive on definitions holding invisible groups, as the compiler hands
// over tokens that a declarative macro substituted (`$t:ty`, `$e:expr`). The
// first byte says how many of the bytes after it steer the wrapping; the rest
// is source text. Each definition found is wrapped in places, then derived
// directly and through the C ABI: both succeed, the output crosses the bridge,
// and its compact text lexes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "bridge_call.hpp"
#include "derive/entry.hpp"
#include "find_derives.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"

using namespace vantrel;

namespace {

// Decides, tree by tree, where an invisible group starts and how many trees
// it takes; cycles through the steering bytes.
class Wrapper {
 public:
  explicit Wrapper(std::span<const std::uint8_t> steering) : steering_(steering) {}

  // `invisible` is the number of invisible groups already around `stream`.
  tokens::TokenStream wrap(const tokens::TokenStream& stream, int invisible = 0) {
    tokens::TokenStream out;
    const std::size_t n = stream.size();
    for (std::size_t i = 0; i < n;) {
      const std::uint8_t c = next();
      if ((c & 3) == 3 && invisible < kMaxInvisible) {
        // An invisible group around the next 1 to 4 trees (some of them
        // wrapped again inside).
        const std::size_t take = std::min<std::size_t>(1 + ((c >> 2) & 3), n - i);
        const tokens::TokenStream run = stream.slice(i, i + take);
        tokens::TokenStream inner = (c & 0x40) ? wrap(run, invisible + 1) : run;
        out.push(tokens::Group(tokens::Delimiter::None, std::move(inner), stream[i].span()));
        i += take;
        continue;
      }
      out.push(descend(stream[i], invisible));
      ++i;
    }
    return out;
  }

 private:
  // Invisible groups on the way to any tree, at most: a macro hands a
  // fragment through a few levels of substitution, and steering bytes that
  // all say "wrap again" must not wrap one tree without end.
  static constexpr int kMaxInvisible = 8;

  tokens::TokenTree descend(const tokens::TokenTree& tree, int invisible) {
    const tokens::Group* group = tree.group();
    if (group == nullptr) return tree;
    return tokens::Group(group->delimiter, wrap(group->stream(), invisible), group->span);
  }

  std::uint8_t next() {
    if (steering_.empty()) return 0;
    const std::uint8_t c = steering_[at_ % steering_.size()];
    ++at_;
    return c;
  }

  std::span<const std::uint8_t> steering_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tokens::MessageScope messages;  // frees the texts of this input's errors
  if (size == 0) return 0;
  const std::size_t steer = std::min<std::size_t>(data[0] % 17, size - 1);
  const std::span<const std::uint8_t> steering(data + 1, steer);
  const std::string_view text = fuzz::as_text(data + 1 + steer, size - 1 - steer);

  tokens::SourceMap map;
  const tokens::FileId file = map.add_file("input.rs", std::string(text));
  tokens::Result<tokens::TokenStream> stream = tokens::lex(map, file);
  if (!stream) return 0;
  for (const tools::FoundItem& item : tools::find_derives(*stream, tools::FindMode::AllTypeDefinitions)) {
    Wrapper wrapper(steering);
    const tokens::TokenStream input = wrapper.wrap(item.input);
    const tokens::TokenStream direct = derive_vantrel(input);
    const std::string printed = tokens::to_compact_string(direct);
    fuzz::check(bool(tokens::lex_with_span(printed, tokens::Span::call_site())), "the expansion's compact text lexes",
                printed);

    const bridge::Wire wire = bridge::encode(input);
    std::unordered_set<std::uint32_t> input_handles;
    fuzz::collect_handles(input, input_handles);
    const tokens::TokenStream crossed = fuzz::call_bridge(wire, &input_handles);
    fuzz::check(tokens::same_tokens(crossed, direct), "the output crosses the bridge unchanged", printed);
  }
  return 0;
}

/*
 * Turns token streams into one-line strings that tests can compare, walking nested groups
 * recursively into one shared buffer, and does the same for source text after lexing it.
 */
#include "support.hpp"

#include "tool_only/source_map.hpp"

namespace vantrel::tokens::testing {
namespace {

void describe_into(std::string& out, const TokenStream& stream) {
  // Kept per call, so a group's content starts right after its opening delimiter without a space.
  bool first = true;
  for (const TokenTree& tree : stream) {
    if (!first) out += ' ';
    first = false;
    if (const Ident* ident = tree.ident()) {
      out += ident->text;
    } else if (const Punct* punct = tree.punct()) {
      out += punct->ch;
      if (punct->spacing == Spacing::Joint) out += '~';
    } else if (const Literal* literal = tree.literal()) {
      out += "«" + literal->text + "»";
    } else {
      const Group& group = *tree.group();
      // Both tables are indexed by the value of Delimiter, so their order must follow its
      // enumerators: parenthesis, brace, bracket, none.
      static const char* const kOpen[] = {"(", "{", "[", "⟦"};
      static const char* const kClose[] = {")", "}", "]", "⟧"};
      out += kOpen[static_cast<int>(group.delimiter)];
      describe_into(out, group.stream());
      out += kClose[static_cast<int>(group.delimiter)];
    }
  }
}

}  // namespace

std::string describe(const TokenStream& stream) {
  std::string out;
  describe_into(out, stream);
  return out;
}

std::string describe_lexed(std::string_view text) {
  SourceMap map;
  Result<TokenStream> tokens = lex(map, map.add_file("test.rs", std::string(text)));
  if (!tokens.ok()) return "error: " + tokens.error().message;
  return describe(*tokens);
}

}  // namespace vantrel::tokens::testing

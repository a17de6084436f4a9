// The differential test against the compiler's parser, without the
// compiler: fuzz/differential/verdicts.tsv holds 1,000 generated type
// definitions (fuzz/differential/generate.py, seed 1), each with the verdict
// of `rustc +nightly -Z parse-crate-root-only --edition 2021` and the
// derive's own verdict when the table was made (fuzz/differential/judge.py
// writes it). The derive, run as vantrel-expand runs it, must give the
// recorded verdict on every row, and no row that rustc accepts may be
// refused: a change either way shows here, and a new table records it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "derive/entry.hpp"
#include "find_derives.hpp"
#include "syntax/item.hpp"
#include "tokens/lexer.hpp"
#include "tool_only/source_map.hpp"

namespace vantrel {
namespace {

struct Row {
  bool rustc;   // accepted by rustc's parser
  bool derive;  // accepted by the derive when the table was made
  std::string definition;
};

std::vector<Row> read_table() {
  std::vector<Row> rows;
  std::ifstream table(VANTREL_DIFFERENTIAL_TABLE);
  for (std::string line; std::getline(table, line);) {
    if (line.size() < 4 || line[1] != '\t' || line[3] != '\t') {
      ADD_FAILURE() << "malformed row: " << line;
      continue;
    }
    rows.push_back(Row{line[0] == 'A', line[2] == 'A', line.substr(4)});
  }
  return rows;
}

// Does the derive take `definition`, as vantrel-expand --all takes a file:
// it lexes, holds a type definition, and every one derives?
bool derive_accepts(const std::string& definition) {
  tokens::SourceMap map;
  const tokens::FileId file = map.add_file("row.rs", definition);
  tokens::Result<tokens::TokenStream> lexed = tokens::lex(map, file, tokens::kMaxSourceDepth);
  if (!lexed) return false;
  const std::vector<tools::FoundItem> found = tools::find_derives(*lexed, tools::FindMode::AllTypeDefinitions);
  if (found.empty()) return false;
  for (const tools::FoundItem& item : found) {
    tokens::Result<syntax::InputItem> parsed = syntax::parse_input_item(item.input);
    if (!parsed || !expand_derive_vantrel(std::move(parsed).value())) return false;
  }
  return true;
}

TEST(Differential, TheDeriveGivesTheRecordedVerdictOnEveryGeneratedDefinition) {
  const std::vector<Row> rows = read_table();
  ASSERT_EQ(rows.size(), 1000u);
  std::size_t accepted = 0;
  std::size_t looser = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.definition);
    EXPECT_FALSE(row.rustc && !row.derive) << "the table records a refusal of what rustc's parser accepts";
    EXPECT_EQ(derive_accepts(row.definition), row.derive);
    accepted += row.rustc ? 1 : 0;
    looser += !row.rustc && row.derive ? 1 : 0;
  }
  // The figures of the table, as fuzz/RELIABILITY.md gives them.
  EXPECT_EQ(accepted, 515u);
  EXPECT_EQ(looser, 5u);
}

}  // namespace
}  // namespace vantrel

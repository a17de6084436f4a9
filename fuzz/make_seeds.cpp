// Writes the seed corpora of the fuzz targets from Rust sources: the
// project's own inputs and the real-source corpus.
//
//   make_seeds OUT_DIR FILE...
//
// Each struct, enum and union found in the files becomes a seed of its own,
// with `#[derive(Vantrel)]` in front: source text for the targets that lex,
// its wire for the C ABI target. Whole files (up to 32 KiB) seed the lexer,
// and string literals the string-literal decoder. Seeds are named by a hash
// of their bytes, so that repeats collapse.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/wire.hpp"
#include "find_derives.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"

namespace fs = std::filesystem;
using namespace vantrel;

namespace {

constexpr std::size_t kMaxWholeFile = 32 * 1024;
constexpr std::size_t kMaxLiterals = 4000;

// FNV-1a, 64 bits: names the seed files.
std::string hash_name(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  return name;
}

class Seeds {
 public:
  explicit Seeds(fs::path root) : root_(std::move(root)) {}

  void add(const std::string& target, std::string_view bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    const fs::path path = dir / hash_name(bytes);
    if (!written_.insert(path.string()).second) return;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++count_[target];
  }

  void report() const {
    for (const auto& [target, n] : count_) std::cout << "seeds: " << n << " for " << target << '\n';
  }

 private:
  fs::path root_;
  std::set<std::string> written_;
  std::map<std::string, std::size_t> count_;
};

bool is_string_literal(std::string_view text) {
  return !text.empty() && (text[0] == '"' || text[0] == 'r' || text[0] == 'b' || text[0] == 'c');
}

// The string literals of a stream, and the bodies of the quoted ones.
void collect_literals(const tokens::TokenStream& stream, std::set<std::string>& out) {
  for (const tokens::TokenTree& tree : stream) {
    if (out.size() >= kMaxLiterals) return;
    if (const tokens::Group* group = tree.group()) {
      collect_literals(group->stream(), out);
    } else if (const tokens::Literal* literal = tree.literal()) {
      const std::string_view text = literal->text.view();
      if (!is_string_literal(text)) continue;
      out.insert(std::string(text));
      const std::size_t open = text.find('"');
      const std::size_t close = text.rfind('"');
      if (open != std::string_view::npos && close > open) out.insert(std::string(text.substr(open + 1, close - open - 1)));
    }
  }
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_seeds OUT_DIR FILE...\n";
    return 2;
  }
  Seeds seeds(argv[1]);
  std::set<std::string> literals;
  for (int i = 2; i < argc; ++i) {
    const std::string text = read(argv[i]);
    tokens::SourceMap map;
    const tokens::FileId file = map.add_file(argv[i], text);
    tokens::Result<tokens::TokenStream> stream = tokens::lex(map, file);
    if (!stream) continue;
    if (text.size() <= kMaxWholeFile) {
      seeds.add("lexer", text);
      seeds.add("parse", text);
    }
    collect_literals(*stream, literals);
    for (const tools::FoundItem& item : tools::find_derives(*stream, tools::FindMode::AllTypeDefinitions)) {
      const std::string definition = "#[derive(Vantrel)]\n" + tokens::to_compact_string(item.input) + "\n";
      for (const char* target : {"lexer", "parse", "derive", "bridge_source"}) seeds.add(target, definition);
      // The steering byte and option byte of these two targets come first.
      // (no steering bytes: nothing wrapped; three: every third tree
      // wrapped; options by hash).
      seeds.add("invisible_groups", std::string(1, '\0') + definition);
      seeds.add("invisible_groups", std::string("\x03\x00\x07\x00", 4) + definition);
      const char options = static_cast<char>(hash_name(definition)[0] & 3);
      seeds.add("expand_tool", std::string(1, options) + definition);
      const bridge::Wire wire = bridge::encode(item.input);
      seeds.add("bridge_wire", std::string_view(reinterpret_cast<const char*>(wire.data()), wire.size()));
    }
  }
  for (const std::string& literal : literals) seeds.add("string_literal", literal);
  seeds.report();
  return 0;
}

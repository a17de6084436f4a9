// vantrel-expand: prints what `#[derive(Vantrel)]` writes for the types of a
// Rust source file, without a compiler.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "find_derives.hpp"
#include "lib.hpp"
#include "syntax/item.hpp"
#include "tokens/compile_error.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tokens/source_map.hpp"

namespace {

using vantrel::tokens::Diagnostic;
using vantrel::tokens::FileId;
using vantrel::tokens::SourceLocation;
using vantrel::tokens::SourceMap;
using vantrel::tokens::Span;
using vantrel::tokens::TokenStream;

constexpr int kExitOk = 0;
constexpr int kExitCompileError = 1;
constexpr int kExitUnusable = 2;

constexpr std::string_view kUsage = R"(usage: vantrel-expand [--pretty] [--all] [--type NAME] [FILE|-]

Prints what #[derive(Vantrel)] generates for every struct, enum and union of a
Rust source file (and of its inline modules) whose #[derive(...)] names
Vantrel, one expansion per type, in source order.

  FILE       the Rust source to read; standard input when absent or `-`
  --pretty   print each expansion indented over several lines instead of on
             one line
  --all      expand every struct, enum and union, whatever it derives
  --type NAME
             expand only the types named NAME (as written, `r#` included)
  --help     print this text

Exit status: 0 when every expansion succeeded; 1 when some type gives a
compile error (each is also reported on standard error); 2 when the input
cannot be read or is no Rust tokens.
)";

struct Options {
  bool pretty = false;
  vantrel::tools::FindMode mode = vantrel::tools::FindMode::DerivingVantrel;
  std::optional<std::string> path;  // nothing or `-`: standard input
  std::optional<std::string> only_type;
};

bool reads_stdin(const Options& options) { return !options.path || *options.path == "-"; }

std::uint32_t character_count(std::string_view text) {
  std::uint32_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// A line of source text, and under it carets from column `first` up to (not
// including) `last`, as rustc underlines a span.
void print_snippet(std::ostream& err, std::string_view line, std::uint32_t line_number,
                   std::uint32_t first, std::uint32_t last) {
  const std::string number = std::to_string(line_number);
  const std::string gutter(number.size(), ' ');
  std::string underline;
  std::uint32_t column = 1;
  for (std::size_t i = 0; i < line.size() && column < first; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte of the same character
    underline += c == '\t' ? '\t' : ' ';
    ++column;
  }
  underline.append(last > first ? last - first : 1, '^');
  err << gutter << " |\n" << number << " | " << line << '\n' << gutter << " | " << underline << '\n';
}

void report(std::ostream& err, const SourceMap& map, std::string_view file_name, const Diagnostic& error,
            Span fallback_start, Span fallback_end) {
  Span start = error.start;
  Span end = error.end;
  if (start.is_call_site()) {
    start = fallback_start;
    end = fallback_end;
  } else if (end.is_call_site()) {
    end = start;
  }
  std::optional<SourceLocation> first = map.locate(start);
  std::optional<SourceLocation> last = map.locate(end);
  if (!first) {
    err << file_name << ": error: " << error.message << '\n';
    return;
  }
  err << file_name << ':' << first->start_line << ':' << first->start_column << ": error: " << error.message
      << '\n';
  const std::string_view line = map.line_text(first->file, first->start_line);
  // A span over several lines is underlined to the end of its first line.
  const std::uint32_t stop = last && last->end_line == first->start_line
                                 ? last->end_column
                                 : character_count(line) + 1;
  print_snippet(err, line, first->start_line, first->start_column, stop);
}

std::optional<std::string> read_input(const Options& options, std::string& error) {
  if (reads_stdin(options)) {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "cannot read standard input";
      return std::nullopt;
    }
    return text;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(*options.path, ec)) {
    error = "cannot read " + *options.path + ": it is a directory";
    return std::nullopt;
  }
  std::ifstream file(*options.path, std::ios::binary);
  if (!file) {
    error = "cannot open " + *options.path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    error = "cannot read " + *options.path;
    return std::nullopt;
  }
  return text.str();
}

// The derive as the compiler runs it, keeping the error for the report.
vantrel::tokens::Result<TokenStream> derive(const TokenStream& input) {
  VANTREL_TRY(vantrel::syntax::InputItem item, vantrel::syntax::parse_input_item(input));
  return vantrel::expand_derive_vantrel(std::move(item));
}

int run(const Options& options) {
  std::string error;
  std::optional<std::string> text = read_input(options, error);
  if (!text) {
    std::cerr << "vantrel-expand: " << error << '\n';
    return kExitUnusable;
  }
  const std::string file_name = reads_stdin(options) ? "<stdin>" : *options.path;

  SourceMap map;
  const FileId file = map.add_file(file_name, std::move(*text));
  vantrel::tokens::Result<TokenStream> tokens = vantrel::tokens::lex(map, file);
  if (!tokens) {
    std::cerr << "vantrel-expand: the input is not Rust source:\n";
    report(std::cerr, map, file_name, tokens.error(), Span::call_site(), Span::call_site());
    return kExitUnusable;
  }

  int status = kExitOk;
  bool first = true;
  for (const vantrel::tools::FoundItem& item : vantrel::tools::find_derives(*tokens, options.mode)) {
    if (options.only_type && item.name != *options.only_type) continue;
    vantrel::tokens::Result<TokenStream> output = derive(item.input);
    TokenStream printed;
    if (output) {
      printed = std::move(output).value();
    } else {
      report(std::cerr, map, file_name, output.error(), item.locus_start, item.locus_end);
      printed = vantrel::tokens::to_compile_error(output.error());
      status = kExitCompileError;
    }
    if (options.pretty) {
      std::string pretty = vantrel::tokens::to_pretty_string(printed);
      if (pretty.empty() || pretty.back() != '\n') pretty += '\n';
      std::cout << (first ? "" : "\n") << pretty;
    } else {
      std::cout << vantrel::tokens::to_compact_string(printed) << '\n';
    }
    first = false;
  }
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!only_files && arg == "--help") {
      std::cout << kUsage;
      return kExitOk;
    }
    if (!only_files && arg == "--pretty") {
      options.pretty = true;
    } else if (!only_files && arg == "--all") {
      options.mode = vantrel::tools::FindMode::AllTypeDefinitions;
    } else if (!only_files && arg == "--type") {
      if (i + 1 == argc) {
        std::cerr << "vantrel-expand: --type needs a type name\n\n" << kUsage;
        return kExitUnusable;
      }
      options.only_type = std::string(argv[++i]);
    } else if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "vantrel-expand: unknown option " << arg << "\n\n" << kUsage;
      return kExitUnusable;
    } else if (options.path) {
      std::cerr << "vantrel-expand: only one input file is read\n\n" << kUsage;
      return kExitUnusable;
    } else {
      options.path = std::string(arg);
    }
  }
  return run(options);
}

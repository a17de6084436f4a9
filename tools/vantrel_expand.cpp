// vantrel-expand: prints what `#[derive(Vantrel)]` writes for the types of a
// Rust source file, without a compiler.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "derive/entry.hpp"
#include "find_derives.hpp"
#include "source_chunks.hpp"
#include "syntax/cursor.hpp"
#include "syntax/item.hpp"
#include "tokens/characters.hpp"
#include "tokens/compile_error.hpp"
#include "tokens/print.hpp"
#include "tokens/utf8.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"

namespace {

using vantrel::tokens::Diagnostic;
using vantrel::tokens::SourceLocation;
using vantrel::tokens::SourceMap;
using vantrel::tokens::Span;
using vantrel::tokens::TokenStream;
using vantrel::tools::SourceChunk;

constexpr int kExitOk = 0;
constexpr int kExitCompileError = 1;
constexpr int kExitUnusable = 2;

constexpr std::string_view kUsage = R"(usage: vantrel-expand [--pretty | --check] [--all] [--type NAME] [FILE...|-]

Prints what #[derive(Vantrel)] generates for every struct, enum and union of a
Rust source file whose #[derive(...)] names Vantrel, one expansion per type, in
source order. Types are found wherever an item can stand: in the file, in
inline modules and in blocks such as function bodies; a derive inside
#[cfg_attr(condition, ...)] counts as if its condition held. When no type
is expanded, it says so on standard error.

  FILE       the Rust sources to read, one after the other; standard input
             when absent or `-`
  --pretty   print each expansion laid out as Rust is formatted, in lines of
             at most 100 columns where the code allows, headed by a comment
             naming the type and where it is defined (FILE:LINE)
  --check    print no expansion; only report the types whose derive is a
             compile error (for CI and editors)
  --all      expand every struct, enum and union, whatever it derives
  --type NAME
             expand only the types named NAME (as written, `r#` included);
             an error naming the types found when no type has that name
  --help     print this text

Exit status: 0 when every expansion succeeded; 1 when some type gives a
compile error (each is also reported on standard error); 2 when the input
cannot be read or is no Rust tokens, no type has the name --type asks for,
the output cannot be written, or memory runs out.
)";

struct Options {
  bool pretty = false;
  bool check = false;
  vantrel::tools::FindMode mode = vantrel::tools::FindMode::DerivingVantrel;
  std::vector<std::string> paths;  // none, or `-`: standard input
  std::optional<std::string> only_type;
};

// One input of a run: a file, or standard input when `path` is empty or `-`.
struct Input {
  std::optional<std::string> path;
};

bool reads_stdin(const Input& input) { return !input.path || *input.path == "-"; }

std::uint32_t character_count(std::string_view text) {
  std::uint32_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// A character that a terminal would act on rather than show: the control
// characters, and the ones that reorder bidirectional text.
bool is_terminal_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200E || c == 0x200F || c == 0x061C;
}

// How a snippet shows one character: a control character (tab aside) as its
// escape `\u{1b}`, any other as itself.
std::string shown(char32_t c, std::string_view text) {
  if (c == '\t' || !is_terminal_control(c)) return std::string(text);
  vantrel::tokens::TextBuffer escape;
  vantrel::tokens::append_unicode_escape(escape, c);
  return std::string(escape.view());
}

// `text` with every control character shown escaped.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = vantrel::tokens::utf8::decode(text, i, c);
    if (length == 0) length = 1;
    out += shown(c, text.substr(i, length));
    i += length;
  }
  return out;
}

// A snippet shows at most this many characters of a line: those before the
// underlined column, then the rest, each end cut with `...`.
constexpr std::uint32_t kSnippetBefore = 40;
constexpr std::uint32_t kSnippetCharacters = 120;

// A line of source text, and under it carets from column `first` up to (not
// including) `last`, as rustc underlines a span. Control characters are
// shown escaped, and a long line only around the underlined columns.
void print_snippet(std::ostream& err, std::string_view line, std::uint32_t line_number,
                   std::uint32_t first, std::uint32_t last) {
  const std::string number = std::to_string(line_number);
  const std::string gutter(number.size(), ' ');
  const std::uint32_t window_first = first > kSnippetBefore ? first - kSnippetBefore : 1;
  const std::uint32_t window_last = window_first + kSnippetCharacters;  // exclusive
  std::string text = window_first > 1 ? "..." : "";
  std::string underline(text.size(), ' ');
  std::size_t carets = 0;
  std::uint32_t column = 1;
  std::size_t i = 0;
  for (; i < line.size() && column < window_last; ++column) {
    char32_t c = 0;
    std::size_t length = vantrel::tokens::utf8::decode(line, i, c);
    if (length == 0) length = 1;  // not UTF-8: shown byte by byte
    if (column >= window_first) {
      const std::string piece = shown(c, line.substr(i, length));
      text += piece;
      const std::size_t width = c == '\t' ? 1 : character_count(piece);
      if (column < first) {
        underline.append(width, c == '\t' ? '\t' : ' ');
      } else if (column < last) {
        underline.append(width, '^');
        carets += width;
      }
    }
    i += length;
  }
  if (i < line.size()) text += "...";
  if (carets == 0) underline += '^';
  err << gutter << " |\n" << number << " | " << text << '\n' << gutter << " | " << underline << '\n';
}

// Reports `error` at its place in `chunk`, or at the fallback span when it
// has none of its own.
void report(std::ostream& err, const SourceChunk& chunk, std::string_view file_name, const Diagnostic& error,
            Span fallback_start, Span fallback_end) {
  Span start = error.start;
  Span end = error.end;
  if (start.is_call_site()) {
    start = fallback_start;
    end = fallback_end;
  } else if (end.is_call_site()) {
    end = start;
  }
  const SourceMap& map = chunk.map;
  std::optional<SourceLocation> first = map.locate(start);
  std::optional<SourceLocation> last = map.locate(end);
  if (!first) {
    err << file_name << ": error: " << escape_controls(error.message) << '\n';
    return;
  }
  const std::uint32_t line_offset = chunk.first_line - 1;
  err << file_name << ':' << first->start_line + line_offset << ':' << first->start_column
      << ": error: " << escape_controls(error.message) << '\n';
  const std::string_view line = map.line_text(first->file, first->start_line);
  // A span over several lines is underlined to the end of its first line.
  const std::uint32_t stop = last && last->end_line == first->start_line
                                 ? last->end_column
                                 : character_count(line) + 1;
  print_snippet(err, line, first->start_line + line_offset, first->start_column, stop);
}

// Standard output, written through so that a failed write is seen at once.
class Output {
 public:
  // False once a write has failed; `error_number` then says why.
  bool write(std::string_view text) {
    if (failed_) return false;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) fail();
    return !failed_;
  }
  bool finish() {
    if (!failed_ && (std::fflush(stdout) != 0 || std::ferror(stdout))) fail();
    return !failed_;
  }
  std::string error() const {
    return std::string("cannot write standard output: ") + std::strerror(error_number_);
  }

 private:
  void fail() {
    failed_ = true;
    error_number_ = errno != 0 ? errno : EIO;
  }
  bool failed_ = false;
  int error_number_ = 0;
};

// How deeply groups nest in `stream` (as tokens::nesting_depth counts), by
// a walk with a stack of its own: a file the tool reads may nest far deeper
// than what the derive reads from the compiler.
std::size_t group_depth(const TokenStream& stream) {
  std::vector<std::pair<const TokenStream*, std::size_t>> pending{{&stream, 0}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    const auto [s, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const vantrel::tokens::TokenTree& tree : *s) {
      if (const vantrel::tokens::Group* g = tree.group()) pending.emplace_back(&g->stream(), depth + 1);
    }
  }
  return deepest;
}

// The derive as the compiler runs it, keeping the error for the report.
vantrel::tokens::Result<TokenStream> derive(const TokenStream& input) {
  VANTREL_TRY(vantrel::syntax::InputItem item,
              vantrel::syntax::parse_input_item(input, vantrel::tools::kSourceEdition));
  return vantrel::expand_derive_vantrel(std::move(item), group_depth(input));
}

// The comment that heads an expansion in the pretty form: the type and
// FILE:LINE, on two lines when one would be too long.
std::string heading(const vantrel::tools::FoundItem& item, const SourceChunk& chunk, std::string_view file_name) {
  std::string place(file_name);
  if (std::optional<SourceLocation> at = chunk.map.locate(item.name_span)) {
    place += ':' + std::to_string(at->start_line + chunk.first_line - 1);
  }
  std::string text = "// " + item.name + " at " + place + '\n';
  if (character_count(text) - 1 > vantrel::tokens::kPrettyLineWidth) text = "// " + item.name + "\n// at " + place + '\n';
  return text;
}

std::FILE* open_input(const Input& input, std::string& error) {
  if (reads_stdin(input)) return stdin;
  std::error_code ec;
  if (std::filesystem::is_directory(*input.path, ec)) {
    error = "cannot read " + *input.path + ": it is a directory";
    return nullptr;
  }
  std::FILE* file = std::fopen(input.path->c_str(), "rb");
  if (file == nullptr) error = "cannot open " + *input.path + ": " + std::strerror(errno);
  return file;
}

std::string read_error(const Input& input, int error_number) {
  if (reads_stdin(input)) {
    return error_number == EBADF ? "cannot read standard input: it is closed"
                                 : std::string("cannot read standard input: ") + std::strerror(error_number);
  }
  return "cannot read " + *input.path + ": " + std::strerror(error_number);
}

// The names of the types that were found, for the error of a `--type` that
// matches none: the first few, and how many there were.
class FoundNames {
 public:
  void add(const std::string& name) {
    ++count_;
    if (names_.size() < kShown) names_.push_back(name);
  }
  std::string describe() const {
    if (count_ == 0) return "no types were found";
    std::string text = count_ == 1 ? "the type found: " : "the types found: ";
    for (std::size_t i = 0; i < names_.size(); ++i) text += (i == 0 ? "" : ", ") + names_[i];
    if (count_ > names_.size()) text += " and " + std::to_string(count_ - names_.size()) + " more";
    return text;
  }

 private:
  static constexpr std::size_t kShown = 20;
  std::vector<std::string> names_;
  std::size_t count_ = 0;
};

// What a run has done so far, over the inputs it read.
struct RunState {
  int status = kExitOk;
  bool first = true;  // nothing expanded yet
  bool matched = false;
  FoundNames found;
};

// Expands the types of one input; returns false when the run must stop
// (status kExitUnusable).
bool expand_file(const Options& options, const Input& input, std::FILE* in, Output& out, RunState& state) {
  const std::string file_name = reads_stdin(input) ? "<stdin>" : *input.path;
  vantrel::tools::ChunkReader reader(in, file_name);
  int& status = state.status;
  bool& first = state.first;
  bool& matched = state.matched;
  FoundNames& found = state.found;
  for (;;) {
    switch (reader.next()) {
      case vantrel::tools::ChunkReader::Status::End:
        return true;
      case vantrel::tools::ChunkReader::Status::ReadError:
        status = kExitUnusable;
        std::cerr << "vantrel-expand: " << read_error(input, reader.error_number) << '\n';
        return false;
      case vantrel::tools::ChunkReader::Status::LexError:
        status = kExitUnusable;
        std::cerr << "vantrel-expand: the input is not Rust source:\n";
        report(std::cerr, reader.chunk, file_name, reader.lex_error, Span::call_site(), Span::call_site());
        return false;
      case vantrel::tools::ChunkReader::Status::Chunk:
        break;
    }
    const SourceChunk& chunk = reader.chunk;
    for (const vantrel::tools::FoundItem& item : vantrel::tools::find_derives(chunk.tokens, options.mode)) {
      if (options.only_type && item.name != *options.only_type) {
        if (!matched) found.add(item.name);
        continue;
      }
      matched = true;
      vantrel::tokens::Result<TokenStream> output = derive(item.input);
      TokenStream printed;
      if (output) {
        printed = std::move(output).value();
      } else {
        report(std::cerr, chunk, file_name, output.error(), item.locus_start, item.locus_end);
        printed = vantrel::tokens::to_compile_error(output.error());
        status = kExitCompileError;
      }
      bool written = true;
      if (options.check) {
        // Only the reports.
      } else if (options.pretty) {
        written = out.write(first ? "" : "\n") && out.write(heading(item, chunk, file_name)) &&
                  out.write(vantrel::tokens::to_pretty_string(printed));
      } else {
        written = out.write(vantrel::tokens::to_compact_string(printed)) && out.write("\n");
      }
      if (!written) {
        status = kExitUnusable;
        return false;
      }
      first = false;
    }
  }
}

// The inputs named in a message: a file, or the first few and how many.
std::string named_inputs(const std::vector<Input>& inputs) {
  if (inputs.size() == 1) return reads_stdin(inputs[0]) ? "<stdin>" : *inputs[0].path;
  return std::to_string(inputs.size()) + " files (" + *inputs[0].path + ", ...)";
}

int run(const Options& options, Output& out) {
  std::vector<Input> inputs;
  for (const std::string& path : options.paths) inputs.push_back(Input{path});
  if (inputs.empty()) inputs.push_back(Input{});
  RunState state;
  for (const Input& input : inputs) {
    std::string error;
    std::FILE* in = open_input(input, error);
    if (in == nullptr) {
      std::cerr << "vantrel-expand: " << error << '\n';
      return kExitUnusable;
    }
    const bool go_on = expand_file(options, input, in, out, state);
    if (in != stdin) std::fclose(in);
    if (!go_on) return state.status;
  }
  if (options.only_type && !state.matched) {
    std::cerr << "vantrel-expand: no type named " << *options.only_type << " in " << named_inputs(inputs) << "; "
              << state.found.describe() << '\n';
    return kExitUnusable;
  }
  if (state.first) {
    std::cerr << "vantrel-expand: "
              << (options.mode == vantrel::tools::FindMode::AllTypeDefinitions ? "no struct, enum or union"
                                                                                : "no type derives Vantrel")
              << " in " << named_inputs(inputs) << '\n';
  }
  return state.status;
}

int run_command_line(int argc, char** argv, Output& out) {
  Options options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!only_files && arg == "--help") {
      out.write(kUsage);
      return kExitOk;
    }
    if (!only_files && arg == "--pretty") {
      options.pretty = true;
    } else if (!only_files && arg == "--check") {
      options.check = true;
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
    } else {
      options.paths.emplace_back(arg);
    }
  }
  for (const std::string& path : options.paths) {
    if (path == "-" && options.paths.size() > 1) {
      std::cerr << "vantrel-expand: standard input (`-`) is read only as the one input\n\n" << kUsage;
      return kExitUnusable;
    }
  }
  if (options.pretty && options.check) {
    std::cerr << "vantrel-expand: --pretty and --check do not go together\n\n" << kUsage;
    return kExitUnusable;
  }
  return run(options, out);
}

}  // namespace

int main(int argc, char** argv) {
  // Frees the texts of the errors reported, for a caller that runs the tool
  // many times in one process (its fuzz target).
  const vantrel::tokens::MessageScope messages;
  Output out;
  int status = kExitOk;
  try {
    status = run_command_line(argc, argv, out);
  } catch (const std::bad_alloc&) {
    // Nothing more is allocated here: the message is a literal.
    std::fputs("vantrel-expand: out of memory: the input needs more memory than is available\n", stderr);
    out.finish();
    return kExitUnusable;
  }
  if (!out.finish()) {
    std::cerr << "vantrel-expand: " << out.error() << '\n';
    return kExitUnusable;
  }
  return status;
}

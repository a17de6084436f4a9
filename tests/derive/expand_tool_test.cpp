// vantrel-expand: finding the derived types of a file, and the command's
// output, messages and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "derive/entry.hpp"
#include "find_derives.hpp"
#include "source_chunks.hpp"
#include "support.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/strings.hpp"

namespace vantrel {
namespace {

TEST(FindDerives, FindsDerivingTypesAtAnyModuleDepthWithoutTheirDeriveAttributes) {
  struct Case {
    const char* source;
    std::vector<const char*> inputs;
  };
  const Case cases[] = {
      {"#[derive(Vantrel)] struct A;", {"struct A;"}},
      {"/// A.\n#[derive(Debug, vantrel::Vantrel)] #[vantrel(bound = \"T\")] #[derive(Clone)] pub(crate) struct A<T>(T);",
       {"#[doc = \" A.\"] #[vantrel(bound = \"T\")] pub(crate) struct A<T>(T);"}},
      {"#[derive(::vantrel::Vantrel)] enum E { A } #[derive(Debug)] struct Skipped;", {"enum E { A }"}},
      {"#[derive(Vantrel2, Vantrel::Other, vantrel)] struct Skipped;", {}},
      {"mod a { #![allow(x)] use b::{c, d}; fn f() -> u8 { 0 } pub mod b { #[derive(Vantrel)] union U { x: u8 } } }"
       " impl X { } #[derive(Vantrel)] struct Last { a: u8 }",
       {"union U { x: u8 }", "struct Last { a: u8 }"}},
      {"#[derive(Vantrel)] struct G<T: Fn() -> u8, const N: usize = { 3 }> where T: Copy { t: T }",
       {"struct G<T: Fn() -> u8, const N: usize = { 3 }> where T: Copy { t: T }"}},
      {"#[derive(Vantrel)] struct W<T>(T) where T: Copy; #[derive(Vantrel)] struct U;",
       {"struct W<T>(T) where T: Copy;", "struct U;"}},
      {"const C: u8 = { 1 }; static union: u8 = 0; #[derive(Vantrel)] enum E {}", {"enum E {}"}},
      // Wherever an item can stand: function bodies, blocks in expressions,
      // `impl` items, `const` initialisers, closures; not in macro bodies.
      {"fn f() { let x = { #[derive(Vantrel)] struct A; 1 }; #[derive(Vantrel)] enum B {} }"
       " impl X { fn g() -> u8 { (|| { #[derive(Vantrel)] struct C(u8); })(); 0 } }"
       " const _: () = { #[derive(Vantrel)] union D { x: u8 } };",
       {"struct A;", "enum B {}", "struct C(u8);", "union D { x: u8 }"}},
      {"m! { #[derive(Vantrel)] struct InMacro; } macro_rules! r { () => { #[derive(Vantrel)] struct P; } }"
       " quote::quote!(#[derive(Vantrel)] struct Q;); #[derive(Vantrel)] struct After;",
       {"struct After;"}},
      // `cfg_attr` as if its condition held, at any depth and on fields.
      {"#[cfg_attr(feature = \"x\", derive(Debug, Vantrel), vantrel(bound = \"T\"))] struct A<T>(T);"
       " #[cfg_attr(a, cfg_attr(b, derive(Vantrel)))] struct B { #[cfg_attr(c, vantrel(default))] f: u8 }"
       " #[cfg_attr(a, derive(Debug))] struct Skipped;",
       {"#[vantrel(bound = \"T\")] struct A<T>(T);", "struct B { #[vantrel(default)] f: u8 }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    const std::vector<tools::FoundItem> found = tools::find_derives(source.tokens());
    ASSERT_EQ(found.size(), c.inputs.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(same_as(found[i].input, c.inputs[i])) << i;
  }
}

TEST(FindDerives, EveryTypeDefinitionOnRequestAndTheDeriveAttributeAsLocus) {
  Source source("#[derive(Clone, Vantrel)] struct A; struct B(u8); mod m { enum C { X } }");
  const std::vector<tools::FoundItem> all = tools::find_derives(source.tokens(), tools::FindMode::AllTypeDefinitions);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(same_as(all[2].input, "enum C { X }"));
  EXPECT_EQ(source.covered(all[0].locus_start, all[0].locus_end), "#[derive(Clone, Vantrel)]");
  EXPECT_EQ(source.covered(all[1].locus_start, all[1].locus_end), "B");
}

TEST(FindDerives, ACfgAttrDeriveIsTheLocusOfItsErrors) {
  Source source("#[cfg_attr(all(), derive(Vantrel))] struct A;");
  const std::vector<tools::FoundItem> found = tools::find_derives(source.tokens());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(source.covered(found[0].locus_start, found[0].locus_end), "#[cfg_attr(all(), derive(Vantrel))]");
  EXPECT_EQ(source.covered(found[0].name_span, found[0].name_span), "A");
}

// The compiler's parser checks nothing inside `cfg_attr`: one the compiler
// will refuse reaches the derive as written, not as attributes that would be
// the derive's error.
TEST(FindDerives, AMalformedCfgAttrIsKeptAsWritten) {
  const char* const malformed[] = {"#[cfg_attr(, ())]", "#[cfg_attr(a, , b)]", "#[cfg_attr(a, ())]",
                                   "#[cfg_attr(a, b, = c)]", "#[cfg_attr(x, y y)]", "#[cfg_attr(x, y = 1 2)]"};
  for (const char* attr : malformed) {
    SCOPED_TRACE(attr);
    Source source(std::string("#[derive(Vantrel)] ") + attr + " struct A { " + attr + " a: u8 }");
    const std::vector<tools::FoundItem> found = tools::find_derives(source.tokens());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(same_as(found[0].input, std::string(attr) + " struct A { " + attr + " a: u8 }"));
    tokens::Result<syntax::InputItem> item = syntax::parse_input_item(found[0].input);
    ASSERT_TRUE(item.ok()) << item.error().message;
    EXPECT_TRUE(expand_derive_vantrel(std::move(item).value()).ok());
  }
  Source well_formed("#[derive(Vantrel)] #[cfg_attr(a, b, c(d),)] struct A;");
  const std::vector<tools::FoundItem> found = tools::find_derives(well_formed.tokens());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(same_as(found[0].input, "#[b] #[c(d)] struct A;"));
}

// The names, first lines and inputs of the derives of `text` read in chunks
// of `chunk_bytes`.
std::vector<std::string> read_in_chunks(const std::string& text, std::size_t chunk_bytes) {
  std::FILE* in = std::tmpfile();
  std::fputs(text.c_str(), in);
  std::rewind(in);
  tools::ChunkReader reader(in, "f.rs", chunk_bytes);
  std::vector<std::string> found;
  for (tools::ChunkReader::Status status; (status = reader.next()) != tools::ChunkReader::Status::End;) {
    if (status != tools::ChunkReader::Status::Chunk) {
      const auto at = reader.chunk.map.locate(reader.lex_error.start);
      found.push_back("lex error on line " + std::to_string(at ? at->start_line + reader.chunk.first_line - 1 : 0));
      break;
    }
    for (const tools::FoundItem& item : tools::find_derives(reader.chunk.tokens)) {
      const auto at = reader.chunk.map.locate(item.name_span);
      found.push_back(item.name + ":" + std::to_string(at->start_line + reader.chunk.first_line - 1) + ": " +
                      tokens::to_compact_string(item.input));
    }
  }
  std::fclose(in);
  return found;
}

TEST(ChunkReader, ChunksOfAnySizeFindWhatTheWholeFileHolds) {
  // Items on one line, attributes on the lines before their item, and
  // comments, strings and groups across lines, none of which a cut may
  // fall inside; and what the lexer reads differently at a file's start.
  const std::string text =
      "#![allow(dead_code)]\n"
      "#[derive(Vantrel)] struct A; #[derive(Vantrel)] struct B;\n"
      "#[derive(Vantrel)]\n"
      "// a comment between the attribute and its item\n"
      "struct C {\n    a: u8,\n}\n"
      "const S: &str = \"\n#[derive(Vantrel)] struct InString;\n\";\n"
      "/* a comment\n#[derive(Vantrel)] struct InComment;\n*/\n"
      "const R: &str = r#\"\n}\n#[derive(Vantrel)] struct InRaw;\n\"#;\n"
      "mod m {\n    #[derive(Vantrel)]\n    enum D { X }\n}\n"
      "fn f() {\n    #[derive(Vantrel)]\n    struct E;\n}\n"
      "#[derive(Vantrel)] struct F; /* on its line */\n"
      "#[derive(Vantrel)]\n"
      "struct G;\n"
      // Only at the start of a file is this line no tokens: here its `#!`
      // starts an item that runs to the `;` of `H`.
      "#!/not/a/shebang\n#[derive(Vantrel)] struct H;\n";
  const std::vector<std::string> whole = read_in_chunks(text, text.size() * 2);
  ASSERT_EQ(whole.size(), 7u);
  EXPECT_EQ(whole[0], "A:2: struct A ;");
  EXPECT_EQ(whole[2], "C:5: struct C {a : u8 ,}");
  EXPECT_EQ(whole[6], "G:28: struct G ;");
  for (std::size_t chunk_bytes : {1, 2, 5, 13, 40, 100}) {
    EXPECT_EQ(read_in_chunks(text, chunk_bytes), whole) << chunk_bytes;
  }
  // An error is reported where it is in the file, whatever chunk holds it;
  // a byte order mark is skipped only at the start of the file.
  for (const std::string bad : {"#[derive(Vantrel)] struct A;\n#[derive(Vantrel)] struct B;\nstruct C { a: \"open }\n",
                                 "#[derive(Vantrel)] struct A;\n#[derive(Vantrel)] struct B;\n\xEF\xBB\xBFstruct C;\n"}) {
    for (std::size_t chunk_bytes : {1, 30, 1000}) {
      EXPECT_EQ(read_in_chunks(bad, chunk_bytes).back(), "lex error on line 3") << chunk_bytes << bad;
    }
  }
}

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A directory of this test process's own, so that tests running at the same
// time do not share files; removed when the process ends.
struct WorkDir {
  std::string path;
  WorkDir() : path(::testing::TempDir() + "/vantrel_expand_XXXXXX") {
    if (mkdtemp(path.data()) == nullptr) ADD_FAILURE() << "cannot make a directory like " << path;
  }
  ~WorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& work_dir() {
  static const WorkDir dir;
  return dir.path;
}

// Runs the tool with `arguments` (shell words) and `input` on stdin.
ToolRun run_tool(const std::string& arguments, const std::string& input = "") {
  const std::string& dir = work_dir();
  const std::string in = dir + "/expand_in.rs", out = dir + "/expand_out", err = dir + "/expand_err";
  std::ofstream(in) << input;
  const std::string command = std::string("cd ") + dir + " && '" VANTREL_EXPAND_PATH "' " + arguments + " <" +
                              in + " >" + out + " 2>" + err;
  const int raw = std::system(command.c_str());
  return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream(work_dir() + "/" + name) << text;
}

TEST(ExpandTool, ExitStatusOutputAndErrorReports) {
  write_file("two.rs",
             "mod m {\n    #[derive(Vantrel)]\n    struct A;\n}\n#[derive(Debug)]\nstruct Skip;\n"
             "#[derive(Vantrel)]\nenum B { X }\n");
  write_file("bad.rs", "#[derive(Vantrel)]\nstruct S {\n    #[vantrel(skip)] a: u8,\n}\n"
                       "#[derive(Vantrel)]\nstruct Fine;\n");
  write_file("bounds.rs", "#[derive(Vantrel)]\n#[vantrel(bound = \"X\")]\nstruct S<T>(T);\n");
  write_file("unlexable.rs", "struct S { a: \"unterminated }\n");
  struct Case {
    const char* arguments;
    const char* input;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error; empty: standard error is empty
  };
  const Case cases[] = {
      {"two.rs", "", 0, "RECURSIVE_COUNT_A", ""},
      {"--pretty two.rs", "", 0, "\n", ""},
      {"", "#[derive(Vantrel)] struct FromStdin;", 0, "for FromStdin", ""},
      {"-", "#[derive(Vantrel)] struct FromStdin;", 0, "for FromStdin", ""},
      {"bad.rs", "", 1, "compile_error",
       "bad.rs:3:15: error: Unknown option for #[vantrel]: `skip`\n"
       "  |\n"
       "3 |     #[vantrel(skip)] a: u8,\n"
       "  |               ^^^^\n"},
      {"", "#[derive(Vantrel)]\nstruct S { #[vantrel] a: u8 }", 1, "compile_error",
       "<stdin>:2:12: error: #[vantrel] must contain a group\n"
       "  |\n"
       "2 | struct S { #[vantrel] a: u8 }\n"
       "  |            ^^^^^^^^^^\n"},
      {"bounds.rs", "", 1, "compile_error",
       "bounds.rs:1:1: error: invalid `vantrel` attribute. too many bounds, only 0 out of 1 are applicable\n"
       "  |\n"
       "1 | #[derive(Vantrel)]\n"
       "  | ^^^^^^^^^^^^^^^^^^\n"},
      {"missing.rs", "", 2, "", "missing.rs"},
      {".", "", 2, "", "directory"},
      {"unlexable.rs", "", 2, "", "unlexable.rs:1:"},
      {"--frobnicate two.rs", "", 2, "", "unknown option --frobnicate"},
      // Several files, one after the other: the error of the second is
      // reported, with its own file's name, after the first's expansions.
      {"two.rs bad.rs", "", 1, "RECURSIVE_COUNT_A", "bad.rs:3:15: error: Unknown option for #[vantrel]: `skip`\n"},
      {"--type Fine two.rs bad.rs", "", 0, "for Fine", ""},
      {"--type Nope two.rs bad.rs", "", 2, "", "no type named Nope in 2 files (two.rs, ...); the types found: A, B, S, Fine\n"},
      {"two.rs missing.rs", "", 2, "RECURSIVE_COUNT_A", "missing.rs"},
      {"two.rs -", "", 2, "", "standard input (`-`) is read only as the one input"},
      // A run that expands nothing says so.
      {"", "#[derive(Debug)] struct S; fn f() {}", 0, "", "vantrel-expand: no type derives Vantrel in <stdin>\n"},
      {"--all", "fn f() {}", 0, "", "vantrel-expand: no struct, enum or union in <stdin>\n"},
      {"--check", "fn f() {}", 0, "", "no type derives Vantrel in <stdin>\n"},
      {"--help", "", 0, "usage: vantrel-expand [--pretty | --check] [--all] [--type NAME] [FILE...|-]", ""},
      {"--type B two.rs", "", 0, "for B", ""},
      {"--type Nope two.rs", "", 2, "", "vantrel-expand: no type named Nope in two.rs; the types found: A, B\n"},
      {"--type Nope --all two.rs", "", 2, "", "; the types found: A, Skip, B\n"},
      {"--type Nope", "fn f() {}", 2, "", "no type named Nope in <stdin>; no types were found\n"},
      {"--type", "", 2, "", "--type needs a type name"},
      {"--all", "struct Plain(u8); #[derive(Vantrel)] enum E {}", 0, "for Plain", ""},
      // Types that cannot stand before `as` in a qualified path are put in
      // parentheses there (rustc's parser reads every expansion: the test
      // derive_accepts_every_accepted_grammar_row).
      {"--all", "struct T(T +, 'a +, impl 'a, dyn, &impl);", 0,
       "(& [< (T +) as vantrel :: Vantrel > :: size_hint (depth) , < ('a +) as vantrel :: Vantrel > :: size_hint "
       "(depth) , < (impl 'a) as vantrel :: Vantrel > :: size_hint (depth) , < (dyn) as vantrel :: Vantrel > :: "
       "size_hint (depth) , < (& impl) as vantrel :: Vantrel > :: size_hint (depth)])",
       ""},
      // The files it reads are of edition 2021, whose keywords name nothing.
      {"--check", "#[derive(Vantrel)] struct T<async>;", 1, "", "error: expected a lifetime, type or const parameter"},
      {"--check --all", "#[dyn] struct T;", 1, "", "error: expected an attribute path"},
      {"--check --all", "enum E { A = async(1) }", 1, "", "error: expected `{` or `|`"},
      {"--check --all", "struct S { try: u8 }", 1, "", "error: expected a field name"},
      {"--check --all", "struct S(dyn::T, Box<dyn A>, impl Fn() + async Fn());", 0, "", ""},
      // Identifier characters of Unicode 15.1 and 16.0 (the tables are 17.0's).
      {"--all", "union a\u200Cb { x: u8 }", 0, "RECURSIVE_COUNT_a\u200Cb", ""},
      {"--all", "struct \u1C89a;", 0, "RECURSIVE_COUNT_\u1C89a", ""},
      {"--all", "struct a\uFF65b;", 0, "RECURSIVE_COUNT_a\uFF65b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = run_tool(c.arguments, c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    if (*c.err == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

TEST(ExpandTool, PrintsOneExpansionPerTypeInSourceOrder) {
  const std::string source = "#[derive(Vantrel)] struct A; mod m { #[derive(Vantrel)] struct B; } "
                             "#[derive(Vantrel)] struct C;";
  const ToolRun compact = run_tool("", source);
  ASSERT_EQ(compact.status, 0) << compact.err;
  std::vector<std::string> lines;
  std::istringstream stream(compact.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("for A"), std::string::npos);
  EXPECT_NE(lines[1].find("for B"), std::string::npos);
  EXPECT_NE(lines[2].find("for C"), std::string::npos);
  // `--type` keeps only the types of that name.
  const ToolRun only_b = run_tool("--type B", source);
  ASSERT_EQ(only_b.status, 0) << only_b.err;
  EXPECT_EQ(std::count(only_b.out.begin(), only_b.out.end(), '\n'), 1);
  EXPECT_NE(only_b.out.find("for B"), std::string::npos);
  // Both forms are the same tokens, up to the spacing of punctuation.
  const ToolRun pretty = run_tool("--pretty", source);
  ASSERT_EQ(pretty.status, 0);
  tokens::Result<tokens::TokenStream> from_compact = tokens::lex_with_span(compact.out, tokens::Span::call_site());
  tokens::Result<tokens::TokenStream> from_pretty = tokens::lex_with_span(pretty.out, tokens::Span::call_site());
  ASSERT_TRUE(from_compact.ok() && from_pretty.ok());
  EXPECT_TRUE(tokens::same_tokens_ignoring_spacing(*from_compact, *from_pretty));
  EXPECT_GT(std::count(pretty.out.begin(), pretty.out.end(), '\n'), 30);
}

TEST(ExpandTool, PrettyFormOfASmallStructReadsAsFormattedRust) {
  // Tight paths, generic arguments, `?`, `&mut` and closure bars; spaced
  // binary operators; one statement or field per line, four spaces a level;
  // a call too long for its line keeps its closure and array on it and
  // breaks the array, one element a line.
  const std::string expected =
      "const _: () = {\n"
      "    std::thread_local! {\n"
      "        #[allow(non_upper_case_globals)]\n"
      "        static RECURSIVE_COUNT_Pair: std::cell::Cell<u32> = std::cell::Cell::new(0);\n"
      "    }\n"
      "    #[automatically_derived]\n"
      "    impl<'vantrel, T: vantrel::Vantrel<'vantrel>,> vantrel::Vantrel<'vantrel> for Pair<T> {\n"
      "        fn vantrel(u: &mut vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> {\n"
      "            let guard_against_recursion = u.is_empty();\n"
      "            if guard_against_recursion {\n"
      "                RECURSIVE_COUNT_Pair.with(|count| {\n"
      "                    if count.get() > 0 {\n"
      "                        return Err(vantrel::Error::NotEnoughData);\n"
      "                    }\n"
      "                    count.set(count.get() + 1);\n"
      "                    Ok(())\n"
      "                })?;\n"
      "            }\n"
      "            let result = (|| {\n"
      "                Ok(Pair {\n"
      "                    a: vantrel::Vantrel::vantrel(u)?,\n"
      "                    b: vantrel::Vantrel::vantrel(u)?,\n"
      "                })\n"
      "            })();\n"
      "            if guard_against_recursion {\n"
      "                RECURSIVE_COUNT_Pair.with(|count| {\n"
      "                    count.set(count.get() - 1);\n"
      "                });\n"
      "            }\n"
      "            result\n"
      "        }\n"
      "        fn vantrel_take_rest(mut u: vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> {\n"
      "            let guard_against_recursion = u.is_empty();\n"
      "            if guard_against_recursion {\n"
      "                RECURSIVE_COUNT_Pair.with(|count| {\n"
      "                    if count.get() > 0 {\n"
      "                        return Err(vantrel::Error::NotEnoughData);\n"
      "                    }\n"
      "                    count.set(count.get() + 1);\n"
      "                    Ok(())\n"
      "                })?;\n"
      "            }\n"
      "            let result = (|| {\n"
      "                Ok(Pair {\n"
      "                    a: vantrel::Vantrel::vantrel(&mut u)?,\n"
      "                    b: vantrel::Vantrel::vantrel_take_rest(u)?,\n"
      "                })\n"
      "            })();\n"
      "            if guard_against_recursion {\n"
      "                RECURSIVE_COUNT_Pair.with(|count| {\n"
      "                    count.set(count.get() - 1);\n"
      "                });\n"
      "            }\n"
      "            result\n"
      "        }\n"
      "        #[inline]\n"
      "        fn size_hint(depth: usize) -> (usize, Option<usize>) {\n"
      "            vantrel::size_hint::recursion_guard(depth, |depth| vantrel::size_hint::and_all(&[\n"
      "                <u8 as vantrel::Vantrel>::size_hint(depth),\n"
      "                <T as vantrel::Vantrel>::size_hint(depth)\n"
      "            ]))\n"
      "        }\n"
      "    }\n"
      "};\n";
  const tokens::TokenStream expansion = derive_vantrel(testing::rust("struct Pair<T> { a: u8, b: T }"));
  EXPECT_EQ(tokens::to_pretty_string(expansion), expected);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Runs `command` (a shell command line in which TOOL stands for the tool)
// in the work directory.
ToolRun run_shell(const std::string& command) {
  const std::string& dir = work_dir();
  std::string line = command;
  line.replace(line.find("TOOL"), 4, "'" VANTREL_EXPAND_PATH "'");
  const std::string out = dir + "/shell_out", err = dir + "/shell_err";
  const std::string full = "cd " + dir + " && (" + line + ") 2>" + err + (line.find('>') == std::string::npos ? " >" + out : "");
  const int raw = std::system(full.c_str());
  return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

TEST(ExpandTool, LostOutputClosedInputAndExhaustedMemoryEndWithExitTwo) {
  write_file("one.rs", "#[derive(Vantrel)] struct A;\n");
  {
    // A struct whose expansion needs far more memory than the limit below.
    std::ofstream big(work_dir() + "/big.rs");
    big << "#[derive(Vantrel)]\nstruct Big {\n";
    for (int i = 0; i < 400000; ++i) big << "    f" << i << ": u8,\n";
    big << "}\n";
  }
  struct Case {
    const char* what;
    const char* command;
    const char* err;
  };
  const Case cases[] = {
      {"a full device", "TOOL one.rs >/dev/full", "vantrel-expand: cannot write standard output: No space left on device\n"},
      {"a full device, pretty", "TOOL --pretty one.rs >/dev/full", "cannot write standard output: No space left on device"},
      {"closed output", "TOOL one.rs >&-", "vantrel-expand: cannot write standard output: Bad file descriptor\n"},
      {"closed input", "TOOL <&-", "vantrel-expand: cannot read standard input: it is closed\n"},
      {"closed input, named", "TOOL - <&-", "vantrel-expand: cannot read standard input: it is closed\n"},
      {"out of memory", "ulimit -v 200000 && TOOL big.rs >/dev/null",
       "vantrel-expand: out of memory: the input needs more memory than is available\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (kSanitized && std::string(c.what) == "out of memory") continue;  // the sanitizer reserves its own memory
    const ToolRun run = run_shell(c.command);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // Without the limit the same file expands.
  const ToolRun big = run_shell("TOOL --check big.rs");
  EXPECT_EQ(big.status, 0) << big.err;
}

// Input that is no Rust is reported after reading what shows it, not the
// whole input: memory stays near a chunk's (the limit below fails the run
// otherwise), and the snippet shows a bounded part of the line with its
// control characters escaped.
TEST(ExpandTool, InputThatIsNoRustIsReportedAtOnceWithABoundedEscapedSnippet) {
  {
    std::ofstream(work_dir() + "/escape.rs") << "struct A { a: u8 \x1b[31m\x07 }\n";
    std::ofstream long_line(work_dir() + "/long.rs");
    long_line << "struct A { a: u8 }" << std::string(100000, ' ') << "\x01" << std::string(100000, 'x') << '\n';
  }
  const std::string limit = kSanitized ? "" : "ulimit -v 300000 && ";
  struct Case {
    const char* what;
    std::string command;
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
      {"/dev/zero", limit + "TOOL /dev/zero", "/dev/zero:1:1: error: unknown start of token: \\u{0}\n"},
      {"a GiB of NUL bytes", limit + "head -c 1073741824 /dev/zero | TOOL",
       "<stdin>:1:1: error: unknown start of token: \\u{0}\n"},
      {"terminal escapes", "TOOL escape.rs",
       "1 | struct A { a: u8 \\u{1b}[31m\\u{7} }\n  |                  ^^^^^^\n"},
      {"a long line", "TOOL long.rs", "1 | ..." + std::string(40, ' ') + "\\u{1}" + std::string(79, 'x') + "...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_shell(c.command);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_LT(run.err.size(), 1000u);
    for (const char control : {'\x00', '\x01', '\x07', '\x1b'}) {
      EXPECT_EQ(run.err.find(control), std::string::npos) << int(control);
    }
  }
}

// A file may nest as deeply as rustc's parser takes it (11,000 levels of a
// macro call's arguments: rustc 1.95 takes about 11,600), on a small stack:
// reading, searching and dropping it recurse no deeper for it. A type the
// derive reads still nests within the derive's limit, an error of its own.
TEST(ExpandTool, ASourceNestedAsDeeplyAsRustcTakesIsRead) {
  const std::string deep(11000, '(');
  const std::string shut(11000, ')');
  std::ofstream(work_dir() + "/deep.rs") << "fn f() { m!" << deep << shut << "; }\n"
                                         << "#[derive(Vantrel)]\nstruct A;\n"
                                         << "#[derive(Vantrel)]\nstruct B(m!" << deep << shut << ");\n";
  std::ofstream(work_dir() + "/deeper.rs") << std::string(tokens::kMaxSourceDepth + 1, '[') << '\n';
  const ToolRun run = run_shell("ulimit -s 1024 && TOOL deep.rs");
  EXPECT_EQ(run.status, 1) << run.err.substr(0, 500);
  EXPECT_NE(run.out.find("for A"), std::string::npos);
  EXPECT_NE(run.err.find("deep.rs:5:"), std::string::npos) << run.err.substr(0, 500);
  EXPECT_NE(run.err.find("error: the type nests too deeply for `Vantrel`"), std::string::npos);
  const ToolRun deeper = run_shell("TOOL deeper.rs");
  EXPECT_EQ(deeper.status, 2);
  EXPECT_NE(deeper.err.find("error: delimiters nest deeper than 12288 levels"), std::string::npos) << deeper.err;
}

TEST(ExpandTool, CheckReportsOnlyTheErrorsAndPrettyHeadsEachExpansion) {
  write_file("mixed.rs",
             "#[derive(Vantrel)]\nstruct Fine;\n\nfn f() {\n    #[cfg_attr(test, derive(Vantrel))]\n"
             "    struct Inner(u8);\n}\n#[derive(Vantrel)]\nstruct Bad {\n    #[vantrel(skip)] a: u8,\n}\n");
  write_file("fine.rs", "#[derive(Vantrel)]\nstruct Fine;\n");
  const ToolRun bad = run_tool("--check mixed.rs");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("mixed.rs:10:15: error: Unknown option for #[vantrel]: `skip`\n", 0), 0u) << bad.err;
  const ToolRun fine = run_tool("--check fine.rs");
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.out + fine.err, "");
  EXPECT_EQ(run_tool("--check --pretty fine.rs").status, 2);

  const ToolRun pretty = run_tool("--pretty mixed.rs");
  EXPECT_EQ(pretty.status, 1);
  EXPECT_EQ(pretty.out.rfind("// Fine at mixed.rs:2\nconst _: () = {\n", 0), 0u) << pretty.out;
  EXPECT_NE(pretty.out.find("\n\n// Inner at mixed.rs:6\nconst _: () = {\n"), std::string::npos) << pretty.out;
  EXPECT_NE(pretty.out.find("\n\n// Bad at mixed.rs:9\n::core::compile_error!"), std::string::npos) << pretty.out;
  // A heading too long for one line takes two.
  const std::string long_name(90, 'L');
  const ToolRun long_heading = run_tool("--pretty", "#[derive(Vantrel)] struct " + long_name + ";");
  EXPECT_EQ(long_heading.out.rfind("// " + long_name + "\n// at <stdin>:1\n", 0), 0u) << long_heading.out;
}

}  // namespace
}  // namespace vantrel

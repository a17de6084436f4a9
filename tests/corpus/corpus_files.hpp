// The real Rust sources that tests/corpus/fetch.sh unpacks, as the tests and
// benchmarks that run on them find and read them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::corpus {

// $VANTREL_CORPUS when set and not empty, else the directory fetch.sh
// unpacks into under the build tree.
std::filesystem::path directory();

// The .rs files under `directory()`, sorted; none when it is missing.
std::vector<std::filesystem::path> rust_files();

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace vantrel::corpus

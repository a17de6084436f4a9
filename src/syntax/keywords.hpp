// Rust's keywords: the identifiers that can never name a type, a field or a
// generic parameter.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantrel::syntax {

// Which keywords a reader knows. Tokens do not say which edition wrote them,
// so the derive reads `async`, `await`, `dyn` and `try` as names where a name
// fits (Rust2015); a reader of source files of edition 2021 (vantrel-expand)
// reads them as keywords everywhere (Rust2018), as the compiler does in that
// edition.
enum class Edition : std::uint8_t { Rust2015, Rust2018 };

// Is this identifier a keyword in `edition`? Raw identifiers never are.
bool is_keyword(std::string_view text, Edition edition) noexcept;

// Can this identifier be a segment of a path (a plain identifier, or one of
// `self`, `Self`, `super`, `crate`)?
bool is_path_segment(std::string_view text, Edition edition) noexcept;

}  // namespace vantrel::syntax

// Attributes and meta lists: `#[path]`, `#[path = value]`, `#[path(...)]`.
#pragma once

#include <string_view>

#include "syntax/cursor.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/list.hpp"
#include "tokens/optional.hpp"
#include "tokens/token.hpp"

namespace vantrel::syntax {

enum class AttributeStyle { Outer, Inner };

// The three forms an attribute's content may take.
enum class AttributeForm {
  Path,       // #[path]
  NameValue,  // #[path = value]
  List,       // #[path(...)], #[path[...]] or #[path{...}]
};

struct Attribute {
  AttributeStyle style = AttributeStyle::Outer;
  tokens::Punct pound;                 // `#`
  tokens::Optional<tokens::Punct> bang;   // `!` of an inner attribute
  tokens::Group brackets;              // the `[...]` group, as written
  tokens::TokenStream path;            // the path tokens inside the brackets
  AttributeForm form = AttributeForm::Path;
  tokens::Optional<tokens::Group> list;   // List: the group after the path
  tokens::Optional<tokens::Punct> eq;     // NameValue: the `=`
  tokens::TokenStream value;           // NameValue: every token after `=`

  // `#`, `!` if any, and the bracket group: the whole attribute as written.
  tokens::TokenStream to_tokens() const;
  // List form: the path followed by its group (the "attribute list").
  tokens::TokenStream path_and_list() const;
  // Is the path exactly the single identifier `name` (no leading `::`, one
  // segment, no generic arguments)?
  bool path_is(std::string_view name) const;
};

// The forms of one item of a meta list.
enum class MetaForm {
  Path,       // name
  List,       // name(...), name[...], name{...}
  NameValue,  // name = expression
};

struct MetaItem {
  tokens::TokenStream path;
  MetaForm form = MetaForm::Path;
  tokens::Optional<tokens::Group> list;   // List form
  tokens::Optional<tokens::Punct> eq;     // NameValue form
  tokens::TokenStream value;           // NameValue form: the expression's tokens
  tokens::TokenStream tokens;          // the whole item as written

  bool path_is(std::string_view name) const;
};

// A comma-separated list of meta items; a trailing comma and an empty list
// are allowed. Fails at the first token that does not fit.
tokens::Result<tokens::List<MetaItem>> parse_meta_list(const tokens::TokenStream& content,
                                                       Edition edition = Edition::Rust2015);
// The same for the content of an attribute's group; an error at the end of
// the content points at the group.
tokens::Result<tokens::List<MetaItem>> parse_meta_list(const tokens::Group& list,
                                                       Edition edition = Edition::Rust2015);

// --- Rules at a cursor ---

// One attribute at the cursor: `#`, an optional `!`, the bracket group.
tokens::Result<Attribute> parse_attribute(Cursor& cursor);

// The outer attributes at the cursor, as a list or appended to `attrs` in
// place (on an error the list's last element is partly filled).
tokens::Result<tokens::List<Attribute>> parse_outer_attributes(Cursor& cursor);
tokens::Status parse_outer_attributes_into(Cursor& cursor, tokens::List<Attribute>& attrs);

// Each attribute as written, in order.
void append_attributes(tokens::TokenStream& out, const tokens::List<Attribute>& attrs);

}  // namespace vantrel::syntax

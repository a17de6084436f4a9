// Attributes (`#[path]`, `#[path = value]`, `#[path(...)]`) and the meta
// lists inside their groups.

#include "syntax/attributes.hpp"

#include "syntax/expressions.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Result;
using tokens::TokenStream;

namespace {

// A leading `::` or a second segment adds trees, so `a::b` (four trees) fails on size alone. The
// size test also keeps `path[0]` from being read on an empty path.
bool path_is_single(const TokenStream& path, std::string_view name) {
  return path.size() == 1 && path[0].is_ident(name);
}

// Can this identifier be a segment of an attribute's path: a name, a path
// keyword (`crate`, `self`), or, first, `unsafe` (`#[unsafe(no_mangle)]`)?
bool is_attribute_segment(const tokens::Ident& ident, bool first, Edition edition) {
  return ident.is_raw() || !is_keyword(ident.text, edition) || is_path_segment(ident.text, edition) ||
         (first && ident.text == "unsafe");
}

// `::`? `name` (`::` `name`)*: the path of an attribute or a meta item.
// Within a meta list, which the compiler's parser leaves as tokens, any
// identifier, keywords included, may be a segment (`crate = "..."`).
tokens::Status skip_simple_path(Cursor& cursor, const char* expected, bool attribute = false) {
  if (cursor.is_path_sep()) cursor.skip(2);
  const tokens::Ident* first = cursor.ident();
  if (first == nullptr || (attribute && !is_attribute_segment(*first, true, cursor.edition()))) {
    return cursor.error(expected);
  }
  cursor.skip(1);
  while (cursor.is_path_sep()) {
    cursor.skip(2);
    const tokens::Ident* segment = cursor.ident();
    if (segment == nullptr || (attribute && !is_attribute_segment(*segment, false, cursor.edition()))) {
      return cursor.error("expected an identifier");
    }
    cursor.skip(1);
  }
  return tokens::success();
}

bool at_list_group(const Cursor& cursor) {
  // An invisible group, as a macro fragment leaves behind, doesn't count as a list.
  const tokens::Group* group = cursor.group();
  return group != nullptr && group->delimiter != Delimiter::None;
}

// `#[unsafe(attribute)]`: the parentheses hold one attribute of the other
// forms, `path`, `path = value` or `path(...)`, which is not `unsafe` again.
tokens::Status check_unsafe_attribute(const Cursor& outer, const tokens::Group& list) {
  // `outer` lends only its nesting depth; its position doesn't matter. Errors at the end of the
  // content point at the parentheses.
  Cursor inner = outer.enter(list);
  if (list.delimiter != Delimiter::Parenthesis) return tokens::Diagnostic::at(list.span, "expected `(`");
  // This has to come before the path is read, since skip_simple_path accepts `unsafe` as a first
  // segment.
  if (inner.is_ident("unsafe")) return inner.error("expected an attribute path");
  VANTREL_CHECK(skip_simple_path(inner, "expected an attribute path", true));
  if (inner.is_punct('=')) {
    inner.skip(1);
    VANTREL_CHECK(skip_expression(inner));
  } else if (at_list_group(inner)) {
    inner.skip(1);
  }
  // A bare path takes neither branch above and must end here too. In `unsafe(a, b)` the cursor
  // stops at the comma and fails.
  if (!inner.at_end()) return inner.error("expected `)`");
  return tokens::success();
}

}  // namespace

TokenStream Attribute::to_tokens() const {
  TokenStream out;
  out.push(pound);
  if (bang) out.push(*bang);
  // The group already holds the path, the value and the list, so a change to those fields alone
  // doesn't show in the output.
  out.push(brackets);
  return out;
}

TokenStream Attribute::path_and_list() const {
  // As parsed, the path and the group are the start of the brackets' content.
  const TokenStream& content = brackets.stream();
  // While `path` is still the front of the brackets' content, one slice covers both parts: for
  // `derive(Debug)` the path is 1 tree and the slice takes 2. The size test comes first because it
  // keeps `content[path.size()]` in range. Content wrapped in an invisible group is a single tree,
  // so it fails that test and is put together below.
  if (list && path.size() < content.size() && path.same_storage(content.slice(0, path.size())) &&
      content[path.size()].group() != nullptr) {
    return content.slice(0, path.size() + 1);
  }
  TokenStream out = path;
  if (list) out.push(*list);
  return out;
}

bool Attribute::path_is(std::string_view name) const { return path_is_single(path, name); }

bool MetaItem::path_is(std::string_view name) const { return path_is_single(path, name); }

namespace {

// Fills `attr` with the attribute at the cursor; on an error it is partly
// filled.
tokens::Status fill_attribute(Cursor& cursor, Attribute& attr) {
  if (!cursor.is_punct('#')) return cursor.error("expected `#`");
  attr.pound = *cursor.punct();
  cursor.skip(1);
  if (cursor.is_punct('!')) {
    attr.style = AttributeStyle::Inner;
    attr.bang = *cursor.punct();
    cursor.skip(1);
  }
  const tokens::Group* brackets = cursor.group();
  if (brackets == nullptr || brackets->delimiter != Delimiter::Bracket) {
    return cursor.error("expected `[`");
  }
  attr.brackets = *brackets;
  // `#[$meta]` of a `macro_rules!` body hands over the content as one
  // invisible group.
  const tokens::TokenStream& content = brackets->stream();
  const tokens::Group* fragment = content.size() == 1 ? content[0].group() : nullptr;
  Cursor inner = fragment != nullptr && fragment->delimiter == Delimiter::None ? cursor.enter(*fragment)
                                                                                 : cursor.enter(*brackets);
  cursor.skip(1);

  VANTREL_CHECK(skip_simple_path(inner, "expected an attribute path", true));
  attr.path = inner.since(0);
  if (attr.path_is("unsafe") && !at_list_group(inner)) return inner.error("expected `(`");
  if (inner.at_end()) {
    attr.form = AttributeForm::Path;
  } else if (inner.is_punct('=')) {
    attr.form = AttributeForm::NameValue;
    attr.eq = *inner.punct();
    inner.skip(1);
    if (inner.at_end()) return inner.error("expected a value after `=`");
    const std::size_t start = inner.position();
    // The value is an expression, whatever kind the attribute takes later.
    VANTREL_CHECK(skip_expression(inner));
    if (!inner.at_end()) return inner.error("unexpected token after the attribute's value");
    attr.value = inner.since(start);
  } else if (at_list_group(inner)) {
    attr.form = AttributeForm::List;
    attr.list = *inner.group();
    inner.skip(1);
    if (!inner.at_end()) return inner.error("unexpected token after the attribute's arguments");
    if (attr.path_is("unsafe")) VANTREL_CHECK(check_unsafe_attribute(inner, *attr.list));
  } else {
    return inner.error("expected `=`, `(`, `[`, `{` or the end of the attribute");
  }
  return tokens::success();
}

}  // namespace

Result<Attribute> parse_attribute(Cursor& cursor) {
  Attribute attr;
  VANTREL_CHECK(fill_attribute(cursor, attr));
  return attr;
}


Result<tokens::List<Attribute>> parse_outer_attributes(Cursor& cursor) {
  tokens::List<Attribute> attrs;
  VANTREL_CHECK(parse_outer_attributes_into(cursor, attrs));
  return attrs;
}

tokens::Status parse_outer_attributes_into(Cursor& cursor, tokens::List<Attribute>& attrs) {
  while (cursor.is_punct('#')) {
    if (cursor.is_punct('!', 1)) return cursor.error("an inner attribute is not permitted here");
    VANTREL_CHECK(fill_attribute(cursor, attrs.emplace_back()));
  }
  return tokens::success();
}

namespace {

Result<tokens::List<MetaItem>> parse_meta_items(Cursor& cursor) {
  tokens::List<MetaItem> items;
  // Traced on `rename = "a", skip,`: the first item covers trees 0 to 2 with its value at 2, the
  // comma at 3 is skipped, `skip` is tree 4, and skipping the last comma reaches the end, which
  // stops the loop. A leading or doubled comma fails instead, as no path starts there.
  while (!cursor.at_end()) {
    const std::size_t start = cursor.position();
    MetaItem item;
    VANTREL_CHECK(skip_simple_path(cursor, "expected a path"));
    item.path = cursor.since(start);
    if (cursor.is_punct('=')) {
      item.form = MetaForm::NameValue;
      item.eq = *cursor.punct();
      cursor.skip(1);
      const std::size_t value_start = cursor.position();
      VANTREL_CHECK(skip_expression(cursor));
      // Keeps the value of a NameValue item from being empty when skip_expression succeeds without
      // moving.
      if (cursor.position() == value_start) return cursor.error("expected an expression");
      item.value = cursor.since(value_start);
    } else if (at_list_group(cursor)) {
      item.form = MetaForm::List;
      item.list = *cursor.group();
      cursor.skip(1);
    }
    // Taken before the comma is skipped, so the separator is not part of the item.
    item.tokens = cursor.since(start);
    // Saved because `item` is moved from before the error message needs its form.
    const MetaForm form = item.form;
    items.push_back(std::move(item));
    if (cursor.at_end()) break;
    if (!cursor.is_punct(',')) {
      // After a bare path a value or a group could still have followed, so the message lists those
      // too.
      return cursor.error(form == MetaForm::Path ? "expected `=`, `(`, `[`, `{` or `,`"
                                                 : "expected `,`");
    }
    cursor.skip(1);
  }
  return items;
}

}  // namespace

Result<tokens::List<MetaItem>> parse_meta_list(const TokenStream& content, Edition edition) {
  Cursor cursor = Cursor::over(content, edition);
  return parse_meta_items(cursor);
}

Result<tokens::List<MetaItem>> parse_meta_list(const tokens::Group& list, Edition edition) {
  Cursor cursor(list.stream(), list.span, edition);
  return parse_meta_items(cursor);
}

void append_attributes(TokenStream& out, const tokens::List<Attribute>& attrs) {
  for (const Attribute& attr : attrs) out.append(attr.to_tokens());
}

}  // namespace vantrel::syntax

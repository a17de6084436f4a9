//! `#[derive(Vantrel)]`: implements `vantrel::Vantrel<'vantrel>` for a
//! struct, enum or union, so that values of the type can be built from
//! unstructured bytes.
//!
//! Use it through the `vantrel` crate, which re-exports it:
//!
//! ```text
//! use vantrel::Vantrel;
//!
//! #[derive(Vantrel, Debug)]
//! struct Pair {
//!     a: u8,
//!     #[vantrel(default)]
//!     b: u16,
//! }
//! ```
//!
//! The crate carries the derive's C++ core in its `core` directory and
//! compiles it in its build script with the system's C++20 compiler (g++ 10
//! or clang++ 14 and newer; `CXX`, `CXXFLAGS` and `AR` choose the compiler,
//! its flags and the archiver), so it builds wherever it is unpacked: as a
//! path, git or registry dependency.
//!
//! The expansion is written in C++; this crate only carries the tokens across.
//! The compiler's tokens are flattened into a wire form in which every token
//! names its span by a handle into a table kept here; the derive returns
//! tokens in the same form, and each gets back the input span its handle
//! names, or the call site; identifiers and literals copied from the input
//! are the input's own tokens.

extern crate proc_macro;

mod wire;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::os::raw::c_int;
use std::panic::{self, AssertUnwindSafe};
use wire::{Delim, Record, Writer};

extern "C" {
    fn vantrel_bridge_derive(
        input: *const u8,
        input_len: usize,
        out: *mut *mut u8,
        out_len: *mut usize,
    ) -> c_int;
    fn vantrel_bridge_free(data: *mut u8, len: usize);
}

const BRIDGE_OK: c_int = 0;
const BRIDGE_OUT_OF_MEMORY: c_int = 1;

/// Implements `vantrel::Vantrel<'vantrel>` for the annotated type.
#[proc_macro_derive(Vantrel, attributes(vantrel))]
pub fn derive_vantrel(input: TokenStream) -> TokenStream {
    let mut inputs = Vec::new();
    let wire = flatten(input, &mut inputs);
    let output = match run_core(&wire) {
        Ok(output) => output,
        Err(message) => return compile_error(&message),
    };
    let records = match read_output(&output) {
        Ok(records) => records,
        Err(message) => return compile_error(&message),
    };
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(&records, &inputs))) {
        Ok(Ok(stream)) => stream,
        Ok(Err(message)) => compile_error(&message),
        Err(_) => compile_error(
            "vantrel: internal error: the derive returned tokens that the compiler rejects",
        ),
    }
}

/// One token of the input, named by its handle: handle `h` is `inputs[h - 1]`.
struct InputToken {
    span: Span,
    tree: TokenTree,
    /// The text of an identifier or literal as it went onto the wire.
    text: String,
}

/// The wire of `input`; every token's span and the token itself go to `inputs`.
fn flatten(input: TokenStream, inputs: &mut Vec<InputToken>) -> Vec<u8> {
    let mut w = Writer::new();
    let mut stack = vec![input.into_iter()];
    loop {
        let next = match stack.last_mut() {
            Some(iter) => iter.next(),
            None => break,
        };
        // The handle of the token kept next.
        let handle = inputs.len() as u32 + 1;
        let (span, tree, text) = match next {
            None => {
                stack.pop();
                if !stack.is_empty() {
                    w.close();
                }
                continue;
            }
            Some(TokenTree::Ident(i)) => {
                let text = i.to_string();
                w.ident(&text, handle);
                (i.span(), TokenTree::Ident(i), text)
            }
            Some(TokenTree::Punct(p)) => {
                w.punct(p.as_char(), p.spacing() == Spacing::Joint, handle);
                (p.span(), TokenTree::Punct(p), String::new())
            }
            Some(TokenTree::Literal(l)) => {
                let text = l.to_string();
                w.literal(&text, handle);
                (l.span(), TokenTree::Literal(l), text)
            }
            Some(TokenTree::Group(g)) => {
                let delim = match g.delimiter() {
                    Delimiter::Parenthesis => Delim::Parenthesis,
                    Delimiter::Brace => Delim::Brace,
                    Delimiter::Bracket => Delim::Bracket,
                    Delimiter::None => Delim::None,
                };
                w.open(delim, handle);
                stack.push(g.stream().into_iter());
                (g.span(), TokenTree::Group(g), String::new())
            }
        };
        inputs.push(InputToken { span, tree, text });
    }
    w.finish()
}

/// Frees the derive's output buffer however the caller leaves.
struct Output {
    data: *mut u8,
    len: usize,
}

impl Drop for Output {
    fn drop(&mut self) {
        if !self.data.is_null() {
            // SAFETY: the buffer came from vantrel_bridge_derive and is freed once.
            unsafe { vantrel_bridge_free(self.data, self.len) }
        }
    }
}

impl Output {
    fn bytes(&self) -> &[u8] {
        // SAFETY: a non-null buffer holds the `len` initialised bytes that
        // the derive handed out, and lives as long as `self`.
        unsafe { std::slice::from_raw_parts(self.data, self.len) }
    }
}

/// Runs the C++ derive on a wire; its output wire, which `read_output` reads.
fn run_core(input: &[u8]) -> Result<Output, String> {
    let mut out = Output {
        data: std::ptr::null_mut(),
        len: 0,
    };
    // SAFETY: `input` is a live slice; the out-pointers are valid for writes.
    let status =
        unsafe { vantrel_bridge_derive(input.as_ptr(), input.len(), &mut out.data, &mut out.len) };
    match status {
        BRIDGE_OK if !out.data.is_null() => Ok(out),
        BRIDGE_OUT_OF_MEMORY => Err("vantrel: the derive ran out of memory".to_owned()),
        _ => Err(format!(
            "vantrel: internal error: the derive failed with status {}",
            status
        )),
    }
}

fn read_output(out: &Output) -> Result<Vec<Record<'_>>, String> {
    wire::decode(out.bytes()).map_err(|e| {
        format!(
            "vantrel: internal error: malformed output of the derive: {}",
            e
        )
    })
}

/// The input token a handle names; none for 0 (the call site) and for any
/// handle outside the table, which stand for the call site.
fn input_of(handle: u32, inputs: &[InputToken]) -> Option<&InputToken> {
    (handle as usize).checked_sub(1).and_then(|i| inputs.get(i))
}

fn span_of(handle: u32, inputs: &[InputToken]) -> Span {
    input_of(handle, inputs).map_or_else(Span::call_site, |t| t.span)
}

/// One group of the output being rebuilt: the pieces made so far, and the
/// tokens since the last piece.
struct Level {
    delimiter: Delimiter,
    span: Span,
    pieces: Vec<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level {
            delimiter,
            span,
            pieces: Vec::new(),
            trees: Vec::new(),
        }
    }

    fn push_piece(&mut self, piece: TokenStream) {
        self.end_trees();
        self.pieces.push(piece);
    }

    fn end_trees(&mut self) {
        if !self.trees.is_empty() {
            let trees = std::mem::take(&mut self.trees);
            self.pieces.push(trees.into_iter().collect());
        }
    }

    /// The group's content: its pieces joined in one call.
    fn finish(mut self) -> TokenStream {
        self.end_trees();
        if self.pieces.len() == 1 {
            return self.pieces.pop().unwrap_or_default();
        }
        self.pieces.into_iter().collect()
    }
}

/// The compiler's token stream for decoded records; an error for a text the
/// compiler would not take as tokens, an identifier or a literal. The
/// derive's own tokens come as source text, which the compiler lexes in one
/// call, at the call site. An identifier or literal that the derive copied
/// from the input is the input's own token, which also carries what no
/// constructor can make, such as `$crate`.
fn rebuild(records: &[Record], inputs: &[InputToken]) -> Result<TokenStream, String> {
    let mut texts = lex_texts(records)?.into_iter();
    let mut stack = vec![Level::new(Delimiter::None, Span::call_site())];
    for record in records {
        let tree = match record {
            Record::Text { .. } => {
                let piece = texts.next().ok_or_else(|| {
                    "vantrel: internal error: the derive's texts did not lex one by one".to_owned()
                })?;
                if let Some(top) = stack.last_mut() {
                    top.push_piece(piece);
                }
                continue;
            }
            Record::Ident { text, span } => match input_of(*span, inputs) {
                Some(t) if matches!(t.tree, TokenTree::Ident(_)) && t.text == *text => {
                    t.tree.clone()
                }
                _ => TokenTree::Ident(make_ident(text, span_of(*span, inputs))?),
            },
            Record::Punct { ch, joint, span } => {
                let spacing = if *joint {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut p = Punct::new(*ch, spacing);
                p.set_span(span_of(*span, inputs));
                TokenTree::Punct(p)
            }
            Record::Literal { text, span } => match input_of(*span, inputs) {
                Some(t) if matches!(t.tree, TokenTree::Literal(_)) && t.text == *text => {
                    t.tree.clone()
                }
                _ => TokenTree::Literal(make_literal(text, span_of(*span, inputs))?),
            },
            Record::Open { delim, span } => {
                let delimiter = match delim {
                    Delim::Parenthesis => Delimiter::Parenthesis,
                    Delim::Brace => Delimiter::Brace,
                    Delim::Bracket => Delimiter::Bracket,
                    Delim::None => Delimiter::None,
                };
                stack.push(Level::new(delimiter, span_of(*span, inputs)));
                continue;
            }
            Record::Close => {
                let level = match stack.pop() {
                    Some(open) if !stack.is_empty() => open,
                    _ => {
                        return Err(
                            "vantrel: internal error: unbalanced groups in the derive's output"
                                .to_owned(),
                        )
                    }
                };
                let (delimiter, span) = (level.delimiter, level.span);
                let mut g = Group::new(delimiter, level.finish());
                g.set_span(span);
                TokenTree::Group(g)
            }
        };
        if let Some(top) = stack.last_mut() {
            top.trees.push(tree);
        }
    }
    match stack.pop() {
        Some(level) if stack.is_empty() => Ok(level.finish()),
        _ => Err("vantrel: internal error: unclosed group in the derive's output".to_owned()),
    }
}

/// The tokens of every text record, in order. The compiler lexes them all in
/// one call, each text within parentheses of its own, which are then taken
/// off: a call per text would cost the compiler a new source file each.
fn lex_texts(records: &[Record]) -> Result<Vec<TokenStream>, String> {
    let mut joined = String::new();
    let mut count = 0;
    for record in records {
        if let Record::Text { text } = record {
            joined.push('(');
            joined.push_str(text);
            joined.push_str(")\n");
            count += 1;
        }
    }
    if count == 0 {
        return Ok(Vec::new());
    }
    let lexed = joined.parse::<TokenStream>().map_err(|_| {
        format!(
            "vantrel: internal error: the derive produced text that is no tokens: `{}`",
            joined
        )
    })?;
    let texts: Vec<TokenStream> = lexed
        .into_iter()
        .filter_map(|tree| match tree {
            TokenTree::Group(g) if g.delimiter() == Delimiter::Parenthesis => Some(g.stream()),
            _ => None,
        })
        .collect();
    if texts.len() != count {
        return Err(format!(
            "vantrel: internal error: the derive produced text that is not whole tokens: `{}`",
            joined
        ));
    }
    Ok(texts)
}

fn make_ident(text: &str, span: Span) -> Result<Ident, String> {
    let valid = match wire::ident_shape(text) {
        Some(valid) => valid,
        None => lexes_as_ident(text),
    };
    if !valid {
        return Err(format!(
            "vantrel: internal error: the derive produced the invalid identifier `{}`",
            text
        ));
    }
    Ok(match text.strip_prefix("r#") {
        Some(name) => Ident::new_raw(name, span),
        None => Ident::new(text, span),
    })
}

/// Does the compiler's lexer read `text` as exactly one identifier, spelled
/// as given? Its Unicode tables decide what an identifier is.
fn lexes_as_ident(text: &str) -> bool {
    match text.parse::<TokenStream>() {
        Ok(stream) => {
            let mut trees = stream.into_iter();
            match (trees.next(), trees.next()) {
                (Some(TokenTree::Ident(ident)), None) => ident.to_string() == text,
                _ => false,
            }
        }
        Err(_) => false,
    }
}

fn make_literal(text: &str, span: Span) -> Result<Literal, String> {
    // Parsing takes every kind of literal, and a leading minus sign.
    match text.parse::<Literal>() {
        Ok(mut literal) => {
            literal.set_span(span);
            Ok(literal)
        }
        Err(_) => Err(format!(
            "vantrel: internal error: the derive produced the invalid literal `{}`",
            text
        )),
    }
}

/// `::core::compile_error!{ "message" }` at the call site.
fn compile_error(message: &str) -> TokenStream {
    let mut body = TokenStream::new();
    body.extend(Some(TokenTree::Literal(Literal::string(message))));
    let trees = vec![
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        TokenTree::Ident(Ident::new("core", Span::call_site())),
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Brace, body)),
    ];
    trees.into_iter().collect()
}

#[cfg(test)]
mod tests {
    use super::*;

    /// The wire of `struct Pair { a: u8 }`, handles 1 to 6 in token order.
    fn pair_wire() -> Vec<u8> {
        let mut w = Writer::new();
        w.ident("struct", 1);
        w.ident("Pair", 2);
        w.open(Delim::Brace, 3);
        w.ident("a", 4);
        w.punct(':', false, 5);
        w.ident("u8", 6);
        w.close();
        w.finish()
    }

    /// The identifiers of the records, with their handles; those within a
    /// text record (the derive's own tokens) at the call site, handle 0.
    fn idents<'a>(records: &[Record<'a>]) -> Vec<(&'a str, u32)> {
        let mut idents = Vec::new();
        for record in records {
            match record {
                Record::Ident { text, span } => idents.push((*text, *span)),
                Record::Text { text } => idents.extend(
                    text.split(|c: char| !(c.is_alphanumeric() || c == '_'))
                        .filter(|word| word.starts_with(|c: char| c.is_alphabetic() || c == '_'))
                        .map(|word| (word, 0)),
                ),
                _ => {}
            }
        }
        idents
    }

    /// The text of the records' literals, those within text records included.
    fn literal_texts(records: &[Record]) -> Vec<String> {
        records
            .iter()
            .filter_map(|r| match r {
                Record::Literal { text, .. } | Record::Text { text } => Some(text.to_string()),
                _ => None,
            })
            .collect()
    }

    #[test]
    fn the_core_derives_through_the_c_abi() {
        let output = run_core(&pair_wire()).expect("the core answers");
        let records = read_output(&output).expect("the core answers");
        let idents = idents(&records);
        assert!(
            !idents.iter().any(|(t, _)| *t == "compile_error"),
            "{:?}",
            records
        );
        assert!(idents.contains(&("impl", 0)), "{:?}", records);
        // The type's name and the field's type keep the handles of the input.
        assert!(idents.contains(&("Pair", 2)), "{:?}", records);
        assert!(idents.contains(&("u8", 6)), "{:?}", records);
        assert!(records.iter().all(|r| match r {
            Record::Ident { span, .. }
            | Record::Punct { span, .. }
            | Record::Literal { span, .. }
            | Record::Open { span, .. } => *span <= 6,
            Record::Close | Record::Text { .. } => true,
        }));
    }

    #[test]
    fn a_malformed_wire_comes_back_as_a_compile_error() {
        for wire in [&b""[..], b"junk", b"VTW1\x01\x01\x00\x00\x00"] {
            let output = run_core(wire).expect("the core answers");
            let records = read_output(&output).expect("the core answers");
            let message = literal_texts(&records)
                .into_iter()
                .find(|t| t.contains('"'));
            assert!(
                idents(&records).contains(&("compile_error", 0)),
                "{:?}",
                records
            );
            assert!(
                message.unwrap_or_default().contains("malformed token wire"),
                "{:?}",
                records
            );
        }
    }
}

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
use wire::{Delim, Reader, Record};

/// The C++ core's writer of an input wire.
#[repr(C)]
struct CoreWriter {
    _opaque: [u8; 0],
}

extern "C" {
    #[cfg(test)]
    fn vantrel_bridge_derive(input: *const u8, input_len: usize, out: *mut *mut u8, out_len: *mut usize) -> c_int;
    fn vantrel_bridge_free(data: *mut u8, len: usize);
    fn vantrel_bridge_writer_new() -> *mut CoreWriter;
    fn vantrel_bridge_write_text(w: *mut CoreWriter, kind: u8, text: *const u8, len: usize, span: u32);
    fn vantrel_bridge_write_punct(w: *mut CoreWriter, ch: u8, joint: u8, span: u32);
    fn vantrel_bridge_write_group(w: *mut CoreWriter, open: u8, delimiter: u8, span: u32);
    fn vantrel_bridge_derive_written(w: *mut CoreWriter, out: *mut *mut u8, out_len: *mut usize) -> c_int;
}

const BRIDGE_OK: c_int = 0;
const BRIDGE_OUT_OF_MEMORY: c_int = 1;

/// Record kinds of the input wire that the core's writer takes.
const IDENT: u8 = 1;
const LITERAL: u8 = 3;

/// Implements `vantrel::Vantrel<'vantrel>` for the annotated type.
#[proc_macro_derive(Vantrel, attributes(vantrel))]
pub fn derive_vantrel(input: TokenStream) -> TokenStream {
    let mut inputs = Vec::new();
    let output = match run_core_on(input, &mut inputs) {
        Ok(output) => output,
        Err(message) => return compile_error(&message),
    };
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(output.bytes(), &inputs))) {
        Ok(Ok(stream)) => stream,
        Ok(Err(message)) => compile_error(&message),
        Err(_) => compile_error("vantrel: internal error: the derive returned tokens that the compiler rejects"),
    }
}

/// One token of the input, named by its handle: handle `h` is `inputs[h - 1]`.
struct InputToken {
    span: Span,
    tree: TokenTree,
    /// The text of an identifier or literal as it went onto the wire.
    text: String,
}

/// Has the core write the wire of `input` and derive from it; every token's
/// span and the token itself go to `inputs`. The loop does no byte work of
/// its own: the core, built optimised whatever the profile, writes the wire.
fn run_core_on(input: TokenStream, inputs: &mut Vec<InputToken>) -> Result<Output, String> {
    // SAFETY: the writer is used by this function alone and handed back to
    // the core once, by vantrel_bridge_derive_written, which frees it.
    let w = unsafe { vantrel_bridge_writer_new() };
    if w.is_null() {
        return Err("vantrel: the derive ran out of memory".to_owned());
    }
    let mut parents = Vec::new();
    let mut current = input.into_iter();
    loop {
        // The handle of the token kept next.
        let handle = inputs.len() as u32 + 1;
        let tree = match current.next() {
            Some(tree) => tree,
            None => match parents.pop() {
                Some(parent) => {
                    current = parent;
                    // SAFETY: `w` is the live writer.
                    unsafe { vantrel_bridge_write_group(w, 0, 0, 0) };
                    continue;
                }
                None => break,
            },
        };
        let (span, text) = match &tree {
            TokenTree::Ident(i) => {
                let text = i.to_string();
                // SAFETY: `w` is the live writer; the text is a live slice.
                unsafe { vantrel_bridge_write_text(w, IDENT, text.as_ptr(), text.len(), handle) };
                (i.span(), text)
            }
            TokenTree::Punct(p) => {
                let joint = (p.spacing() == Spacing::Joint) as u8;
                // SAFETY: `w` is the live writer.
                unsafe { vantrel_bridge_write_punct(w, p.as_char() as u8, joint, handle) };
                (p.span(), String::new())
            }
            TokenTree::Literal(l) => {
                let text = l.to_string();
                // SAFETY: `w` is the live writer; the text is a live slice.
                unsafe { vantrel_bridge_write_text(w, LITERAL, text.as_ptr(), text.len(), handle) };
                (l.span(), text)
            }
            TokenTree::Group(g) => {
                let code = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                // SAFETY: `w` is the live writer.
                unsafe { vantrel_bridge_write_group(w, 1, code, handle) };
                parents.push(std::mem::replace(&mut current, g.stream().into_iter()));
                (g.span(), String::new())
            }
        };
        inputs.push(InputToken { span, tree, text });
    }
    let mut out = Output { data: std::ptr::null_mut(), len: 0 };
    // SAFETY: `w` is the live writer, freed by this call; the out-pointers
    // are valid for writes.
    let status = unsafe { vantrel_bridge_derive_written(w, &mut out.data, &mut out.len) };
    core_status(status, out)
}

/// Frees the derive's output buffer however the caller leaves.
struct Output {
    data: *mut u8,
    len: usize,
}

impl Drop for Output {
    fn drop(&mut self) {
        if !self.data.is_null() {
            // SAFETY: the buffer came from the core and is freed once.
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

/// The output of a call of the core that returned `status`.
fn core_status(status: c_int, out: Output) -> Result<Output, String> {
    match status {
        BRIDGE_OK if !out.data.is_null() => Ok(out),
        BRIDGE_OUT_OF_MEMORY => Err("vantrel: the derive ran out of memory".to_owned()),
        _ => Err(format!("vantrel: internal error: the derive failed with status {}", status)),
    }
}

/// Runs the C++ derive on a wire; its output wire.
#[cfg(test)]
fn run_core(input: &[u8]) -> Result<Output, String> {
    let mut out = Output { data: std::ptr::null_mut(), len: 0 };
    // SAFETY: `input` is a live slice; the out-pointers are valid for writes.
    let status = unsafe { vantrel_bridge_derive(input.as_ptr(), input.len(), &mut out.data, &mut out.len) };
    core_status(status, out)
}

#[cfg(test)]
fn read_output(out: &Output) -> Result<Vec<Record<'_>>, String> {
    wire::decode(out.bytes()).map_err(|e| malformed(&e))
}

fn malformed(fault: &str) -> String {
    format!("vantrel: internal error: malformed output of the derive: {}", fault)
}

/// The input token a handle names; none for 0 (the call site) and for any
/// handle outside the table, which stand for the call site.
fn input_of(handle: u32, inputs: &[InputToken]) -> Option<&InputToken> {
    let h = handle as usize;
    if h >= 1 && h <= inputs.len() {
        Some(&inputs[h - 1])
    } else {
        None
    }
}

fn span_of(handle: u32, inputs: &[InputToken]) -> Span {
    match input_of(handle, inputs) {
        Some(t) => t.span,
        None => Span::call_site(),
    }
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
        Level { delimiter, span, pieces: Vec::new(), trees: Vec::new() }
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

/// The compiler's token stream for the core's output wire; an error for a
/// malformed wire, or a text the compiler would not take as tokens, an
/// identifier or a literal. The derive's own tokens come as source text,
/// which the compiler lexes in one call, at the call site. An identifier or
/// literal that the derive copied from the input is the input's own token,
/// which also carries what no constructor can make, such as `$crate`.
fn rebuild(output: &[u8], inputs: &[InputToken]) -> Result<TokenStream, String> {
    let mut texts = lex_texts(output)?.into_iter();
    let mut records = Reader::new(output).map_err(|e| malformed(&e))?;
    let mut parents: Vec<Level> = Vec::new();
    let mut level = Level::new(Delimiter::None, Span::call_site());
    loop {
        let record = match records.next() {
            Ok(Some(record)) => record,
            Ok(None) => break,
            Err(e) => return Err(malformed(&e)),
        };
        let tree = match record {
            Record::Text { .. } => {
                let piece = match texts.next() {
                    Some(piece) => piece,
                    None => return Err("vantrel: internal error: the derive's texts did not lex one by one".to_owned()),
                };
                level.push_piece(piece);
                continue;
            }
            Record::Ident { text, span } => match input_of(span, inputs) {
                Some(t) if t.text == text && matches!(t.tree, TokenTree::Ident(_)) => t.tree.clone(),
                _ => TokenTree::Ident(make_ident(text, span_of(span, inputs))?),
            },
            Record::Punct { ch, joint, span } => {
                let spacing = if joint { Spacing::Joint } else { Spacing::Alone };
                let mut p = Punct::new(ch, spacing);
                p.set_span(span_of(span, inputs));
                TokenTree::Punct(p)
            }
            Record::Literal { text, span } => match input_of(span, inputs) {
                Some(t) if t.text == text && matches!(t.tree, TokenTree::Literal(_)) => t.tree.clone(),
                _ => TokenTree::Literal(make_literal(text, span_of(span, inputs))?),
            },
            Record::Open { delim, span } => {
                let delimiter = match delim {
                    Delim::Parenthesis => Delimiter::Parenthesis,
                    Delim::Brace => Delimiter::Brace,
                    Delim::Bracket => Delimiter::Bracket,
                    Delim::None => Delimiter::None,
                };
                parents.push(std::mem::replace(&mut level, Level::new(delimiter, span_of(span, inputs))));
                continue;
            }
            Record::Close => {
                // The reader has checked that every close has its open.
                let parent = match parents.pop() {
                    Some(parent) => parent,
                    None => return Err(malformed("unbalanced group close")),
                };
                let done = std::mem::replace(&mut level, parent);
                let (delimiter, span) = (done.delimiter, done.span);
                let mut g = Group::new(delimiter, done.finish());
                g.set_span(span);
                TokenTree::Group(g)
            }
        };
        level.trees.push(tree);
    }
    Ok(level.finish())
}

/// The tokens of every text record, in order. The compiler lexes them all in
/// one call, each text within parentheses of its own, which are then taken
/// off: a call per text would cost the compiler a new source file each.
fn lex_texts(output: &[u8]) -> Result<Vec<TokenStream>, String> {
    let mut records = Reader::new(output).map_err(|e| malformed(&e))?;
    let mut joined = String::from("(");
    let mut count = 0;
    loop {
        match records.next() {
            Ok(Some(Record::Text { text })) => {
                joined.push_str(text);
                joined.push_str(")\n(");
                count += 1;
            }
            Ok(Some(_)) => {}
            Ok(None) => break,
            Err(e) => return Err(malformed(&e)),
        }
    }
    if count == 0 {
        return Ok(Vec::new());
    }
    joined.truncate(joined.len() - 1);
    let lexed = match joined.parse::<TokenStream>() {
        Ok(lexed) => lexed,
        Err(_) => {
            return Err(format!("vantrel: internal error: the derive produced text that is no tokens: `{}`", joined))
        }
    };
    let mut texts = Vec::with_capacity(count);
    for tree in lexed {
        if let TokenTree::Group(g) = tree {
            if g.delimiter() == Delimiter::Parenthesis {
                texts.push(g.stream());
            }
        }
    }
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
        return Err(format!("vantrel: internal error: the derive produced the invalid identifier `{}`", text));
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
        Err(_) => Err(format!("vantrel: internal error: the derive produced the invalid literal `{}`", text)),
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
    use wire::Writer;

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
        assert!(!idents.iter().any(|(t, _)| *t == "compile_error"), "{:?}", records);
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
            let message = literal_texts(&records).into_iter().find(|t| t.contains('"'));
            assert!(idents(&records).contains(&("compile_error", 0)), "{:?}", records);
            assert!(message.unwrap_or_default().contains("malformed token wire"), "{:?}", records);
        }
    }
}

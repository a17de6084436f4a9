//! The wire form in which tokens cross to the C++ derive and back.
//!
//! A wire is the four bytes `VTW1` and one record per token, groups
//! flattened into an open and a close record; integers are little-endian:
//!
//! | record     | layout                                                       |
//! |------------|--------------------------------------------------------------|
//! | ident      | kind 1, u32 length, UTF-8 text (`r#` kept), u32 span          |
//! | punct      | kind 2, u8 character, u8 spacing (0 alone, 1 joint), u32 span |
//! | literal    | kind 3, u32 length, UTF-8 text as written, u32 span           |
//! | group open | kind 4, u8 delimiter (0 `()`, 1 `{}`, 2 `[]`, 3 none), u32 span |
//! | group close| kind 5                                                       |
//! | text       | kind 16, u32 length, UTF-8 source text                       |
//!
//! A span is a handle into the table of input spans that the adapter keeps:
//! handle `n` names the `n`-th input token, 0 the call site. A text record,
//! found only in the derive's output, stands for the tokens that its text
//! lexes to, all at the call site: the tokens the derive made itself, which
//! the compiler then builds from the text in one call.

const MAGIC: &[u8; 4] = b"VTW1";
const IDENT: u8 = 1;
const PUNCT: u8 = 2;
const LITERAL: u8 = 3;
const GROUP_OPEN: u8 = 4;
const GROUP_CLOSE: u8 = 5;
const TEXT: u8 = 16;

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Delim {
    Parenthesis,
    Brace,
    Bracket,
    None,
}

#[cfg(test)]
impl Delim {
    fn code(self) -> u8 {
        match self {
            Delim::Parenthesis => 0,
            Delim::Brace => 1,
            Delim::Bracket => 2,
            Delim::None => 3,
        }
    }
}

/// One record of a wire; its texts are borrowed from the wire.
#[derive(Clone, Debug, PartialEq, Eq)]
pub enum Record<'a> {
    Ident { text: &'a str, span: u32 },
    Punct { ch: char, joint: bool, span: u32 },
    Literal { text: &'a str, span: u32 },
    Open { delim: Delim, span: u32 },
    Close,
    Text { text: &'a str },
}

/// Writes a wire record by record (the adapter has the C++ core write its
/// input; the tests write wires of their own).
#[cfg(test)]
pub struct Writer {
    bytes: Vec<u8>,
}

#[cfg(test)]
impl Writer {
    pub fn new() -> Writer {
        Writer { bytes: MAGIC.to_vec() }
    }

    pub fn ident(&mut self, text: &str, span: u32) {
        self.bytes.push(IDENT);
        self.text(text);
        self.u32(span);
    }

    /// `ch` must be a punctuation character, which are all ASCII.
    pub fn punct(&mut self, ch: char, joint: bool, span: u32) {
        self.bytes.push(PUNCT);
        self.bytes.push(ch as u8);
        self.bytes.push(joint as u8);
        self.u32(span);
    }

    pub fn literal(&mut self, text: &str, span: u32) {
        self.bytes.push(LITERAL);
        self.text(text);
        self.u32(span);
    }

    pub fn open(&mut self, delim: Delim, span: u32) {
        self.bytes.push(GROUP_OPEN);
        self.bytes.push(delim.code());
        self.u32(span);
    }

    pub fn close(&mut self) {
        self.bytes.push(GROUP_CLOSE);
    }

    #[cfg(test)]
    pub fn source_text(&mut self, text: &str) {
        self.bytes.push(TEXT);
        self.text(text);
    }

    #[cfg(test)]
    pub fn record(&mut self, record: &Record) {
        match record {
            Record::Ident { text, span } => self.ident(text, *span),
            Record::Punct { ch, joint, span } => self.punct(*ch, *joint, *span),
            Record::Literal { text, span } => self.literal(text, *span),
            Record::Open { delim, span } => self.open(*delim, *span),
            Record::Close => self.close(),
            Record::Text { text } => self.source_text(text),
        }
    }

    pub fn finish(self) -> Vec<u8> {
        self.bytes
    }

    fn u32(&mut self, v: u32) {
        self.bytes.extend_from_slice(&v.to_le_bytes());
    }

    fn text(&mut self, text: &str) {
        self.u32(text.len() as u32);
        self.bytes.extend_from_slice(text.as_bytes());
    }
}

/// Reads a wire record by record, checking as it goes; written so that it
/// stays cheap in an unoptimised build, as cargo builds a proc macro for a
/// debug profile: plain indexing and no generic helpers on the way.
pub struct Reader<'a> {
    bytes: &'a [u8],
    len: usize,
    pos: usize,
    depth: usize,
}

impl<'a> Reader<'a> {
    pub fn new(bytes: &'a [u8]) -> Result<Reader<'a>, String> {
        if bytes.len() < 4
            || bytes[0] != MAGIC[0]
            || bytes[1] != MAGIC[1]
            || bytes[2] != MAGIC[2]
            || bytes[3] != MAGIC[3]
        {
            return Err("missing header".to_owned());
        }
        Ok(Reader { bytes, len: bytes.len(), pos: 4, depth: 0 })
    }

    /// The little-endian u32 at `at`; the caller has checked that it is there.
    fn u32_at(&self, at: usize) -> u32 {
        let b = self.bytes;
        (b[at] as u32) | (b[at + 1] as u32) << 8 | (b[at + 2] as u32) << 16 | (b[at + 3] as u32) << 24
    }

    /// The text of `len` bytes at `at`, if the wire holds that many there and
    /// they are UTF-8.
    fn text_at(&self, at: usize, len: usize) -> Result<&'a str, &'static str> {
        if self.len - at < len {
            return Err("truncated record");
        }
        match std::str::from_utf8(&self.bytes[at..at + len]) {
            Ok(text) => Ok(text),
            Err(_) => Err("text that is not UTF-8"),
        }
    }

    /// The next record, none at the end of the wire. Checks record kinds and
    /// lengths, UTF-8, spacing and delimiter codes, punctuation characters
    /// and that groups are balanced; the texts of identifiers and literals
    /// are checked when tokens are made.
    pub fn next(&mut self) -> Result<Option<Record<'a>>, String> {
        let start = self.pos;
        if start == self.len {
            if self.depth != 0 {
                return Err("unclosed group".to_owned());
            }
            return Ok(None);
        }
        let left = self.len - start;
        let kind = self.bytes[start];
        let (record, size) = match kind {
            IDENT | LITERAL | TEXT => {
                if left < 5 {
                    return Err(fault("truncated record", start));
                }
                let len = self.u32_at(start + 1) as usize;
                let text = match self.text_at(start + 5, len) {
                    Ok(text) => text,
                    Err(what) => return Err(fault(what, start)),
                };
                if kind == TEXT {
                    (Record::Text { text }, 5 + len)
                } else {
                    if left - 5 - len < 4 {
                        return Err(fault("truncated record", start));
                    }
                    let span = self.u32_at(start + 5 + len);
                    if kind == IDENT {
                        (Record::Ident { text, span }, 9 + len)
                    } else {
                        (Record::Literal { text, span }, 9 + len)
                    }
                }
            }
            PUNCT => {
                if left < 7 {
                    return Err(fault("truncated record", start));
                }
                let (ch, spacing) = (self.bytes[start + 1], self.bytes[start + 2]);
                if !is_punct_byte(ch) {
                    return Err(fault("invalid punctuation character", start));
                }
                if spacing > 1 {
                    return Err(fault("invalid spacing", start));
                }
                (Record::Punct { ch: ch as char, joint: spacing == 1, span: self.u32_at(start + 3) }, 7)
            }
            GROUP_OPEN => {
                if left < 6 {
                    return Err(fault("truncated record", start));
                }
                let delim = match self.bytes[start + 1] {
                    0 => Delim::Parenthesis,
                    1 => Delim::Brace,
                    2 => Delim::Bracket,
                    3 => Delim::None,
                    _ => return Err(fault("invalid delimiter", start)),
                };
                self.depth += 1;
                (Record::Open { delim, span: self.u32_at(start + 2) }, 6)
            }
            GROUP_CLOSE => {
                if self.depth == 0 {
                    return Err(fault("unbalanced group close", start));
                }
                self.depth -= 1;
                (Record::Close, 1)
            }
            _ => return Err(fault("unknown record kind", start)),
        };
        self.pos = start + size;
        Ok(Some(record))
    }
}

fn fault(what: &str, at: usize) -> String {
    format!("{} at byte {}", what, at)
}

/// Is `b` a character that forms punctuation tokens?
fn is_punct_byte(b: u8) -> bool {
    matches!(
        b,
        b'=' | b'<'
            | b'>'
            | b'!'
            | b'~'
            | b'+'
            | b'-'
            | b'*'
            | b'/'
            | b'%'
            | b'^'
            | b'&'
            | b'|'
            | b'@'
            | b'.'
            | b','
            | b';'
            | b':'
            | b'#'
            | b'$'
            | b'?'
            | b'\''
    )
}

/// Reads a whole wire, with the checks of `Reader::next`.
#[cfg(test)]
pub fn decode(bytes: &[u8]) -> Result<Vec<Record<'_>>, String> {
    let mut r = Reader::new(bytes)?;
    let mut records = Vec::new();
    while let Some(record) = r.next()? {
        records.push(record);
    }
    Ok(records)
}

/// Keywords that name path roots or the placeholder and cannot be raw.
const NOT_RAW: &[&str] = &["_", "crate", "self", "super", "Self"];

/// What the shape of `text` tells of it as an identifier: `Some(true)` for a
/// plain identifier or keyword, `_`, or `r#` and a name that may be raw, all
/// in ASCII; `Some(false)` for text that no identifier looks like; `None` for
/// a name beyond ASCII whose ASCII characters fit, which only the compiler's
/// lexer, with its own Unicode tables, can judge.
pub fn ident_shape(text: &str) -> Option<bool> {
    let name = match text.strip_prefix("r#") {
        Some(name) => {
            if NOT_RAW.contains(&name) {
                return Some(false);
            }
            name
        }
        None => text,
    };
    let mut chars = name.chars();
    let first = match chars.next() {
        Some(c) => c,
        None => return Some(false),
    };
    let fits =
        |c: char, first: bool| !c.is_ascii() || c == '_' || c.is_ascii_alphabetic() || (!first && c.is_ascii_digit());
    if !fits(first, true) || !chars.all(|c| fits(c, false)) {
        return Some(false);
    }
    if name.is_ascii() {
        Some(true)
    } else {
        None
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn sample() -> Vec<Record<'static>> {
        vec![
            Record::Punct { ch: '#', joint: false, span: 1 },
            Record::Open { delim: Delim::Bracket, span: 2 },
            Record::Ident { text: "vantrel".into(), span: 3 },
            Record::Open { delim: Delim::Parenthesis, span: u32::MAX },
            Record::Ident { text: "r#type".into(), span: 0 },
            Record::Punct { ch: '\'', joint: true, span: 5 },
            Record::Ident { text: "été".into(), span: 6 },
            Record::Literal { text: "\"a\\n\"".into(), span: 7 },
            Record::Literal { text: "-1i8".into(), span: 8 },
            Record::Close,
            Record::Close,
            Record::Open { delim: Delim::None, span: 9 },
            Record::Open { delim: Delim::Brace, span: 10 },
            Record::Close,
            Record::Close,
        ]
    }

    fn encode(records: &[Record]) -> Vec<u8> {
        let mut w = Writer::new();
        for r in records {
            w.record(r);
        }
        w.finish()
    }

    #[test]
    fn round_trip() {
        let records = sample();
        assert_eq!(decode(&encode(&records)), Ok(records));
        assert_eq!(decode(b"VTW1"), Ok(vec![]));
    }

    #[test]
    fn rejects_malformed_wires() {
        let with_header = |body: &[u8]| {
            let mut v = MAGIC.to_vec();
            v.extend_from_slice(body);
            v
        };
        let cases: Vec<(&str, Vec<u8>, &str)> = vec![
            ("empty", vec![], "missing header"),
            ("wrong header", b"VTW2".to_vec(), "missing header"),
            ("unknown kind", with_header(&[9]), "unknown record kind at byte 4"),
            ("ident length past the end", with_header(&[IDENT, 0xFF, 0xFF, 0xFF, 0xFF]), "truncated"),
            ("ident without span", with_header(&[IDENT, 1, 0, 0, 0, b'a']), "truncated"),
            ("invalid UTF-8", with_header(&[LITERAL, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0]), "not UTF-8"),
            ("punct letter", with_header(&[PUNCT, b'a', 0, 0, 0, 0, 0]), "invalid punctuation"),
            ("punct above ASCII", with_header(&[PUNCT, 0xA7, 0, 0, 0, 0, 0]), "invalid punctuation"),
            ("spacing 2", with_header(&[PUNCT, b'+', 2, 0, 0, 0, 0]), "invalid spacing"),
            ("delimiter 4", with_header(&[GROUP_OPEN, 4, 0, 0, 0, 0, GROUP_CLOSE]), "invalid delimiter"),
            ("close first", with_header(&[GROUP_CLOSE]), "unbalanced"),
            ("open last", with_header(&[GROUP_OPEN, 0, 0, 0, 0, 0]), "unclosed group"),
        ];
        for (name, wire, expected) in cases {
            match decode(&wire) {
                Ok(r) => panic!("{}: accepted as {:?}", name, r),
                Err(e) => assert!(e.contains(expected), "{}: {}", name, e),
            }
        }
    }

    // Whatever decode accepts re-encodes to the same bytes; nothing panics.
    #[test]
    fn damaged_wires_are_rejected_or_canonical() {
        let wire = encode(&sample());
        let mut seed = 0x2545_f491_4f6c_dd1du64;
        let mut next = move || {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            seed
        };
        for n in 0..wire.len() {
            if let Ok(records) = decode(&wire[..n]) {
                assert_eq!(encode(&records), &wire[..n]);
            }
        }
        for _ in 0..5000 {
            let mut damaged = wire.clone();
            for _ in 0..1 + next() % 3 {
                let at = (next() as usize) % damaged.len();
                damaged[at] = next() as u8;
            }
            if let Ok(records) = decode(&damaged) {
                assert_eq!(encode(&records), damaged);
            }
        }
    }

    #[test]
    fn identifier_texts() {
        let valid = ["a", "_", "_0", "self", "Self", "r#type", "r#a", "été", "r#été", "x9"];
        for t in valid {
            assert_ne!(ident_shape(t), Some(false), "{}", t);
        }
        let invalid = ["", "1a", "a-b", "a b", "'a", "r#", "r#self", "r#_", "r#crate", "r#r#x", "a\u{b7}-"];
        for t in invalid {
            assert_eq!(ident_shape(t), Some(false), "{}", t);
        }
        // Beyond ASCII, the compiler's lexer decides: `a·b` is an identifier
        // (U+00B7 continues one) and `a€` is none, though neither is made of
        // letters and digits.
        for t in ["été", "a\u{b7}b", "a\u{20ac}", "r#\u{2ebf0}"] {
            assert_eq!(ident_shape(t), None, "{}", t);
        }
    }
}

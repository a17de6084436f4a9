// A crate of a user's: it depends on the packaged crates as it would on any
// published ones, and checks that the derive builds the values the byte
// mapping gives.
use vantrel::{Unstructured, Vantrel};

#[derive(Debug, PartialEq, Vantrel)]
enum Shape {
    Dot,
    Line(u8),
}

#[derive(Debug, PartialEq, Vantrel)]
struct Packet<'a> {
    id: u16,
    #[vantrel(default)]
    seen: bool,
    shape: Shape,
    payload: &'a [u8],
}

fn main() {
    // id 0x1234; the selector 0x8000_0000 picks the second of two variants.
    let bytes = [0x34, 0x12, 0x00, 0x00, 0x00, 0x80, 0x07, 0xaa, 0xbb];
    let packet = Packet::vantrel_take_rest(Unstructured::new(&bytes)).expect("bytes give a packet");
    let expected = Packet { id: 0x1234, seen: false, shape: Shape::Line(7), payload: &[0xaa, 0xbb] };
    assert_eq!(packet, expected);
    println!("packaged crates: {:?}", packet);
}

// The marker grammar against the shared DVI decoder: a marker is set_char 77, then an optional
// horizontal move, then a special of two bytes, whatever widths the commands have.
#include "big5/marker.h"

#include <gtest/gtest.h>

#include <vector>

#include "dvi/commands.h"

namespace big5 {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

TEST(Marker, Forms) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool marker;  // a whole marker
    int move_length;
    bool up_to_length;  // a marker up to its special's length byte, as the viewer takes one
  } cases[] = {
      {"special right after the M", Bytes({'M', dvi::xxx1, 2, 0xA4, 0x40}), true, 0, true},
      {"w0 between", Bytes({'M', dvi::w0, dvi::xxx1, 2, 0xA4, 0x40}), true, 1, true},
      {"x0 between", Bytes({'M', dvi::x0, dvi::xxx1, 2, 0xA4, 0x40}), true, 1, true},
      {"right3 between", Bytes({'M', dvi::right1 + 2, 1, 2, 3, dvi::xxx1, 2, 0xA4, 0x40}), true, 4, true},
      {"x4 between", Bytes({'M', dvi::x4, 0, 0, 1, 0, dvi::xxx1, 2, 0xA4, '6'}), true, 5, true},
      {"down is no horizontal move", Bytes({'M', dvi::down1, 1, dvi::xxx1, 2, 0xA4, 0x40}), false, 0, false},
      {"y0 is no horizontal move", Bytes({'M', dvi::y0, dvi::xxx1, 2, 0xA4, 0x40}), false, 0, false},
      {"two moves", Bytes({'M', dvi::w0, dvi::x0, dvi::xxx1, 2, 0xA4, 0x40}), false, 0, false},
      {"special of three bytes", Bytes({'M', dvi::xxx1, 3, 0xA4, 0x40, 0x40}), false, 0, false},
      {"special of one byte", Bytes({'M', dvi::xxx1, 1, 0xA4, 'M'}), false, 0, false},
      {"xxx2 of two bytes", Bytes({'M', dvi::xxx1 + 1, 0, 2, 0xA4, 0x40}), false, 0, false},
      {"cut in the special", Bytes({'M', dvi::w0, dvi::xxx1, 2, 0xA4}), false, 0, true},
      {"cut after the length", Bytes({'M', dvi::xxx1, 2}), false, 0, true},
      {"cut before the length", Bytes({'M', dvi::w0, dvi::xxx1}), false, 0, false},
      {"cut in the move", Bytes({'M', dvi::right1 + 3, 0, 0}), false, 0, false},
      {"the M alone", Bytes({'M'}), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t room = static_cast<int64_t>(c.bytes.size());
    MarkerParts m;
    ASSERT_EQ(MatchMarker(c.bytes.data(), room, m), c.marker);
    MarkerParts head;
    EXPECT_EQ(MatchMarker(c.bytes.data(), room, head, MarkerExtent::kUpToLength), c.up_to_length);
    if (c.up_to_length && !c.marker) {
      EXPECT_EQ(head.lead, 0);
    }
    if (!c.marker) continue;
    EXPECT_EQ(head.length, m.length);
    EXPECT_EQ(head.lead, m.lead);
    EXPECT_EQ(m.move_length, c.move_length);
    EXPECT_EQ(m.special, 1 + c.move_length);
    EXPECT_EQ(m.length, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(m.lead, c.bytes[c.bytes.size() - 2]);
    EXPECT_EQ(m.escaped_trail, c.bytes.back());
  }
}

// Every byte after the M, followed by zero parameters and a two-byte special: the grammar takes exactly
// the commands that the decoder reads as right, w or x (or the special itself), at the decoder's length.
TEST(Marker, AgreesWithTheDecoderOnEveryByteAfterTheM) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::vector<uint8_t> bytes = {'M', static_cast<uint8_t>(b)};
    bytes.resize(bytes.size() + dvi::kParamLength[b], 0);
    for (int x : {int{dvi::xxx1}, 2, 0xA4, 0x40}) bytes.push_back(static_cast<uint8_t>(x));
    const dvi::ByteReader r(bytes);
    dvi::Command move, special;
    ASSERT_TRUE(dvi::DecodeCommand(r, 0, move));
    ASSERT_EQ(move.kind, dvi::Kind::SetChar);
    ASSERT_TRUE(dvi::DecodeCommand(r, 1, move));
    bool expected = move.kind == dvi::Kind::Xxx && move.payload_length == 2;
    int move_length = 0;
    if (move.kind == dvi::Kind::Right || move.kind == dvi::Kind::W || move.kind == dvi::Kind::X) {
      expected = dvi::DecodeCommand(r, 1 + move.length, special) && special.kind == dvi::Kind::Xxx &&
                 special.op == dvi::xxx1 && special.payload_length == 2;
      move_length = static_cast<int>(move.length);
    }
    MarkerParts m;
    ASSERT_EQ(MatchMarker(bytes.data(), static_cast<int64_t>(bytes.size()), m), expected);
    if (expected) {
      EXPECT_EQ(m.move_length, move_length);
    }
  }
}

}  // namespace
}  // namespace big5

// Helpers for tests of the pass: convert in memory, list a DVI file's commands as short texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "converter/change.h"
#include "converter/config.h"
#include "dvi/commands.h"
#include "dvi/tests/check_client.h"

namespace converter::testing {

// Convert runs the check and the pass over bytes in memory and returns the outcome, target and
// requested names in a Converted. Listing decodes such a target and has Describe turn each command
// into text. Page and Postamble cut their parts out of that listing by matching "bop", "eop" and
// "post", so changing those words in Describe breaks both.
struct Converted {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> bytes;
  std::vector<std::string> checksum_calls;  // subfont names, in the order `getchecksum` was asked
};

// The checksum the tests' lookup gives the i-th subfont asked for (from 1).
inline uint32_t TestChecksum(size_t i) { return 0xC0DE0000u + static_cast<uint32_t>(i); }

// One run of the pass, its target and checksum lookups kept. With a `rewind`, the target is handed on
// as the ranges are walked and what was handed on is voided at each rewind, which succeeds as `rewind`
// says.
inline Converted ConvertOnce(const std::vector<uint8_t>& source, const std::string& ini, Walk walk,
                             unsigned jobs, int64_t range_bytes, const std::function<bool()>& rewind = {},
                             const SourceHints& hints = {}) {
  Converted c;
  const dvi::ByteReader r(source);
  SourceDvi s;
  std::ostringstream messages;
  if (!open(r, s, messages)) {
    c.error = "check: " + messages.str();
    return c;
  }
  c.ok = change(
      r, s, ReadTessaroConfig(ini),
      [&](const std::string& name) {
        c.checksum_calls.push_back(name);
        return TestChecksum(c.checksum_calls.size());
      },
      [&](std::span<const uint8_t> b) {
        c.bytes.insert(c.bytes.end(), b.begin(), b.end());
        return true;
      },
      c.error, walk, jobs, range_bytes, nullptr,
      rewind ? TargetRewind([&] {
        c.bytes.clear();
        return rewind();
      })
             : TargetRewind(),
      hints);
  return c;
}

// Converts with the fast loop; every conversion also walks the source with the decoder alone, and on
// 8 threads with ranges of one page and of a few pages, and fails the test when the targets or outcomes
// differ.
inline Converted Convert(const std::vector<uint8_t>& source, const std::string& ini = "",
                         Walk walk = Walk::kFast, unsigned jobs = 1, int64_t range_bytes = 0) {
  const Converted c = ConvertOnce(source, ini, walk, jobs, range_bytes);
  if (walk == Walk::kFast && jobs == 1) {
    for (int64_t bytes : {int64_t{1}, int64_t{300}}) {
      const Converted threaded = Convert(source, ini, Walk::kFast, 8, bytes);
      EXPECT_EQ(threaded.ok, c.ok) << "on threads, ranges of " << bytes;
      EXPECT_EQ(threaded.error, c.error) << "on threads, ranges of " << bytes;
      EXPECT_TRUE(threaded.bytes == c.bytes) << "on threads, ranges of " << bytes << ": another target";
      EXPECT_EQ(threaded.checksum_calls, c.checksum_calls) << "on threads, ranges of " << bytes;
    }
    const Converted decoded = Convert(source, ini, Walk::kDecoderOnly);
    EXPECT_EQ(decoded.ok, c.ok) << "the decoder-only walk";
    EXPECT_EQ(decoded.error, c.error) << "the decoder-only walk";
    EXPECT_TRUE(decoded.bytes == c.bytes) << "the decoder-only walk wrote another target";
    EXPECT_EQ(decoded.checksum_calls, c.checksum_calls) << "the decoder-only walk";
  }
  return c;
}

inline std::string Describe(const dvi::ByteReader& r, const dvi::Command& c) {
  using dvi::Kind;
  auto n = [](const char* name, long long v) { return std::string(name) + " " + std::to_string(v); };
  // The number in a command's name comes from its distance to the family's first opcode: right1 is
  // 143, so opcode 145 gives 145 - 143 + 1 = 3, "right3".
  auto width = [&](const char* family, uint8_t first) {
    return std::string(family) + std::to_string(c.op - first + 1);
  };
  switch (c.kind) {
    case Kind::SetChar:
      // Opcodes below set1 carry the character in the opcode itself, so 'a' is listed as "char
      // 97", while the same character through set1 is "set1 97".
      return c.op < dvi::set1 ? n("char", c.value) : n(width("set", dvi::set1).c_str(), c.value);
    case Kind::PutChar:
      return n(width("put", dvi::put1).c_str(), c.value);
    case Kind::SetRule:
      return "set_rule";
    case Kind::PutRule:
      return "put_rule";
    case Kind::Nop:
      return "nop";
    case Kind::Bop:
      return "bop";
    case Kind::Eop:
      return "eop";
    case Kind::Push:
      return "push";
    case Kind::Pop:
      return "pop";
    case Kind::Right:
      return n(width("right", dvi::right1).c_str(), c.value);
    case Kind::W:
      // w0 has no parameter and moves by the stored register, so its text leaves out the amount;
      // x0, y0 and z0 are treated alike.
      return c.uses_register ? "w0" : n(width("w", dvi::w1).c_str(), c.value);
    case Kind::X:
      return c.uses_register ? "x0" : n(width("x", dvi::x1).c_str(), c.value);
    case Kind::Down:
      return n(width("down", dvi::down1).c_str(), c.value);
    case Kind::Y:
      return c.uses_register ? "y0" : n(width("y", dvi::y1).c_str(), c.value);
    case Kind::Z:
      return c.uses_register ? "z0" : n(width("z", dvi::z1).c_str(), c.value);
    case Kind::Fnt:
      return c.op <= dvi::fnt_num_63 ? n("fnt_num", c.value) : n(width("fnt", dvi::fnt1).c_str(), c.value);
    case Kind::Xxx:
      return width("xxx", dvi::xxx1) + " " + r.text(c.payload, c.payload_length);
    case Kind::FntDef: {
      // After the font number come checksum, size and design size, four bytes each, then the
      // lengths of area and name at 12 and 13. The name starts after the area, hence 14 plus the
      // area's length. Font 51, cmr10 at 655360 gives "fnt_def1 51 cmr10 655360"; checksum, design
      // size and area don't show.
      const int64_t b = c.payload;
      return n(width("fnt_def", dvi::fnt_def1).c_str(), c.value) + " " +
             r.text(b + 14 + r.byte(b + 12), r.byte(b + 13)) + " " + std::to_string(r.long4(b + 4));
    }
    case Kind::Pre:
      return "pre";
    case Kind::Post:
      return "post";
    case Kind::PostPost:
      return "post_post";
    case Kind::Undefined:
      return n("undefined", c.op);
  }
  return "?";
}

// Every command from the preamble to post_post, in file order.
inline std::vector<std::string> Listing(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> out;
  const dvi::ByteReader r(bytes);
  for (int64_t at = 0; at < r.size();) {
    dvi::Command c;
    // Without a decoded length there is no next position, so the listing ends with this marker,
    // which a test comparing lists will see.
    if (!dvi::DecodeCommand(r, at, c)) {
      out.push_back("bad command");
      break;
    }
    out.push_back(Describe(r, c));
    // Stopping here keeps the 223 padding bytes after post_post from being decoded as commands.
    if (c.kind == dvi::Kind::PostPost) break;
    at += c.length;
  }
  return out;
}

// The commands of page `page` (from 0), between its bop and its eop.
inline std::vector<std::string> Page(const std::vector<uint8_t>& bytes, int page) {
  const std::vector<std::string> all = Listing(bytes);
  std::vector<std::string> out;
  // Starting at -1 makes the first bop count as page 0.
  int seen = -1;
  bool in = false;
  for (const std::string& s : all) {
    if (s == "bop") {
      in = ++seen == page;
    } else if (s == "eop") {
      if (in) return out;
    } else if (in) {
      out.push_back(s);
    }
  }
  // Reached when the page has no eop, giving what was gathered, or when there is no such page,
  // giving an empty list.
  return out;
}

// The commands after post, up to post_post.
inline std::vector<std::string> Postamble(const std::vector<uint8_t>& bytes) {
  const std::vector<std::string> all = Listing(bytes);
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& s : all) {
    // Testing the flag before setting it leaves "post" itself out; post_post, the listing's last
    // entry in a complete file, is included.
    if (in) out.push_back(s);
    if (s == "post") in = true;
  }
  return out;
}

}  // namespace converter::testing

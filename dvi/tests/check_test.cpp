/*
 * Runs CheckDvi on files made by DviWriter, first well-formed ones and then ones with a single
 * part damaged. TwoPages gives the common base, Patched changes bytes of the finished file, and
 * CheckMessage turns the result into one string, empty for a pass. Where a file has several
 * faults, the expected message also fixes the order in which the check looks at its parts.
 */
#include "dvi/check.h"

#include <gtest/gtest.h>

#include <functional>

#include "dvi/testing/dvi_writer.h"
#include "dvi/tests/check_client.h"

namespace dvi {
namespace {

using testing::CheckMessage;
using testing::DviWriter;
using testing::FontSpec;

// A two-page file with two fonts and a nop between their definitions.
DviWriter TwoPages() {
  // The layout the patches rely on: preamble at 0, pages at 31 and 79, post at 127, font
  // definitions at 156 and 178 with the nop at 177, post_post at 207, and 217 bytes in all.
  DviWriter w;
  for (int page = 0; page < 2; ++page) {
    w.BeginPage();
    w.Font(0);
    w.SetChar('A');
    w.EndPage();
  }
  w.PostFont({0, 0x12345678, 655360, 655360, "", "cmr10"});
  w.PostNop();
  w.PostFont({7, 1, 786432, 655360, "/fonts/", "cmbx12"});
  return w;
}

TEST(DviCheck, AcceptsAWellFormedFileAndLeavesItsValues) {
  DviWriter w = TwoPages();
  // Bytes must run before w.postloc() and w.postpostloc() are read, because it sets them.
  std::vector<uint8_t> bytes = w.Bytes();
  DviValues v;
  testing::RecordingClient client;
  EXPECT_EQ(CheckMessage(bytes, &v, &client), "");
  EXPECT_EQ(v.fsize, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(v.id, 2);
  EXPECT_EQ(v.postloc, w.postloc());
  EXPECT_EQ(v.postpostloc, w.postpostloc());
  EXPECT_EQ(v.prevloc, w.bops()[1]);
  EXPECT_EQ(v.num, 25400000);
  EXPECT_EQ(v.den, 473628672);
  EXPECT_EQ(v.mag, 1000);
  EXPECT_EQ(v.stackdepth, 10);
  EXPECT_EQ(v.pagecount, 2);
  // The check leaves curloc at the first page's bop, while prevloc stays at the last page's.
  EXPECT_EQ(v.curloc, w.bops()[0]);
  ASSERT_EQ(client.fonts.size(), 2u);
  EXPECT_EQ(client.fonts[0].name, "cmr10");
  EXPECT_EQ(client.fonts[0].checksum, 0x12345678u);
  EXPECT_EQ(client.fonts[1].fontn, 7);
  EXPECT_EQ(client.fonts[1].area, "/fonts/");
  EXPECT_EQ(client.fonts[1].atsize, 786432);
}

// The postamble's s is stored as two unsigned bytes, as TeX writes its max_push.
TEST(DviCheck, StackDepthIsReadUnsigned) {
  // 32768 is the first depth that a signed two-byte read would get wrong, as -32768; 65535 would
  // become -1.
  for (int depth : {0, 1, 32767, 32768, 40000, 65535}) {
    DviWriter w = TwoPages();
    w.stackdepth = static_cast<uint16_t>(depth);
    DviValues v;
    testing::RecordingClient client;
    EXPECT_EQ(CheckMessage(w.Bytes(), &v, &client), "") << depth;
    EXPECT_EQ(v.stackdepth, depth);
  }
}

TEST(DviCheck, AnyNumberOfTrailingBytes) {
  for (int trailer : {0, 1, 4, 7, 100}) {
    DviWriter w = TwoPages();
    // With no trailer the id is the last byte of the file; the other counts show that neither four
    // bytes nor a multiple of four is required.
    DviWriter::Finish f;
    f.trailer = trailer;
    EXPECT_EQ(CheckMessage(w.Bytes(f)), "") << trailer;
  }
}

// Each failure of the check, on a file crafted to show it.
struct Broken {
  const char* what;
  // A function, so each file is built when its case runs.
  std::function<std::vector<uint8_t>()> make;
  const char* message;
};

// The patch gets the writer as well as the bytes, so that it can find places by the offsets
// recorded during Bytes instead of by fixed numbers.
std::vector<uint8_t> Patched(std::function<void(std::vector<uint8_t>&, const DviWriter&)> patch) {
  DviWriter w = TwoPages();
  std::vector<uint8_t> b = w.Bytes();
  patch(b, w);
  return b;
}

TEST(DviCheck, GivesEachMessageOnItsCraftedFile) {
  const Broken cases[] = {
      {"id 3",
       [] {
         DviWriter::Finish f;
         // Changes just the id after post_post; the preamble keeps its 2, which the "pre id" case
         // changes instead.
         f.id = 3;
         return TwoPages().Bytes(f);
       },
       "ID error"},
      {"empty file", [] { return std::vector<uint8_t>{}; }, "ID error"},
      {"only 223 bytes", [] { return std::vector<uint8_t>(50, 223); }, "ID error"},
      {"one byte 2", [] { return std::vector<uint8_t>{2}; }, "postpost error"},
      {"no post_post", [] { return Patched([](auto& b, const DviWriter& w) { b[w.postpostloc()] = 138; }); },
       "postpost error"},
      {"pointer to a page",
       [] {
         return Patched([](auto& b, const DviWriter& w) {
           // The first page's offset is 31, so it fits the lowest byte once the three higher ones
           // are zero. The pointer then leads to a real command, but a bop and not a post.
           b[w.postpostloc() + 1] = 0;
           b[w.postpostloc() + 2] = 0;
           b[w.postpostloc() + 3] = 0;
           b[w.postpostloc() + 4] = static_cast<uint8_t>(w.bops()[0]);
         });
       },
       "post error"},
      {"pointer outside the file",
       [] { return Patched([](auto& b, const DviWriter& w) { b[w.postpostloc() + 1] = 0x7F; }); },
       "post error"},
      {"negative pointer",
       [] { return Patched([](auto& b, const DviWriter& w) { b[w.postpostloc() + 1] = 0xFF; }); },
       "post error"},
      {"stray byte in the postamble",
       [] {
         // The extra nop is queued last, so it is the byte right before post_post and can be
         // replaced without moving anything.
         DviWriter w = TwoPages();
         w.PostNop();
         std::vector<uint8_t> b = w.Bytes();
         b[w.postpostloc() - 1] = 140;  // the nop becomes an eop
         return b;
       },
       "post -- postpost error"},
      {"font definition past post_post",
       [] {
         DviWriter w = TwoPages();
         std::vector<uint8_t> b = w.Bytes();
         // The 6 bytes of the name and the 7 of "/fonts/" lie between this length byte and
         // post_post, hence 6 + 7 + 1 = 14.
         b[w.postpostloc() - 14] = 200;  // cmbx12's name length (6) grows past post_post
         return b;
       },
       "font definition runs past post_post"},
      {"no pre", [] { return Patched([](auto& b, const DviWriter&) { b[0] = 246; }); }, "pre error"},
      {"pre id", [] { return Patched([](auto& b, const DviWriter&) { b[1] = 3; }); }, "ID not match"},
      {"num, den and mag all differ",
       [] {
         DviWriter w = TwoPages();
         std::vector<uint8_t> b = w.Bytes();
         // num takes bytes 2 to 5, den 6 to 9 and mag 10 to 13, so each line flips the lowest bit
         // of one value. With all three wrong, num must be the one reported.
         b[5] ^= 1;
         b[9] ^= 1;
         b[13] ^= 1;
         return b;
       },
       "num not match"},
      {"den and mag differ",
       [] {
         return Patched([](auto& b, const DviWriter&) {
           b[9] ^= 1;
           b[13] ^= 1;
         });
       },
       "den not match"},
      {"mag differs", [] { return Patched([](auto& b, const DviWriter&) { b[13] ^= 1; }); }, "mag not match"},
  };
  // CheckMessage also insists on exactly one message, so a check that reported twice would not
  // match.
  for (const Broken& c : cases) EXPECT_EQ(CheckMessage(c.make()), c.message) << c.what;
}

TEST(DviCheck, ReadsFontsBeforeLookingAtThePreamble) {
  std::vector<uint8_t> b = Patched([](auto& bytes, const DviWriter&) { bytes[0] = 0; });
  testing::RecordingClient client;
  EXPECT_EQ(CheckMessage(b, nullptr, &client), "pre error");
  EXPECT_EQ(client.fonts.size(), 2u);
}

TEST(DviCheck, AFontReaderFailureEndsTheCheckWithItsOwnMessage) {
  class Refusing : public testing::RecordingClient {
    // Fails without moving curloc, as a client does when a font cannot be opened. The check must
    // stop there and add no message of its own.
    bool DefineFont(const ByteReader&, int32_t&) override {
      Fail("Open Error: ");
      return false;
    }
  } client;
  std::vector<uint8_t> b = TwoPages().Bytes();
  ByteReader r(b);
  DviValues v;
  EXPECT_FALSE(CheckDvi(r, v, client));
  EXPECT_EQ(client.messages, std::vector<std::string>{"Open Error: "});
}

TEST(DviCheck, TruncatedFilesEndWithAMessage) {
  std::vector<uint8_t> whole = TwoPages().Bytes();
  // The longest cut has 212 of the 217 bytes and so lacks the id as well as the trailer; the
  // shortest is empty. Any message will do, since the cut decides which part is missed first.
  for (size_t n = 0; n < whole.size() - 4; ++n) {  // cutting only 223 bytes is no damage
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
    EXPECT_NE(CheckMessage(cut), "") << n;
  }
}

}  // namespace
}  // namespace dvi

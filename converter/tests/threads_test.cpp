// The pass on threads against the pass on one thread, which is the reference: the same target byte for
// byte, the same outcome and the same checksum lookups in the same order, for every thread count and
// size of the ranges the pages are cut into, on TeX-made documents and on crafted ones that put the
// cuts and the buffers' ends where they hurt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "converter/config.h"
#include "converter/source.h"
#include "converter/tessaro.h"
#include "converter/tests/conversion.h"
#include "dvi/testing/dvi_writer.h"
#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"

namespace converter {
namespace {

using dvi::testing::DviWriter;
using dvi::testing::FontSpec;
using testing::Convert;
using testing::Converted;

const FontSpec kRoman{0, 1, 655360, 655360, "", "cmr10"};
const FontSpec kBold{1, 2, 655360, 655360, "", "cmbx10"};
const FontSpec kBig{2, 3, 786432, 655360, "", "cmr12"};

// The i-th Chinese character of a long, varied run: every lead byte from A4 to F9 and both trail ranges,
// so that nearly every character needs another subfont than the one before.
void Character(DviWriter& w, int i) {
  const uint8_t lead = static_cast<uint8_t>(0xA4 + (i * 7) % 86);
  const int t = (i * 31) % 157;
  const uint8_t trail = static_cast<uint8_t>(t < 63 ? 0x40 + t : 0xA1 + (t - 63));
  w.Marker(lead, trail, i % 3 == 0 ? 0 : 65536);
}

// A line of the documents below: characters in groups, Latin letters and moves between them, a change
// of font now and then.
void Line(DviWriter& w, int line, int chars) {
  w.Push();
  for (int i = 0; i < chars; ++i) {
    Character(w, line * 97 + i);
    if (i % 5 == 4) {
      w.SetChar('a');
      w.Right(100000, 2);
    }
    if (i % 23 == 22) w.Font(line % 2 ? kBold.fontn : kBig.fontn);
    if (i % 23 == 0 && i > 0) w.Font(kRoman.fontn);
  }
  w.Pop();
  w.Down(786432);
}

std::vector<uint8_t> Document(const std::function<void(DviWriter&)>& pages) {
  DviWriter w;
  pages(w);
  for (const FontSpec& f : {kRoman, kBold, kBig}) w.PostFont(f);
  return w.Bytes();
}

struct Source {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  const char* ini = "ecmap cmbx heavy 655360\n";
};

const Source kSources[] = {
    {"no pages", [] { return Document([](DviWriter&) {}); }},
    {"pages without markers",
     [] {
       return Document([](DviWriter& w) {
         for (int p = 0; p < 40; ++p) {
           w.BeginPage();
           w.Font(p % 3);
           for (int i = 0; i < 200; ++i) w.SetChar(static_cast<uint32_t>('A' + i % 50));
           w.EndPage();
         }
       });
     }},
    // Every page ends on a marker, so that a range of one page ends right after one and the next range
    // begins with a subfont still selected in the target.
    {"a marker as every page's last command",
     [] {
       return Document([](DviWriter& w) {
         for (int p = 0; p < 60; ++p) {
           w.BeginPage();
           w.Font(p % 3);
           Line(w, p, 10 + p % 7);
           Character(w, p);
           w.EndPage();
         }
       });
     }},
    // The last bytes of the pages are walked by the general loop, which checks every look-ahead.
    {"a marker among the last bytes of the pages",
     [] {
       return Document([](DviWriter& w) {
         for (int p = 0; p < 3; ++p) {
           w.BeginPage();
           w.Font(0);
           Line(w, p, 30);
           if (p == 2) Character(w, 5);
           w.EndPage();
         }
       });
     }},
    // One page of megabytes: larger than any range and than the target's buffer, which it crosses at
    // many places inside markers and their moves.
    {"a huge page",
     [] {
       return Document([](DviWriter& w) {
         w.BeginPage();
         w.Font(0);
         for (int line = 0; line < 5000; ++line) Line(w, line, 80);
         w.EndPage();
         w.BeginPage();
         w.Font(1);
         Line(w, 1, 40);
         w.EndPage();
       });
     }},
    // Megabytes in many pages: cut into ranges even when the size of the ranges is left to the pass.
    {"many pages of markers",
     [] {
       return Document([](DviWriter& w) {
         for (int p = 0; p < 400; ++p) {
           w.BeginPage();
           w.Font(p % 3);
           for (int line = 0; line < 12; ++line) Line(w, p * 12 + line, 40);
           w.EndPage();
         }
       });
     }},
    // A page that sets a character before it selects a font depends on the pages before it: the pass
    // cannot start a range there and must give the one-thread target anyway.
    {"a character before a page's first selection",
     [] {
       return Document([](DviWriter& w) {
         for (int p = 0; p < 30; ++p) {
           w.BeginPage();
           if (p % 4 == 2) Character(w, p);
           w.Font(p % 3);
           Line(w, p, 20);
           w.EndPage();
         }
       });
     }},
    // Many ranges whose characters all lie in subfonts that the first page numbers, so that they are
    // written in one walk each, and a subfont of each text font first used on the last page, in a
    // range that those before it do not prepare.
    {"a subfont first used on the last page",
     [] {
       return Document([](DviWriter& w) {
         for (int p = 0; p < 300; ++p) {
           w.BeginPage();
           w.Font(p % 3);
           for (int i = 0; i < 600; ++i) {
             w.Marker(static_cast<uint8_t>(0xA4 + i % 3), static_cast<uint8_t>(0x40 + i % 60),
                      i % 2 ? 0 : 65536);
             if (i % 7 == 6) w.SetChar('a');
           }
           if (p == 299) {
             for (int f = 0; f < 3; ++f) {
               w.Font(f);
               w.Marker(0xF9, 0xD5);
               w.Marker(0xA4, 0x40);
             }
           }
           w.EndPage();
         }
       });
     }},
    // New subfonts now and then over the whole document: ranges that use only numbered ones, ranges
    // with their own first uses, and ranges that use a subfont an unfinished range before them uses
    // first, in every mix the threads make.
    {"new subfonts page after page",
     [] {
       return Document([](DviWriter& w) {
         for (int p = 0; p < 200; ++p) {
           w.BeginPage();
           w.Font(p % 3);
           for (int i = 0; i < 500; ++i) {
             // The lead byte of subfont p / 4 + 1 and of one of the first few.
             const int lead = i % 4 == 0 ? 0xA1 + ((p / 4) * 256) / 157 % 89 : 0xA4 + i % 2;
             w.Marker(static_cast<uint8_t>(lead), static_cast<uint8_t>(0xA1 + i % 90), 0);
             if (i % 11 == 10) w.SetChar('b');
           }
           w.EndPage();
         }
       });
     }},
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

void ExpectSame(const Converted& got, const Converted& want) {
  EXPECT_EQ(got.ok, want.ok);
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.bytes.size(), want.bytes.size());
  EXPECT_TRUE(got.bytes == want.bytes) << "another target";
  EXPECT_EQ(got.checksum_calls, want.checksum_calls);
}

// The pass with a target that can be taken back, so that the ranges are handed on as they are walked:
// what the flush was given before each rewind is voided. `rewinds` counts them; `can_rewind` false makes
// the rewind fail.
Converted ConvertStreamed(const std::vector<uint8_t>& source, const std::string& ini, unsigned jobs,
                          int64_t range_bytes, int& rewinds, bool can_rewind = true) {
  return testing::ConvertOnce(source, ini, Walk::kFast, jobs, range_bytes, [&] {
    ++rewinds;
    return can_rewind;
  });
}

// Returns how many of the streamed runs had to start again with the one-thread pass.
int ExpectEveryThreadCountGivesTheOneThreadTarget(const std::vector<uint8_t>& bytes, const std::string& ini) {
  const Converted want = Convert(bytes, ini, Walk::kFast, 1);
  int rewinds = 0;
  for (unsigned jobs : {2u, 3u, 8u, 15u}) {
    for (int64_t range : {int64_t{0}, int64_t{1}, int64_t{4096}, int64_t{1} << 16}) {
      SCOPED_TRACE(std::to_string(jobs) + " threads, ranges of " + std::to_string(range) + " bytes");
      ExpectSame(Convert(bytes, ini, Walk::kFast, jobs, range), want);
      SCOPED_TRACE("streamed");
      ExpectSame(ConvertStreamed(bytes, ini, jobs, range, rewinds), want);
    }
  }
  return rewinds;
}

class ThreadedPass : public ::testing::TestWithParam<Source> {};

TEST_P(ThreadedPass, GivesTheOneThreadTarget) {
  const Source& s = GetParam();
  const std::vector<uint8_t> bytes = s.bytes();
  const Converted want = Convert(bytes, s.ini, Walk::kFast, 1);
  ASSERT_TRUE(want.ok) << want.error;
  const int rewinds = ExpectEveryThreadCountGivesTheOneThreadTarget(bytes, s.ini);
  // Only a source whose ranges cannot all be walked apart makes a streamed run start again.
  EXPECT_EQ(rewinds > 0, std::string(s.name) == "a character before a page's first selection") << rewinds;
}

INSTANTIATE_TEST_SUITE_P(Crafted, ThreadedPass, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& p) {
                           std::string name;
                           for (const char* c = p.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A streamed run that must start again but cannot take back what it handed on fails, and says so.
TEST(StreamedPass, ARewindThatFailsIsAWriteError) {
  const Source& s = kSources[6];
  ASSERT_EQ(std::string(s.name), "a character before a page's first selection");
  int rewinds = 0;
  const Converted c = ConvertStreamed(s.bytes(), s.ini, 8, 1, rewinds, false);
  EXPECT_EQ(rewinds, 1);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error, "write error");
}

// Each thread asks for the bytes of the range it walks to be loaded, and gives them back once it has
// written the range: the ranges asked for cover every byte of the pages, from the preamble to the
// postamble, on threads streamed or not, and the one-thread pass asks for the whole file, also when a
// streamed run starts again with it; the ranges given back cover the pages once each when the run is
// not started again. The target stays the one of a pass that asks for nothing.
TEST(ThreadedPass, AsksForEveryByteOfThePagesToBeLoadedAndGivesThemBack) {
  for (const Source& s : {kSources[5], kSources[6]}) {
    const std::vector<uint8_t> bytes = s.bytes();
    const dvi::ByteReader r(bytes);
    SourceDvi source;
    std::ostringstream messages;
    ASSERT_TRUE(open(r, source, messages)) << messages.str();
    const Converted want = Convert(bytes, s.ini, Walk::kFast, 1);
    for (unsigned jobs : {1u, 8u}) {
      for (bool streamed : {false, true}) {
        SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(jobs) + " threads" +
                     (streamed ? ", streamed" : ""));
        std::mutex m;
        std::vector<std::pair<int64_t, int64_t>> asked, released;
        const Converted c = testing::ConvertOnce(
            bytes, s.ini, Walk::kFast, jobs, jobs > 1 ? 2000 : 0,
            streamed ? std::function<bool()>([] { return true; }) : std::function<bool()>(),
            SourceHints{[&](int64_t offset, int64_t n) {
                          const std::lock_guard<std::mutex> lock(m);
                          asked.emplace_back(offset, n);
                        },
                        [&](int64_t offset, int64_t n) {
                          const std::lock_guard<std::mutex> lock(m);
                          released.emplace_back(offset, n);
                        }});
        ExpectSame(c, want);
        std::sort(asked.begin(), asked.end());
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front().first, 0);
        if (jobs > 1) {
          EXPECT_GT(asked.size(), 2u);
        }
        int64_t end = 0;
        for (const auto& [offset, n] : asked) {
          EXPECT_LE(offset, end) << "bytes from " << end << " to " << offset << " not asked for";
          end = std::max(end, offset + n);
        }
        EXPECT_GE(end, source.values.postloc);
        // Given back only what was written from the ranges, each byte once.
        std::sort(released.begin(), released.end());
        const bool restarted = std::string(s.name) == "a character before a page's first selection";
        if (jobs == 1 || restarted) {
          // Nothing written from a range, or (streamed) some ranges before the run started again.
          if (jobs == 1 || !streamed) {
            EXPECT_TRUE(released.empty());
          }
        } else {
          int64_t at = 0;
          for (const auto& [offset, n] : released) {
            EXPECT_EQ(offset, at);
            at = offset + n;
          }
          EXPECT_EQ(at, source.values.postloc);
        }
      }
    }
  }
}

// A damaged source is refused on threads, streamed or not, with the one-thread pass's reason and
// lookups: an undefined opcode on the first page, on a page in the middle and on the last.
TEST(StreamedPass, DamagedSourcesGiveTheOneThreadOutcome) {
  for (int bad_page : {0, 13, 19}) {
    SCOPED_TRACE("an undefined opcode on page " + std::to_string(bad_page));
    DviWriter w;
    for (int p = 0; p < 20; ++p) {
      w.BeginPage();
      w.Font(p % 3);
      Line(w, p, 30);
      if (p == bad_page) w.Byte(250);
      Line(w, p + 1, 30);
      w.EndPage();
    }
    for (const FontSpec& f : {kRoman, kBold, kBig}) w.PostFont(f);
    const std::vector<uint8_t> bytes = w.Bytes();
    const Converted want = Convert(bytes, "", Walk::kFast, 1);
    EXPECT_FALSE(want.ok);
    EXPECT_TRUE(want.error.starts_with("command error at byte ")) << want.error;
    EXPECT_FALSE(want.checksum_calls.empty());
    for (unsigned jobs : {3u, 8u}) {
      for (int64_t range : {int64_t{1}, int64_t{2000}}) {
        SCOPED_TRACE(std::to_string(jobs) + " threads, ranges of " + std::to_string(range) + " bytes");
        ExpectSame(Convert(bytes, "", Walk::kFast, jobs, range), want);
        int rewinds = 0;
        const Converted streamed = ConvertStreamed(bytes, "", jobs, range, rewinds);
        EXPECT_EQ(streamed.ok, want.ok);
        EXPECT_EQ(streamed.error, want.error);
        EXPECT_EQ(streamed.checksum_calls, want.checksum_calls);
      }
    }
  }
}

// TeX-made documents: a story without Chinese, markers of every form, mixed fonts, many pages, and a
// source whose largest font number makes the subfonts' selections fnt1.
class ThreadedTexMade : public ::testing::TestWithParam<const char*> {};

TEST_P(ThreadedTexMade, GivesTheOneThreadTarget) {
  const std::string text = dvi::testing::ReadText(dvi::testing::Fixture("converter_fixtures", GetParam()));
  ASSERT_FALSE(text.empty()) << GetParam();
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const Converted want = Convert(bytes, "ecmap cmbx heavy 655360\n", Walk::kFast, 1);
  ASSERT_TRUE(want.ok) << want.error;
  ExpectEveryThreadCountGivesTheOneThreadTarget(bytes, "ecmap cmbx heavy 655360\n");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ThreadedTexMade,
                         ::testing::Values("knuthstory.dvi", "markers.dvi", "mixed.dvi", "pages.dvi",
                                           "font63.dvi"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           return name.substr(0, name.find('.'));
                         });

// The program itself, as users run it, on the large crafted sources: --jobs 1 and --jobs 8 write the same
// file and say the same.
TEST(ThreadedTessaro, WritesTheOneThreadFile) {
  const dvi::testing::TempDir dir("tessaro-threads");
  dvi::testing::WriteText(dir.File("t.ini"), "ecmap cmbx heavy 655360\ntfmdir " + dir.path() + "/\n");
  for (const Source& s : kSources) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> bytes = s.bytes();
    dvi::testing::WriteText(dir.File("s.dvi"), std::string(bytes.begin(), bytes.end()));
    std::string reference;
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      std::ostringstream out;
      ASSERT_EQ(RunTessaro({"--jobs", jobs, dir.File("t.ini"), dir.File("s.dvi"), dir.File(jobs)}, out), 0)
          << out.str();
      const std::string target = dvi::testing::ReadText(dir.File(jobs));
      if (reference.empty()) {
        reference = out.str() + target;
      } else {
        EXPECT_TRUE(out.str() + target == reference);
      }
    }
  }
}

}  // namespace
}  // namespace converter

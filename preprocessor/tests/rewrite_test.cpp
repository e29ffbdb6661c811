// The rewriting itself: the byte rules, characters split between blocks, and the file-to-file pass.
#include "preprocessor/rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "big5/trail_escape.h"

namespace preprocessor {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Rewriting : public ::testing::TestWithParam<Case> {};

TEST_P(Rewriting, GivesTheBytes) { EXPECT_EQ(RewriteText(GetParam().in), GetParam().out); }

// clang-format off
const Case kCases[] = {
        Case{"Empty", "", ""},
        Case{"PlainPair", "\xA4\xA4", "\\a\xA4\xA4"},
        Case{"BraceTrail", "\xA5{", "\\a\xA5" "1"},
        Case{"BackslashTrail", "\xB1\\", "\\a\xB1" "6"},
        Case{"TildeTrail", "\xA2~", "\\a\xA2" "3"},
        Case{"EveryEscape", "\xA1{\xA1}\xA1~\xA1#\xA1%\xA1\\\xA1^\xA1_", "\\a\xA1" "1\\a\xA1" "2\\a\xA1" "3\\a\xA1" "4\\a\xA1" "5\\a\xA1" "6\\a\xA1" "7\\a\xA1" "8"},
        Case{"DigitsAndLettersStay", "\xA1" "1\xA1@\xA1z", "\\a\xA1" "1\\a\xA1@\\a\xA1z"},
        Case{"ByteEightyIsSingle", std::string("\x80\x41", 2), std::string("\x80\x41", 2)},
        Case{"ByteEightyBeforeLead", "\x80\xA4\xA4", "\x80\\a\xA4\xA4"},
        Case{"HighTrailStartsNoPair", "\xA4\xA4\xA4\xE5", "\\a\xA4\xA4\\a\xA4\xE5"},
        Case{"CommentCharacterKept", "% \xA4\xE5", "% \\a\xA4\xE5"},
        Case{"AsciiSpecialsKept", "{}~#%\\^_$&\n", "{}~#%\\^_$&\n"},
        Case{"LineEndConsumedAsTrail", "\xA4\nx", "\\a\xA4\nx"},
        Case{"NulBytes", std::string("a\0\xA4\0", 4), std::string("a\0\\a\xA4\0", 6)},
        Case{"LeadAtEnd", "ab\xA4", "ab\\a\xA4"},
        Case{"LongAsciiRunThenPair", "0123456789abcdefghij\xA4{xyz", "0123456789abcdefghij\\a\xA4" "1xyz"}};
INSTANTIATE_TEST_SUITE_P(
    Bytes, Rewriting, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
// clang-format on

TEST(EscapeTrail, IsTheInverseOfTheConvertersUnescape) {
  int escaped = 0;
  for (int b = 0; b < 256; ++b) {
    const uint8_t e = EscapeTrail(static_cast<uint8_t>(b));
    if (e != b) {
      ++escaped;
      EXPECT_EQ(big5::UnescapeTrail(e), b) << b;
    }
  }
  EXPECT_EQ(escaped, 8);
  for (int d = '1'; d <= '8'; ++d) EXPECT_EQ(EscapeTrail(big5::UnescapeTrail(static_cast<uint8_t>(d))), d);
}

// A source read in blocks must give the same bytes wherever the blocks break, also inside a character.
TEST(Rewriter, BlockBoundariesChangeNothing) {
  const std::string source = "ab\xA4{\xA4\xA4\x80\xB1\\cdefghijklmnop\xA1\n\xFF\xFFqrstuvwxyz\xA5";
  const std::string whole = RewriteText(source);
  const auto* in = reinterpret_cast<const uint8_t*>(source.data());
  for (size_t cut1 = 0; cut1 <= source.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= source.size(); ++cut2) {
      std::string out(Rewriter::MaxOutput(source.size()) + 2, '\0');
      auto* o = reinterpret_cast<uint8_t*>(out.data());
      Rewriter r;
      size_t m = r.Rewrite(in, cut1, o);
      m += r.Rewrite(in + cut1, cut2 - cut1, o + m);
      m += r.Rewrite(in + cut2, source.size() - cut2, o + m);
      out.resize(m);
      ASSERT_EQ(out, whole) << cut1 << " " << cut2;
      EXPECT_TRUE(r.trail_due());  // the source ends in a first byte
    }
  }
}

TEST(Rewriter, OutputBoundHolds) {
  std::string leads(1001, '\xA4');
  Rewriter r;
  std::string out(Rewriter::MaxOutput(leads.size()), '\0');
  EXPECT_EQ(r.Rewrite(reinterpret_cast<const uint8_t*>(leads.data()), leads.size(),
                      reinterpret_cast<uint8_t*>(out.data())),
            Rewriter::MaxOutput(leads.size()));
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string ReadAll(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Several megabytes, so that the pass crosses its block size with characters split at the boundaries.
TEST(Transform, LargeSourceMatchesTheInMemoryRewriting) {
  std::string source;
  for (int i = 0; source.size() < (size_t{5} << 20); ++i) {
    source += "\\section{x} 100% ";
    for (int j = 0; j < 40 + i % 7; ++j) {
      source += static_cast<char>(0xA4 + j % 3);
      source += "\x40{}~\\^_\xA4\xFE"[j % 9];
    }
    source += i % 5 ? "\n" : "\xA4";
  }
  File src(std::tmpfile(), std::fclose), dst(std::tmpfile(), std::fclose);
  ASSERT_TRUE(src && dst);
  ASSERT_EQ(std::fwrite(source.data(), 1, source.size(), src.get()), source.size());
  std::rewind(src.get());
  ASSERT_EQ(Transform(src.get(), dst.get()), TransformStatus::kDone);
  EXPECT_EQ(ReadAll(dst.get()), RewriteText(source));
}

// A source that runs the pieces through every case: lines of Chinese, first bytes right before a piece's
// end, long runs of two-byte characters with no byte at or below 0x80 (a piece then grows until one
// comes), a first byte at the very end.
std::string Pieces(size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    s += "\\section{x} 100% ";
    const int run = i % 11 == 0 ? 3000 : 20 + i % 9;
    for (int j = 0; j < run; ++j) {
      s += static_cast<char>(0xA4 + j % 5);
      s += "\x40{}~\\^_\xA4\xFE\x80\n"[j % 11];
    }
    s += i % 3 ? "\n" : "\xB1";
  }
  return s + "\xA4";
}

std::string TransformText(const std::string& source, unsigned jobs, size_t piece) {
  File src(std::tmpfile(), std::fclose);
  EXPECT_TRUE(src);
  EXPECT_EQ(std::fwrite(source.data(), 1, source.size(), src.get()), source.size());
  std::rewind(src.get());
  std::string out;
  EXPECT_EQ(Transform(
                src.get(),
                [&](const uint8_t* b, size_t n) {
                  out.append(reinterpret_cast<const char*>(b), n);
                  return true;
                },
                jobs, piece),
            TransformStatus::kDone);
  return out;
}

// Pieces cut at every size from one byte up give the single-threaded pass's bytes, on any number of
// threads.
TEST(TransformOnThreads, GivesTheBytesOfOneThread) {
  std::vector<std::string> sources;
  for (const Case& c : kCases) sources.push_back(c.in);
  for (const char* in :
       {"", "\xA4", "\xA4\xA4\xA4", "\xA4\nx", "ab\n\xA4{\xA4\xA4\x80\xB1\\cd\n\xA1\n\xFF\xFF\xA5"})
    sources.push_back(in);
  sources.push_back(std::string("a\0\xA4\0\xA4", 5));
  sources.push_back(Pieces(40000));
  struct {
    unsigned jobs;
    size_t piece;
  } runs[] = {{1, kPieceBytes}, {2, 1},    {8, 1},     {8, 2},          {3, 7},
              {8, 64},          {8, 4096}, {16, 1000}, {8, kPieceBytes}};
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string want = RewriteText(sources[i]);
    for (const auto& r : runs) {
      SCOPED_TRACE("source " + std::to_string(i) + ", " + std::to_string(r.jobs) + " threads, pieces of " +
                   std::to_string(r.piece));
      EXPECT_TRUE(TransformText(sources[i], r.jobs, r.piece) == want);
    }
  }
}

// Megabytes in the default pieces: characters split at every piece's end and runs longer than a piece.
TEST(TransformOnThreads, LargeSourceInDefaultPieces) {
  std::string source = Pieces(6 * kPieceBytes + 12345);
  source.insert(kPieceBytes - 1, std::string(kPieceBytes + 3, '\xA4'));  // no character start for a piece
  const std::string want = RewriteText(source);
  for (unsigned jobs : {1u, 2u, 8u}) {
    SCOPED_TRACE(jobs);
    EXPECT_TRUE(TransformText(source, jobs, kPieceBytes) == want);
  }
}

// Runs `transform` (the pass on `jobs` threads into the sink it is given) with a sink whose write
// number `fail_at` fails with ENOSPC: the pass stops with the write's errno, after that write, and what
// was handed on before it is the start of the rewriting `want`, in order.
void ExpectAFailingWriteStopsThePass(
    const std::string& want, const std::function<TransformStatus(const BlockSink&, unsigned)>& transform) {
  for (unsigned jobs : {1u, 8u}) {
    for (int fail_at : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(jobs) + " threads, failing write " + std::to_string(fail_at));
      std::string out;
      int calls = 0;
      errno = 0;
      const TransformStatus status = transform(
          [&](const uint8_t* b, size_t n) {
            if (calls++ == fail_at) {
              errno = ENOSPC;
              return false;
            }
            out.append(reinterpret_cast<const char*>(b), n);
            return true;
          },
          jobs);
      EXPECT_EQ(status, TransformStatus::kWriteError);
      EXPECT_EQ(errno, ENOSPC);
      EXPECT_EQ(calls, fail_at + 1);
      EXPECT_TRUE(want.compare(0, out.size(), out) == 0);
    }
  }
}

// A write that fails in the middle stops the pass with the write's errno; what was handed on before is
// the start of the rewriting, in order.
TEST(TransformOnThreads, AFailingWriteStopsWithItsErrno) {
  const std::string source = Pieces((size_t{3} << 20) + 1000);  // past 1 MiB blocks on one thread
  ExpectAFailingWriteStopsThePass(RewriteText(source), [&](const BlockSink& sink, unsigned jobs) {
    File src(std::tmpfile(), std::fclose);
    if (!src || std::fwrite(source.data(), 1, source.size(), src.get()) != source.size()) {
      ADD_FAILURE() << "the source cannot be written to a temporary file";
      return TransformStatus::kReadError;
    }
    std::rewind(src.get());
    return Transform(src.get(), sink, jobs, 4096);
  });
}

std::string TransformHeldText(const std::string& source, unsigned jobs, size_t piece,
                              std::vector<std::pair<size_t, size_t>>* loads = nullptr) {
  std::string out;
  std::mutex mu;
  SourceHints hints;
  if (loads) {
    hints.load = [&](size_t at, size_t n) {
      std::lock_guard<std::mutex> lock(mu);
      loads->emplace_back(at, n);
    };
  }
  EXPECT_EQ(Transform(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(source.data()), source.size()),
                [&](const uint8_t* b, size_t n) {
                  out.append(reinterpret_cast<const char*>(b), n);
                  return true;
                },
                jobs, piece, hints),
            TransformStatus::kDone);
  return out;
}

// A source held in memory, cut into pieces where it lies: every thread count and piece size gives the
// stream pass's bytes, with a first byte at a piece's last place, a piece's end inside a run of
// two-byte characters longer than the piece, a first byte at the very end and an empty source; and the
// pieces that the threads load cover the source once.
TEST(TransformHeld, GivesTheBytesOfTheStreamPass) {
  struct {
    const char* name;
    std::string in;
  } sources[] = {
      {"empty", ""},
      {"one first byte", "\xA4"},
      {"ASCII only", "\\section{x} 100% $x^2_i$ ~ \\# {}\n"},
      {"first byte at a piece's last place", std::string(4095, 'a') + "\xA4{" + std::string(5000, 'b')},
      {"second byte at a piece's first place", std::string(4096, 'a') + "\xA4\\" + std::string(100, 'c')},
      {"run longer than a piece", "x" + std::string(3 * 4096 + 1, '\xA4') + "\n\xA5_"},
      {"ends in a first byte", Pieces(20000) + "\xB1"},
      {"lines of Chinese", Pieces(200000)},
      {"no byte below 0x81 at all", std::string(10001, '\xFE')},
  };
  struct {
    unsigned jobs;
    size_t piece;
  } runs[] = {{1, kMappedPieceBytes}, {2, 1},    {3, 7}, {8, 4096}, {16, 1000},
              {8, kMappedPieceBytes}, {4, 65536}};
  for (const auto& c : sources) {
    const std::string want = TransformText(c.in, 1, kPieceBytes);
    ASSERT_TRUE(want == RewriteText(c.in)) << c.name;
    for (const auto& r : runs) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(r.jobs) + " threads, pieces of " +
                   std::to_string(r.piece));
      std::vector<std::pair<size_t, size_t>> loads;
      EXPECT_TRUE(TransformHeldText(c.in, r.jobs, r.piece, &loads) == want);
      std::sort(loads.begin(), loads.end());
      size_t covered = 0;
      for (const auto& [at, n] : loads) {
        EXPECT_EQ(at, covered);
        covered = at + n;
      }
      EXPECT_EQ(covered, c.in.size());
    }
  }
}

// A write that fails stops the pass with the write's errno, after the blocks before it, in order.
TEST(TransformHeld, AFailingWriteStopsWithItsErrno) {
  const std::string source = Pieces((size_t{3} << 20) + 1000);
  ExpectAFailingWriteStopsThePass(RewriteText(source), [&](const BlockSink& sink, unsigned jobs) {
    return Transform(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(source.data()), source.size()),
                     sink, jobs, 4096);
  });
}

TEST(PieceEnd, AfterTheLastByteThatEndsACharacter) {
  struct {
    std::string in;
    size_t end;
  } cases[] = {{"", 0},
               {"\xA4\xA4", 0},
               {"a", 1},
               {"\xA4"
                "a\xA4",
                2},
               {"\x80\xFF", 1},
               {"\xA4\n\xA4\xA4", 2},
               {"\xA4\xA4\x81", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PieceEnd(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.end);
  }
}

}  // namespace
}  // namespace preprocessor

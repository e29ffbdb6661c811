// Pages drawn on several threads: the same files, byte for byte, as on one; a failing page leaves the
// same outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "dvi/testing/dvi_writer.h"
#include "dvi/testing/files.h"
#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

namespace fs = std::filesystem;

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[e.path().filename().string()] = dvi::testing::ReadText(e.path().string());
  }
  return files;
}

// Renders `dvi` with --jobs 1 and with --jobs 8 into two folders and expects the same files.
void ExpectSameOnOneAndEightThreads(const std::string& dir, const std::string& dvi, int dpi) {
  const std::string ini = WriteIni(dir, IniAt(dpi));
  std::map<std::string, std::string> outputs[2];
  const char* jobs[2] = {"1", "8"};
  for (int k = 0; k < 2; ++k) {
    const std::string out = dir + "/jobs" + jobs[k];
    fs::create_directory(out);
    std::string err;
    ASSERT_EQ(
        RunCommand(LumoraRenderIn(dir) + " --ini " + Quote(ini) + " --dpi " + std::to_string(dpi) +
                       " --jobs " + jobs[k] + " --output " + Quote(out + "/p-%d.png") + " " + Quote(dvi),
                   nullptr, &err),
        0)
        << err;
    outputs[k] = Files(out);
  }
  ASSERT_FALSE(outputs[0].empty());
  ASSERT_EQ(outputs[0].size(), outputs[1].size());
  for (const auto& [name, bytes] : outputs[0]) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(outputs[1].count(name));
    EXPECT_TRUE(outputs[1][name] == bytes) << "the pictures differ";
  }
}

TEST(LumoraRenderThreads, EveryTexMadeFixtureGivesTheSamePicturesOnOneAndOnEightThreads) {
  std::vector<std::string> fixtures;
  for (const auto& e : fs::directory_iterator(fs::path(FixtureDvi("roman")).parent_path())) {
    if (e.path().extension() == ".dvi") fixtures.push_back(e.path().string());
  }
  ASSERT_GE(fixtures.size(), 3u);
  for (const std::string& dvi : fixtures) {
    for (int dpi : {300, 600}) {
      SCOPED_TRACE(dvi + " at " + std::to_string(dpi) + " dpi");
      const TempDir tmp("threads_fixture");
      ExpectSameOnOneAndEightThreads(tmp.path(), dvi, dpi);
    }
  }
}

// The current font carries over from page to page: a page drawn on its own thread starts from what
// the pages before it left, including a font number without a definition and a page cut short before
// its font command.
TEST(LumoraRenderThreads, APageStartsWithTheFontThePagesBeforeItLeft) {
  // The PK file's checksum: the word after the preamble's comment and design size.
  auto checksum = [](const std::string& name) {
    const std::string pk = dvi::testing::ReadText(PkDir() + "/dpi300/" + name + ".pk");
    const size_t at = 7 + static_cast<unsigned char>(pk.at(2));
    uint32_t c = 0;
    for (size_t i = at; i < at + 4; ++i) c = c << 8 | static_cast<unsigned char>(pk.at(i));
    return c;
  };
  dvi::testing::DviWriter w;
  w.PostFont({0, checksum("cmr10"), 655360, 655360, "", "cmr10"});
  w.PostFont({1, checksum("cmbx10"), 655360, 655360, "", "cmbx10"});
  auto line = [&](const std::string& text) {
    w.Down(655360 * 20);
    w.Push();
    for (char c : text) w.SetChar(static_cast<uint8_t>(c));
    w.Pop();
  };
  const struct {
    int font;  // -1: no font command
    bool cut;  // a pop on an empty stack ends the page before the font command
  } pages[] = {{1, false}, {-1, false}, {0, false}, {99, false}, {1, true}, {-1, false}};
  for (const auto& p : pages) {
    w.BeginPage();
    line("Before");
    if (p.cut) w.Pop();
    if (p.font >= 0) w.Font(p.font);
    line("After");
    w.EndPage();
  }
  const TempDir tmp("threads_fonts");
  const std::string dvi = tmp.File("fonts.dvi");
  {
    const std::vector<uint8_t> bytes = w.Bytes();
    std::ofstream(dvi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ExpectSameOnOneAndEightThreads(tmp.path(), dvi, 300);
}

// A page that cannot be written (here its name is a folder) ends the run with the reason, as on one
// thread: the pages before it are written, none after it is left, whichever thread got there first.
TEST(LumoraRenderThreads, AFailingPageLeavesThePagesBeforeItAndNoneAfter) {
  struct Case {
    std::string jobs;
    int failing;  // page whose name is taken by a folder
  } cases[] = {{"1", 1}, {"8", 1}, {"1", 2}, {"8", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("--jobs " + c.jobs + ", page " + std::to_string(c.failing));
    const TempDir tmp("threads_failing");
    const std::string ini = WriteIni(tmp.path(), IniAt(300));
    const std::string out = tmp.File("out");
    fs::create_directories(out + "/p-" + std::to_string(c.failing) + ".png");
    std::string err;
    EXPECT_EQ(RunCommand(LumoraRenderIn(tmp.path()) + " --ini " + Quote(ini) + " --jobs " + c.jobs +
                             " --output " + Quote(out + "/p-%d.png") + " " + Quote(FixtureDvi("pages")),
                         nullptr, &err),
              1);
    EXPECT_EQ(
        err.rfind("lumora-render: cannot write " + out + "/p-" + std::to_string(c.failing) + ".png: ", 0), 0u)
        << err;
    std::set<std::string> expected;
    for (int p = 1; p < c.failing; ++p) expected.insert("p-" + std::to_string(p) + ".png");
    expected.insert("p-" + std::to_string(c.failing) + ".png");  // the folder
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace render::testing

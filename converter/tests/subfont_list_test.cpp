// ListSubfonts against the converter's own run: the subfonts it lists for a DVI file are those whose
// TFM files tessaro looks for when it converts the file, in the same order, each once; the faces and fonts
// come from the configuration as the pass takes them.
#include "converter/subfont_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "converter/config.h"
#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace {

using dvi::testing::RunProgram;
using dvi::testing::TempDir;
using dvi::testing::WriteText;

std::string Fixture(const std::string& name) {
  return std::string(BIG5_FIXTURE_DIR) + "/converter_fixtures/" + name;
}

TEST(ListSubfonts, GivesTheSubfontsTessaroLooksForInItsOrder) {
  const TempDir dir("subfont_list");
  const char* configs[] = {
      "defaultchinese mingrel 655360\n",
      "ecmap cmbx mingbold 655360\necmap cmti mingital 655360\ndefaultchinese kai 655360",
  };
  for (const char* fixture : {"markers.dvi", "knuthstory.dvi", "pages.dvi", "font63.dvi"}) {
    for (const char* text : configs) {
      SCOPED_TRACE(std::string(fixture) + " with " + text);
      // tessaro with an empty TFM folder says "TFM file tfm/NAME.tfm not found" once per new subfont.
      WriteText(dir.File("tessaro.ini"), std::string(text) + "\ntfmdir " + dir.path() + "/tfm/\n");
      const auto run = RunProgram({std::string(BIG5_BIN_DIR) + "/tessaro", dir.File("tessaro.ini"),
                                   Fixture(fixture), dir.File("out.dvi")});
      ASSERT_EQ(run.status, 0) << run.out;
      std::vector<std::string> looked;
      std::istringstream lines(run.out);
      const std::string head = "TFM file " + dir.path() + "/tfm/";
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind(head, 0) != 0) continue;
        // A subfont met again at another size is looked for again; it is one font file.
        const std::string name = line.substr(head.size(), line.find(".tfm") - head.size());
        if (std::find(looked.begin(), looked.end(), name) == looked.end()) looked.push_back(name);
      }
      const converter::TessaroConfig config = converter::ReadTessaroConfig(text);
      converter::DviSubfonts needs;
      std::string error;
      ASSERT_TRUE(converter::ListSubfonts(Fixture(fixture), config, needs, error)) << error;
      std::vector<std::string> listed;
      for (const converter::SubfontNeed& need : needs.subfonts) {
        listed.push_back(need.name);
        EXPECT_EQ(need.name.substr(0, need.name.size() - 2), need.facename);
      }
      EXPECT_EQ(listed, looked);
      EXPECT_FALSE(needs.fonts.empty());
      for (const converter::TexFont& font : needs.fonts) {
        const std::string face = converter::FaceOf(config, font).facename;
        EXPECT_EQ(face, font.prefix == "cmbx" && config.mapcount > 0   ? "mingbold"
                        : font.prefix == "cmti" && config.mapcount > 0 ? "mingital"
                        : config.mapcount > 0                          ? "kai"
                                                                       : "mingrel")
            << font.name;
      }
    }
  }
}

TEST(ListSubfonts, RefusesWhatTessaroRefuses) {
  const TempDir dir("subfont_list_bad");
  WriteText(dir.File("bad.dvi"), "not a DVI file at all");
  converter::DviSubfonts needs;
  std::string error;
  EXPECT_FALSE(converter::ListSubfonts(dir.File("bad.dvi"), converter::ReadTessaroConfig(""), needs, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(
      converter::ListSubfonts(dir.File("missing.dvi"), converter::ReadTessaroConfig(""), needs, error));
  EXPECT_EQ(error, "file open error");
}

}  // namespace

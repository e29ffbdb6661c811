/*
 * Joins a test's settings into lines of key and value, which Write puts in a file.
 */
#include "viewer/engine/testing/lumora_ini.h"

#include "dvi/testing/files.h"

namespace engine::testing {

std::string LumoraIni::Text() const {
  std::string text = "printerdpi " + printerdpi + "\nscreendpi " + screendpi + "\n";
  if (!papersize.empty()) text += "papersize " + papersize + "\n";
  text += "pkdir " + pkdir + "\nttfdir " + ttfdir + "\ntfmdir " + tfmdir + "\nhoff " + hoff + "\nvoff " +
          voff + "\n";
  // The outer test asks whether a value is set, the inner one which, so false still writes a line.
  if (kpathsea) text += *kpathsea ? "kpathsea 1\n" : "kpathsea 0\n";
  return text + extra;
}

void LumoraIni::Write(const std::string& path) const { dvi::testing::WriteText(path, Text()); }

}  // namespace engine::testing

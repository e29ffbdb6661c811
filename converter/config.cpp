/*
 * Turns configuration text into a TessaroConfig in one sweep over the word lists that
 * dvi::ConfigLineReader yields; mapcount is taken before the default entry is appended, so a
 * lookup can scan the mapped entries and fall back to the last one.
 */
#include "converter/config.h"

#include <string>
#include <vector>

#include "dvi/config_line.h"

namespace converter {
namespace {

bool ReadDesignSize(const std::string& word, int32_t& value) {
  long v = 0;
  if (!dvi::ReadLong(word, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

TessaroConfig ReadTessaroConfig(std::string_view text) {
  TessaroConfig c;
  dvi::ConfigLineReader lines(text);
  std::vector<std::string> w;
  while (lines.Next(w)) {
    if (w.size() < 2) continue;
    if (w[0] == "defaultchinese" && w.size() >= 3) {
      c.defaultc = w[1];
      // A size that does not parse leaves the earlier one standing, 10 pt at first, while the new
      // face is still taken.
      ReadDesignSize(w[2], c.designsize);
    } else if (w[0] == "ecmap" && w.size() >= 4) {
      map m;
      m.prefix = w[1];
      m.facename = w[2];
      // A design size that is not a number: the usual 10 pt, so the family keeps its face.
      if (!ReadDesignSize(w[3], m.designsize)) m.designsize = kDefaultDesignSize;
      c.maparray.push_back(std::move(m));
    } else if (w[0] == "tfmdir") {
      c.tfmdir = w[1];
    }
  }
  c.mapcount = static_cast<int>(c.maparray.size());
  map fallback;
  fallback.facename = c.defaultc;
  fallback.designsize = c.designsize;
  c.maparray.push_back(std::move(fallback));
  return c;
}

}  // namespace converter

// Fonts found the TeX Live way: when a font file is not where lumora.ini's folders say, the engine asks
// a finder, which looks it up through kpathsea (TeX Live's search paths and its font cache) and, for a
// PK file, has mktexpk make it at the resolution asked, as TeX Live's own viewers do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer/engine/font_map.h"

namespace engine {

class FontFinder {
 public:
  virtual ~FontFinder() = default;
  // The path of font `name`'s PK file at `resolution` dots per inch; empty when there is none.
  virtual std::string FindPk(const std::string& name, int resolution) = 0;
  // The path of `name`.tfm; empty when there is none.
  virtual std::string FindTfm(const std::string& name) = 0;
  // The path of `name`.vf, the virtual font; empty when there is none.
  virtual std::string FindVf(const std::string& /*name*/) { return {}; }
  // Whether METAFONT has a source of `name`, so that mktexpk can make its PK files.
  virtual bool HasMetafontSource(const std::string& /*name*/) { return true; }
  // The font map files' entry of `name` with the paths of its Type 1 font file and encoding file;
  // false when there is none or one of its files is not to be had.
  virtual bool FindType1(const std::string& /*name*/, FontMapEntry& /*entry*/) { return false; }
};

// The finder through the kpathsea library. kpathsea keeps its state for the whole process: every
// finder shares it, one look-up at a time.
class KpathseaFinder : public FontFinder {
 public:
  // `bases`: the device resolutions fonts are made for (the screen's, the printer's). A resolution is
  // made as a magnification of the largest base at or below it (else of the smallest), in the METAFONT
  // mode of that base, so a zoomed screen's fonts are the screen's fonts made larger. A font mktexpk
  // failed to make at a resolution is not made again in the process (only looked for on disk).
  explicit KpathseaFinder(std::vector<int> bases);

  // Told before mktexpk runs (it takes a while), with the font and its resolution.
  std::function<void(const std::string& name, int resolution)> making;

  std::string FindPk(const std::string& name, int resolution) override;
  std::string FindTfm(const std::string& name) override;
  std::string FindVf(const std::string& name) override;
  bool HasMetafontSource(const std::string& name) override;
  // From updmap's psfonts.map, then pdftex.map for the fonts it lacks, read once per process.
  bool FindType1(const std::string& name, FontMapEntry& entry) override;

 private:
  std::vector<int> bases_;
};

// The path of a PostScript header of dvips (tex.pro, a header= special's file) through kpathsea; empty
// when there is none.
std::string FindPostScriptHeader(const std::string& name);

// The METAFONT mode of a device of `dpi` dots per inch (modes.mf), or empty when there is none known.
std::string ModeForResolution(int dpi);
// The mode of the table nearest `dpi` (by ratio), with its own resolution; `dpi` itself when it has one.
struct MetafontMode {
  int dpi = 0;
  std::string name;
};
MetafontMode NearestMode(int dpi);

}  // namespace engine

// Helpers of the lumora-render peer tests: running programs, writing settings, and reading what
// lumora-render --trace, dvitype -output-level=4 and pktype print.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dvi/testing/run.h"

namespace render::testing {

using dvi::testing::TempDir;

// Runs a shell command; gives its exit status, with standard output (and, when asked, standard error)
// in the strings.
int RunCommand(const std::string& command, std::string* out = nullptr, std::string* err = nullptr);

std::string FixtureDvi(const std::string& name);  // a TeX-made fixture of this folder's tests
std::string PkDir();                              // the folder of the PK fonts (dpi<N>/<name>.pk)
std::string Quote(const std::string& s);          // for a shell command line
std::string LumoraRender();
// lumora-render run from a test's folder, where WriteIni put its settings and links.
std::string LumoraRenderIn(const std::string& dir);

struct IniFields {
  double dpi = 300;
  std::string pkdir;  // default: PkDir() + "/dpi$d"
  std::string ttfdir;
  std::string tfmdir;
  std::string papersize = "8.5 11";
  std::string extra;  // further lines
  // Fonts missing from pkdir looked up (and made) through kpathsea: off, so that the tests read their
  // own fonts only and write nothing into a TeX Live cache.
  bool kpathsea = false;
};
inline IniFields IniAt(double dpi, const std::string& papersize = "8.5 11", const std::string& pkdir = "") {
  IniFields f;
  f.dpi = dpi;
  f.papersize = papersize;
  f.pkdir = pkdir;
  return f;
}
// Writes a lumora.ini into `dir` and gives its path.
std::string WriteIni(const std::string& dir, const IniFields& f);

// The environment under which dvipng reads exactly the PK files of PkDir() and makes none.
std::string DvipngEnv();

struct TraceChar {
  int page;
  int32_t fontn;
  int code;
  int x, y;
  int32_t h, v;
};
struct TraceText {
  int page;
  std::string hex;
  int x, y;
  int32_t h, v;
};
struct TraceRule {
  int page;
  int x, y, w, h;
  int32_t dh, dv;
};
struct Trace {
  std::vector<int> pages;
  std::vector<TraceChar> chars;
  std::vector<TraceText> texts;
  std::vector<TraceRule> rules;
  std::vector<std::string> bad_lines;
};
Trace ParseTrace(const std::string& text);

// One PK glyph as pktype lists it.
struct PkGlyph {
  int dx = 0;  // escapement in whole pixels
  int width = 0, height = 0, xoff = 0, yoff = 0;
};
using PkGlyphs = std::map<int, PkGlyph>;
PkGlyphs ReadPkGlyphs(const std::string& pk_path);

// A character of dvitype's listing, with the positions before it is set.
struct DviChar {
  int page;
  int32_t fontn;
  std::string font;
  int code;
  int32_t h, v;
  int32_t hh, vv;
  int32_t replay_h;  // h replayed with the advances that lumora-render takes (see ReadDvitype)
};

// Runs dvitype at `dpi` and lists its characters. `advance(font, code)` gives the advance in DVI
// units that lumora-render takes for a character, or a negative value to take dvitype's own width;
// `replay_h` follows dvitype's commands with those advances.
// A rule of dvitype's listing that is drawn (height and width above 0), with the position before it.
struct DviRule {
  int page;
  int32_t h, v, replay_h;
  int32_t height, width;
};
struct DvitypeListing {
  std::vector<DviChar> chars;
  std::vector<DviRule> rules;
  std::map<int32_t, std::string> fonts;
  bool ok = false;
};
DvitypeListing ReadDvitype(const std::string& dvi, double dpi,
                           const std::map<std::string, PkGlyphs>& pk_fonts);

// lumora-render's advance for a PK glyph: dx pixels in DVI units at `dpi` and magnification `mag`.
int32_t PkAdvance(int dx, double dpi, int mag = 1000);

}  // namespace render::testing

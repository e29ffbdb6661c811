/*
 * Runs the programs the tests compare, prepares their settings, and turns what they print into
 * structures. A test first calls WriteIni, which leaves lumora.ini and three folder links in the
 * test's folder, then passes a command built on LumoraRenderIn to RunCommand, because the links
 * are named relative to that folder. The printed trace goes through ParseTrace. For the other side
 * of the comparison, ReadPkGlyphs supplies the escapements that ReadDvitype turns into advances
 * with PkAdvance.
 */
#include "viewer/render/tests/peer_util.h"

#include <QImageReader>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dvi/testing/run.h"
#include "viewer/engine/testing/listings.h"
#include "viewer/engine/testing/lumora_ini.h"

namespace render::testing {

namespace fs = std::filesystem;

namespace {

// Pages at 600 dpi are larger than Qt's default limit for reading images.
[[maybe_unused]] const bool kNoImageLimit = [] {
  // Zero switches the limit off. The call sits in the initializer of a namespace constant so that
  // it runs at program start, with no setup in the tests.
  QImageReader::setAllocationLimit(0);
  return true;
}();

}  // namespace

int RunCommand(const std::string& command, std::string* out, std::string* err) {
  const dvi::testing::Outcome r = dvi::testing::RunShell(command);
  // Both strings are replaced, not appended to, so a caller can reuse them from one command to the
  // next.
  if (out != nullptr) *out = r.out;
  if (err != nullptr) *err = r.err;
  return r.status;
}

std::string FixtureDvi(const std::string& name) {
  return std::string(BIG5_FIXTURE_DIR) + "/render_fixtures/" + name + ".dvi";
}

std::string PkDir() { return std::string(BIG5_FIXTURE_DIR) + "/render_pk"; }

std::string Quote(const std::string& s) { return dvi::testing::Quote(s); }

std::string LumoraRender() { return std::string(BIG5_BIN_DIR) + "/lumora-render"; }

std::string LumoraRenderIn(const std::string& dir) {
  // With && the program does not start when the folder can't be entered. Callers append their
  // arguments, beginning with a space.
  return "cd " + Quote(dir) + " && " + Quote(LumoraRender());
}

std::string WriteIni(const std::string& dir, const IniFields& f) {
  // A configuration word holds 29 characters at most: the folders are links in the test's folder,
  // named relative to it, and lumora-render runs there.
  auto link = [&](const std::string& name, const std::string& target) {
    // Creating a link fails if the name exists, and a test may call WriteIni twice for one folder.
    // Removing a link leaves its target alone.
    fs::remove(dir + "/" + name);
    fs::create_directory_symlink(target, dir + "/" + name);
  };
  // The path is split at its last slash, which it must have: /a/none/dpi$d makes pk a link to
  // /a/none, and the setting becomes pk/dpi$d. The $d part stays out of the link since it is no
  // real folder name.
  const std::string pkdir = f.pkdir.empty() ? PkDir() + "/dpi$d" : f.pkdir;
  const size_t slash = pkdir.rfind('/');
  link("pk", pkdir.substr(0, slash));
  link("ttf", f.ttfdir.empty() ? dir : f.ttfdir);
  link("tfm", f.tfmdir.empty() ? dir : f.tfmdir);
  std::ostringstream dpi;
  // The stream writes 300.0 as 300, where std::to_string would give 300.000000.
  dpi << f.dpi;
  engine::testing::LumoraIni ini;
  ini.printerdpi = ini.screendpi = dpi.str();
  ini.papersize = f.papersize;
  ini.pkdir = "pk" + pkdir.substr(slash);
  ini.hoff = ini.voff = "0";
  ini.kpathsea = f.kpathsea;
  ini.extra = f.extra;
  const std::string path = dir + "/lumora.ini";
  ini.Write(path);
  return path;
}

std::string DvipngEnv() {
  const std::string pk = PkDir();
  // The result is a prefix for a command line. PKFONTS lists the folders of both resolutions, so
  // the same environment serves runs at 300 and at 600 dpi.
  return "env TEXMFVAR=" + Quote(pk + "/texmf-var") + " TEXMFCACHE=" + Quote(pk + "/texmf-var") +
         " TEXMFHOME=" + Quote(pk + "/texmf-home") + " PKFONTS=" + Quote(pk + "/dpi300:" + pk + "/dpi600") +
         " MKTEXPK=0";
}

Trace ParseTrace(const std::string& text) {
  Trace t;
  std::istringstream in(text);
  std::string line;
  int page = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    bool ok = false;
    if (kind == "page") {
      ok = static_cast<bool>(ls >> page);
      if (ok) t.pages.push_back(page);
    } else if (kind == "char") {
      // Characters, texts and rules carry the number of the last page line before them, or 0 if
      // there was none.
      TraceChar c{page, 0, 0, 0, 0, 0, 0};
      ok = static_cast<bool>(ls >> c.fontn >> c.code >> c.x >> c.y >> c.h >> c.v);
      if (ok) t.chars.push_back(c);
    } else if (kind == "text") {
      TraceText c{page, "", 0, 0, 0, 0};
      ok = static_cast<bool>(ls >> c.hex >> c.x >> c.y >> c.h >> c.v);
      if (ok) t.texts.push_back(c);
    } else if (kind == "rule") {
      TraceRule r{page, 0, 0, 0, 0, 0, 0};
      ok = static_cast<bool>(ls >> r.x >> r.y >> r.w >> r.h >> r.dh >> r.dv);
      if (ok) t.rules.push_back(r);
    }
    std::string rest;
    // An unknown first word, a missing or unreadable field, an empty line and a surplus field all
    // make a line bad. A line with a surplus field is also kept as a record, so bad_lines has to
    // be checked separately.
    if (!ok || (ls >> rest)) t.bad_lines.push_back(line);
  }
  return t;
}

PkGlyphs ReadPkGlyphs(const std::string& pk_path) {
  PkGlyphs glyphs;
  for (const auto& [code, g] : engine::testing::RunPktype(pk_path)) {
    // The listed dx has 16 fraction bits: 1835008 / 65536 is 28 pixels.
    glyphs[code] = {static_cast<int>(g.dx / 65536), g.width, g.height, g.xoff, g.yoff};
  }
  return glyphs;
}

int32_t PkAdvance(int dx, double dpi, int mag) {
  // An inch is 72.27 x 65536 = 4736286.72 scaled points; the further factor of 1000 cancels a
  // magnification of 1000. For 28 pixels at 300 dpi this gives 442053.43, cut to 442053. The
  // fraction is dropped toward zero, not rounded, and positions are compared exactly, so a change
  // here shows in every later h.
  return static_cast<int32_t>(std::trunc(dx * 4736286720.0 / mag / dpi));
}

DvitypeListing ReadDvitype(const std::string& dvi, double dpi,
                           const std::map<std::string, PkGlyphs>& pk_fonts) {
  DvitypeListing d;
  // PK fonts move by their glyphs' escapements, the others by dvitype's width.
  bool ok = false;
  const auto listing = engine::testing::RunDvitype(
      dvi, dpi,
      [&](const engine::testing::DvitypeItem& c) {
        const auto f = pk_fonts.find(c.font);
        if (f == pk_fonts.end()) return c.width;
        const auto g = f->second.find(c.code);
        // A code that the PK font lacks gives -1, which asks for dvitype's own width.
        return g != f->second.end() ? PkAdvance(g->second.dx, dpi) : -1;
      },
      &ok);
  // On failure the lists stay empty and ok stays false, so callers check ok before they compare
  // counts.
  if (!ok) return d;
  for (const auto& page : listing.pages) {
    for (const auto& item : page.items) {
      if (item.kind == engine::testing::DvitypeItem::kChar) {
        d.chars.push_back(
            {item.page, item.fontn, item.font, item.code, item.h, item.v, item.hh, item.vv, item.replay_h});
      } else if (item.kind == engine::testing::DvitypeItem::kRule && item.height > 0 && item.width > 0) {
        // A rule without positive height and width draws nothing. Leaving it out keeps this list
        // in step with the trace's rules, which are matched by index.
        d.rules.push_back({item.page, item.h, item.v, item.replay_h, item.height, item.width});
      }
    }
  }
  d.fonts = listing.fonts;
  d.ok = true;
  return d;
}

}  // namespace render::testing

// The engine's private state: the open document, the loaded fonts with their glyph caches, and the
// renderer's registers, stack and current font.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "viewer/engine/device_context.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/glyph_font.h"
#include "viewer/engine/pk_font.h"
#include "viewer/engine/postscript.h"
#include "viewer/engine/records.h"
#include "viewer/engine/virtual_font.h"

namespace engine {

struct Registers {
  int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
  int32_t hh = 0, vv = 0;  // with exact positions: the pixel position from the page's origin
};

// One font as the renderer uses it: the record's fields and, for a PK font, its glyph cache. Shared so
// that the current font survives a reload of the document until the next page selects a font.
struct LoadedFont {
  dvi::TexFont rec;            // pkdata stays empty: the bytes are kept by `pk` only
  std::shared_ptr<PkFont> pk;  // one per PK file and resolution, shared by its definitions
  // The other kinds: glyphs of a Type 1 font (or none, for a font left out), or a virtual font's
  // packets with its local fonts (their rec.fontn the VF's own numbers, the first the default).
  std::shared_ptr<GlyphFont> glyphs;
  std::shared_ptr<const VfFile> vf;
  std::vector<std::shared_ptr<LoadedFont>> vf_fonts;
};

// A PK file read for the document, with the checksum that each definition naming it is compared with.
// Its key: the path, the resolution its glyphs are drawn at, and the factor they are reduced by from the
// file's own (1, or the multiple that stood in for a resolution that could not be had).
using PkFileKey = std::tuple<std::string, int, int>;
struct PkFile {
  std::shared_ptr<PkFont> font;
  uint32_t checksum = 0;
};

// The renderer's registers, stack and current font: all that painting a page changes. The current font
// carries over from one page to the next.
struct PaintState {
  std::vector<Registers> dvistack;
  Registers reg;
  int32_t sp = 0;
  int32_t curfontn = 0;
  std::shared_ptr<LoadedFont> font;  // the current font copy
  double chinesepoints = 0;          // the Chinese characters' size in points at the font's design size
  int32_t chineseadvance = 0;
  int16_t chinesesize = 0;
  LogFont fontlogfont;
  LogFont chineselogfont;
  bool chinese = false;
  int32_t mwidth = 0;
  int32_t mpixels = 0;  // with exact positions: the hidden M's width in pixels
  int32_t movement = 0;
  int32_t fontspace =
      0;  // with exact positions: the current font's kern threshold, 0 until a page selects one
  bool printing = false;
  // Colour specials: the colour stack and the paper's colour carry over from page to page, as in dvips.
  std::vector<Rgb> colours;
  std::optional<Rgb> paper;
  // Of the page being painted: its links, a link begun and not yet ended, what was left undrawn.
  std::vector<PageLink> links;
  bool html_open = false;
  int html_x = 0, html_y = 0;
  PageLink html_link;
  bool pdf_start = false, pdf_corner = false;
  int pdf_x0 = 0, pdf_y0 = 0, pdf_x1 = 0, pdf_y1 = 0;
  UndrawnList undrawn;
  int saved = 0;      // rotations begun and not ended on the device context
  PlacedText placed;  // TikZ's and pstricks' text placed as their PostScript places it
  // While a page's PostScript is gathered for Ghostscript (a pass that draws nothing): the program the
  // specials go into.
  std::string* ps_program = nullptr;
};

struct Engine::State {
  std::FILE* dvistream = nullptr;
  std::vector<uint8_t> pagebuf;
  std::vector<std::shared_ptr<LoadedFont>> loaded;  // parallel to `fontarray`
  // The PK files of the document by path and resolution: a document may define one font many times
  // (under other numbers, or again in every page), and each file is read and decoded once for all of
  // them. Emptied by every load, so a file made anew since is read again.
  std::map<PkFileKey, PkFile> pkfiles;
  PaintState paint;  // of Paint
  // The characters the document's pages asked for that their fonts do not have, by font name: said
  // once per font after the pages are drawn.
  std::mutex undrawn_lock;
  std::map<std::string, std::set<int>> undrawn;

  ~State() {
    if (dvistream) std::fclose(dvistream);
  }
};

}  // namespace engine

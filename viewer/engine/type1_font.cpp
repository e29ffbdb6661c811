#include "viewer/engine/type1_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "viewer/engine/drift.h"

namespace engine {
namespace {

// FreeType's library: one for the process, its faces used one thread at a time (fonts are rendered
// while the document loads, or under DecodeAll before pages are drawn on several threads).
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

std::mutex& FaceLock() {
  static std::mutex lock;
  return lock;
}

// A grey pixel counts black from half its coverage on, as a printer's threshold would take it.
constexpr int kInkThreshold = 128;

}  // namespace

struct Type1Font::Face {
  FT_Face face = nullptr;
  std::array<FT_UInt, 256> index{};  // glyph index by code, 0 for none
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

Type1Font::Type1Font(Type1Setup setup) : setup_(std::move(setup)) {}
Type1Font::~Type1Font() = default;

std::unique_ptr<Type1Font> Type1Font::Open(Type1Setup setup, std::string& why) {
  const std::lock_guard<std::mutex> hold(FaceLock());
  FT_Library lib = Library();
  if (!lib) {
    why = "FreeType does not start";
    return nullptr;
  }
  std::unique_ptr<Type1Font> font(new Type1Font(std::move(setup)));
  auto face = std::make_unique<Face>();
  if (FT_New_Face(lib, font->setup_.font_file.c_str(), 0, &face->face) != 0) {
    face->face = nullptr;
    why = "FreeType cannot read " + font->setup_.font_file;
    return nullptr;
  }
  FT_Face f = face->face;
  if (!font->setup_.encoding.empty()) {
    for (int c = 0; c < 256; ++c) {
      const std::string& name = font->setup_.encoding[static_cast<size_t>(c)];
      if (name.empty() || name == ".notdef") continue;
      face->index[static_cast<size_t>(c)] = FT_Get_Name_Index(f, name.c_str());
    }
  } else {
    // The font's own encoding: FreeType gives a Type 1 font's built-in vector as its Adobe charmap.
    FT_CharMap own = nullptr;
    for (int i = 0; i < f->num_charmaps; ++i) {
      if (f->charmaps[i]->platform_id == 7) own = f->charmaps[i];
    }
    if (own && FT_Set_Charmap(f, own) == 0) {
      for (FT_ULong c = 0; c < 256; ++c) face->index[c] = FT_Get_Char_Index(f, c);
    }
  }
  const double ppem = font->setup_.pixels_per_em;
  if (!(ppem > 0 && ppem < 1 << 14) ||
      FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72) != 0) {
    why = "no size for " + font->setup_.font_file;
    return nullptr;
  }
  // The map's ExtendFont and SlantFont, as the PostScript font matrix [extend 0 slant 1 0 0].
  FT_Matrix m;
  m.xx = static_cast<FT_Fixed>(std::lround(font->setup_.extend * 65536));
  m.xy = static_cast<FT_Fixed>(std::lround(font->setup_.slant * 65536));
  m.yx = 0;
  m.yy = 0x10000;
  FT_Set_Transform(f, &m, nullptr);
  font->face_ = std::move(face);
  return font;
}

PkGlyph Type1Font::Render(int code) const {
  PkGlyph g;
  g.tfm = *setup_.widths[static_cast<size_t>(code)];
  g.dx = static_cast<int32_t>(std::lround(Drift::ScaledWidth(g.tfm, setup_.atsize) * setup_.pixels_per_unit));
  const FT_UInt index = face_->index[static_cast<size_t>(code)];
  if (index == 0) return g;
  FT_Face f = face_->face;
  // Unhinted outlines: the glyph's shape at its true size, as the PostScript drivers draw it.
  if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return g;
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
  const FT_Bitmap& b = f->glyph->bitmap;
  const int w = static_cast<int>(b.width), h = static_cast<int>(b.rows);
  if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxGlyphPixels || b.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
  g.hoff = -f->glyph->bitmap_left;
  g.voff = f->glyph->bitmap_top;
  g.bitmap.width = w;
  g.bitmap.height = h;
  g.bitmap.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  bool ink = false;
  for (int r = 0; r < h; ++r) {
    const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
    for (int c = 0; c < w; ++c) {
      if (row[c] >= kInkThreshold) {
        g.bitmap.pixels[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)] = 1;
        ink = true;
      }
    }
  }
  if (!ink) {
    g.bitmap = GlyphBitmap{};
    return g;
  }
  MakeSpans(g.bitmap);
  return g;
}

const PkGlyph* Type1Font::Glyph(int code) {
  if (code < 0 || code > 255 || !setup_.widths[static_cast<size_t>(code)]) return nullptr;
  const auto c = static_cast<size_t>(code);
  if (!made_[c]) {
    const std::lock_guard<std::mutex> hold(FaceLock());
    glyphs_[c] = Render(code);
    made_[c] = true;
  }
  return &glyphs_[c];
}

void Type1Font::DecodeAll() {
  for (int c = 0; c < 256; ++c) Glyph(c);
}

}  // namespace engine

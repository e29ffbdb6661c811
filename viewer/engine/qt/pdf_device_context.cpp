/*
 * Translates the engine's drawing calls into PDF operators and assembles the document around them.
 * BeginPage hands out a device context that gathers one page's operators in a string, and EndPage
 * writes that string and the page object to the file. Glyph rasters are pooled across pages as
 * characters of Type 3 fonts, which stay in memory until Finish writes them with the shared
 * resources, the page tree and the catalog. Pages are drawn one at a time, and Finish comes last,
 * once.
 */
#include "viewer/engine/qt/pdf_device_context.h"

#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cstring>

#include "viewer/engine/qt/gdi_line.h"
#include "viewer/engine/qt/qt_device_context.h"

namespace engine::qt {
namespace {

std::string Int(int v) { return std::to_string(v); }

// A PDF text string: UTF-16 big-endian with its byte-order mark, written in hexadecimal.
std::string TextString(const std::string& utf8) {
  // QString holds UTF-16, so each QChar is one code unit of four hex digits and a character beyond
  // U+FFFF comes out as its surrogate pair. "A" gives <FEFF0041>.
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  std::string out = "<FEFF";
  char buf[8];
  for (QChar c : s) {
    std::snprintf(buf, sizeof buf, "%04X", c.unicode());
    out += buf;
  }
  return out + ">";
}

// The procedure of one Type 3 character: the raster as an image mask of one bit a pixel, rows top to
// bottom, in a glyph space of the page's own pixels, y down from the raster's top-left corner. A mask
// at whole pixels is rasterized sample for sample; filled shapes would take in their edges' pixels.
std::string GlyphProcedure(const GlyphBitmap& g) {
  // The advance of 0 agrees with the font's /Widths; every character is placed by its own text
  // matrix, so none has to move the next one.
  std::string p = "0 0 0 0 " + Int(g.width) + " " + Int(g.height) + " d1\n";
  // The image's unit square onto the raster: its first row, at the square's top (y = 1), to the top
  // row here, where y is 0 since this space runs down.
  p += Int(g.width) + " 0 0 " + Int(-g.height) + " 0 " + Int(g.height) + " cm\nBI /W " + Int(g.width) +
       " /H " + Int(g.height) + " /IM true /BPC 1 /D [1 0] ID\n";
  // Each row starts on a byte boundary, the leftmost pixel in the highest bit. A raster 10 wide
  // takes (10 + 7) / 8 = 2 bytes a row, and column 9 sets 0x80 >> 1 = 0x40 in the second byte. The
  // /D [1 0] above makes the set bits the painted ones.
  const size_t row_bytes = (static_cast<size_t>(g.width) + 7) / 8;
  std::string bits(row_bytes * static_cast<size_t>(g.height), '\0');
  for (int r = 0; r < g.height; ++r) {
    for (int c = 0; c < g.width; ++c) {
      if (g.pixels[static_cast<size_t>(r) * g.width + c] != 0)
        bits[static_cast<size_t>(r) * row_bytes + c / 8] |= static_cast<char>(0x80 >> (c % 8));
    }
  }
  return p + bits + "\nEI\n";
}

}  // namespace

// One page's content: text objects for the glyphs, filled rectangles and outlines for the rest.
class PdfDocument::Page : public DeviceContext {
 public:
  explicit Page(PdfDocument& doc) : doc_(doc) {}

  std::string content;

  void SetPixel(int x, int y) override { Fill(x, y, 1, 1); }

  void DrawBitmap(int x, int y, const GlyphBitmap& g) override {
    // GlyphFor and GlyphProcedure read width x height pixels without checking again, so a raster
    // with too few is dropped here.
    if (g.width <= 0 || g.height <= 0 ||
        g.pixels.size() < static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) {
      return;
    }
    const Glyph glyph = doc_.GlyphFor(g);
    // Consecutive glyphs share one text object, and the font is named again only when it changes.
    if (!in_text_) {
      content += "BT\n";
      in_text_ = true;
      font_ = -1;
    }
    if (font_ != glyph.font) {
      font_ = glyph.font;
      content += "/G" + Int(glyph.font) + " 1 Tf\n";
    }
    char code[8];
    // Two hex digits are enough because a font is closed at 256 characters; code 10 is written
    // <0A>.
    std::snprintf(code, sizeof code, "<%02X>", glyph.code);
    // Text space is the page's pixel space moved to the raster's top-left corner.
    content += "1 0 0 1 " + Int(x) + " " + Int(y) + " Tm " + code + " Tj\n";
  }

  void SelectPen(Rgb color) override { pen_ = color; }
  void MoveTo(int x, int y) override {
    cx_ = x;
    cy_ = y;
  }
  void LineTo(int x, int y) override {
    // The end point becomes the current point but is not painted, so joined segments do not paint
    // the joint twice: (0,0) to (3,0) fills x 0 to 2, and the next line starts with pixel 3.
    const int fx = cx_, fy = cy_;
    cx_ = x;
    cy_ = y;
    GdiLine(fx, fy, x, y, [this](int px, int py, int w, int h) { Fill(px, py, w, h, pen_); });
  }

  void Rectangle(int left, int top, int right, int bottom) override {
    // GDI orders the corners and leaves out the right column and the bottom row; the pen draws the
    // edge inside them.
    const int l = std::min(left, right), r = std::max(left, right);
    const int t = std::min(top, bottom), b = std::max(top, bottom);
    if (r <= l || b <= t) return;
    Fill(l, t, r - l, b - t);
    // The edges lie inside the filled area: corners (10,20) and (14,23) fill 4 x 3 pixels, with
    // the right edge at x = 13 and the bottom one at y = 22.
    if (pen_ != Rgb{}) {
      Fill(l, t, r - l, 1, pen_);
      Fill(l, b - 1, r - l, 1, pen_);
      Fill(l, t, 1, b - t, pen_);
      Fill(r - 1, t, 1, b - t, pen_);
    }
  }

  void SelectFont(const LogFont& font) override {
    if (font_of_ != nullptr && font == logfont_) return;
    logfont_ = font;
    // The pointer stays valid as ResolveFont's list grows, since each entry is held by its own
    // unique_ptr. That list belongs to the calling thread, so a page is to be drawn on one thread.
    font_of_ = &ResolveFont(font);
  }

  TextMetrics GetTextMetrics() override {
    if (font_of_ == nullptr) SelectFont(LogFont{});
    return font_of_->metrics;
  }

  void TextOut(int x, int y, std::string_view bytes) override {
    if (bytes.empty()) return;
    if (font_of_ == nullptr) SelectFont(LogFont{});
    const ResolvedFont& rf = *font_of_;
    const QString s = TextFor(bytes);
    QPainterPath path;
    if (bytes.size() == 1) {
      // As the Qt device context draws it: the code straight from the face's character map.
      const QList<quint32> glyphs = rf.raw.glyphIndexesForString(s);
      // Glyph 0 means that the face has no glyph for the code; Qt's text layout then draws it
      // instead.
      if (!glyphs.isEmpty() && glyphs[0] != 0) {
        path = rf.raw.pathForGlyph(glyphs[0]).translated(x, y);
      } else {
        path.addText(QPointF(x, y), rf.font, s);
      }
    } else {
      // Laid out at the origin so that only the glyphs are stretched, not the position: with
      // xscale 1.5 and x = 100, a point at 10 lands on 115.
      path.addText(QPointF(0, 0), rf.font, s);
      path = QTransform().translate(x, y).scale(rf.xscale, 1.0).map(path);
    }
    Outline(path);
  }

  void Close() { EndText(); }

 private:
  // Paths may not be built inside a text object, so Fill and Outline call this before they write
  // anything; Close does so for a page that ends in text.
  void EndText() {
    if (in_text_) content += "ET\n";
    in_text_ = false;
  }

  // fill_ mirrors the colour last written to this page's content. It starts afresh with each Page,
  // as a PDF page starts with a fresh graphics state.
  void Colour(Rgb c) {
    if (c == fill_) return;
    fill_ = c;
    content += PdfNumber(c.r / 255.0) + " " + PdfNumber(c.g / 255.0) + " " + PdfNumber(c.b / 255.0) + " rg\n";
  }

  void Fill(int x, int y, int w, int h, Rgb colour = Rgb{}) {
    EndText();
    Colour(colour);
    content += Int(x) + " " + Int(y) + " " + Int(w) + " " + Int(h) + " re f\n";
  }

  void Outline(const QPainterPath& path) {
    if (path.isEmpty()) return;
    EndText();
    Colour(Rgb{});
    bool open = false;
    for (int k = 0; k < path.elementCount(); ++k) {
      const QPainterPath::Element e = path.elementAt(k);
      switch (e.type) {
        case QPainterPath::MoveToElement:
          // A new contour closes the one before it; the last is closed by the h written with the
          // fill operator.
          if (open) content += "h\n";
          content += PdfNumber(e.x) + " " + PdfNumber(e.y) + " m\n";
          open = true;
          break;
        case QPainterPath::LineToElement:
          content += PdfNumber(e.x) + " " + PdfNumber(e.y) + " l\n";
          break;
        case QPainterPath::CurveToElement: {
          // Qt stores a cubic curve as three elements: this one with the first control point, then
          // two data elements with the second control point and the end. The loop skips those two
          // afterwards.
          const QPainterPath::Element c2 = path.elementAt(k + 1), end = path.elementAt(k + 2);
          content += PdfNumber(e.x) + " " + PdfNumber(e.y) + " " + PdfNumber(c2.x) + " " + PdfNumber(c2.y) +
                     " " + PdfNumber(end.x) + " " + PdfNumber(end.y) + " c\n";
          k += 2;
          break;
        }
        case QPainterPath::CurveToDataElement:
          break;
      }
    }
    // The path's own fill rule is kept, because it decides whether inner contours come out as
    // holes.
    content += path.fillRule() == Qt::WindingFill ? "h f\n" : "h f*\n";
  }

  PdfDocument& doc_;
  bool in_text_ = false;
  int font_ = -1;
  Rgb pen_;
  Rgb fill_;
  int cx_ = 0, cy_ = 0;
  LogFont logfont_;
  const ResolvedFont* font_of_ = nullptr;
};

PdfDocument::PdfDocument(std::FILE* file, double dpi, double paper_width, double paper_height,
                         const std::string& title)
    : writer_(file), dpi_(dpi), width_pt_(paper_width * 72), height_pt_(paper_height * 72), title_(title) {
  // Reserved now because every page names its parent and its resources, while both objects can be
  // written only in Finish.
  pages_object_ = writer_.Reserve();
  resources_object_ = writer_.Reserve();
}

PdfDocument::~PdfDocument() = default;

DeviceContext& PdfDocument::BeginPage() {
  // An earlier page must have been ended first; one still open would be replaced without being
  // written.
  page_ = std::make_unique<Page>(*this);
  // Device pixels, y down from the paper's top-left corner.
  const double s = 72.0 / dpi_;
  // At 600 dpi on paper 11 inches high this is 0.12 0 0 -0.12 0 792 cm: pixel row 0 is at the top,
  // 792 points up, and row 6600 at the bottom.
  page_->content = PdfNumber(s) + " 0 0 " + PdfNumber(-s) + " 0 " + PdfNumber(height_pt_) + " cm\n";
  return *page_;
}

void PdfDocument::EndPage() {
  if (!page_) return;
  page_->Close();
  const int contents = writer_.Reserve();
  writer_.Stream(contents, "", page_->content);
  const int page = writer_.Reserve();
  writer_.Object(page, "<< /Type /Page /Parent " + Int(pages_object_) + " 0 R /MediaBox [0 0 " +
                           PdfNumber(width_pt_) + " " + PdfNumber(height_pt_) + "] /Resources " +
                           Int(resources_object_) + " 0 R /Contents " + Int(contents) + " 0 R >>");
  pages_.push_back(page);
  page_.reset();
}

// Looks the raster up by address first, which spares building the long key, and then by content,
// so equal rasters at different addresses share one character. The size is part of the key because
// 2 x 6 and 3 x 4 rasters have equally many bytes.
PdfDocument::Glyph PdfDocument::GlyphFor(const GlyphBitmap& g) {
  const size_t n = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
  std::string key = Int(g.width) + "x" + Int(g.height) + ":";
  // The raster seen at this address before, if its size and pixels are still the ones kept.
  const auto same = [&](const std::string& kept) {
    return kept.size() == key.size() + n && kept.compare(0, key.size(), key) == 0 &&
           std::memcmp(kept.data() + key.size(), g.pixels.data(), n) == 0;
  };
  if (auto seen = by_address_.find(&g); seen != by_address_.end() && same(seen->second->first)) {
    return seen->second->second;
  }
  // Must come after the address lookup, whose comparison takes key to be the size prefix alone.
  key.append(reinterpret_cast<const char*>(g.pixels.data()), n);
  auto it = by_content_.find(key);
  if (it == by_content_.end()) {
    // Codes are one byte, so the 257th distinct raster opens a second font; the 300th gets font 1,
    // code 299 - 256 = 43.
    if (fonts_.empty() || fonts_.back().procs.size() == 256) {
      fonts_.push_back(Type3Font{});
      fonts_.back().object = writer_.Reserve();
    }
    Type3Font& f = fonts_.back();
    const Glyph glyph = {static_cast<int>(fonts_.size() - 1), static_cast<int>(f.procs.size())};
    f.procs.push_back(GlyphProcedure(g));
    f.width = std::max(f.width, g.width);
    f.height = std::max(f.height, g.height);
    ++glyph_count_;
    it = by_content_.emplace(std::move(key), glyph).first;
  }
  by_address_[&g] = &*it;
  return it->second;
}

bool PdfDocument::Finish() {
  if (page_) EndPage();
  std::string font_list;
  for (size_t k = 0; k < fonts_.size(); ++k) {
    Type3Font& f = fonts_[k];
    std::string procs, differences, widths;
    // A font is created only together with its first character, so procs is not empty and
    // /LastChar below is at least 0.
    for (size_t c = 0; c < f.procs.size(); ++c) {
      const int proc = writer_.Reserve();
      writer_.Stream(proc, "", f.procs[c]);
      procs += "/g" + std::to_string(c) + " " + Int(proc) + " 0 R ";
      differences += "/g" + std::to_string(c) + " ";
      widths += "0 ";
    }
    // With the identity /FontMatrix and font size 1 set on the page, a glyph unit is one device
    // pixel.
    writer_.Object(f.object, "<< /Type /Font /Subtype /Type3 /Name /G" + std::to_string(k) +
                                 " /FontBBox [0 0 " + Int(f.width) + " " + Int(f.height) +
                                 "] /FontMatrix [1 0 0 1 0 0] /CharProcs << " + procs +
                                 ">> /Encoding << /Type /Encoding /Differences [0 " + differences +
                                 "] >> /FirstChar 0 /LastChar " + std::to_string(f.procs.size() - 1) +
                                 " /Widths [" + widths + "] /Resources << >> >>");
    font_list += "/G" + std::to_string(k) + " " + Int(f.object) + " 0 R ";
  }
  // All pages refer to this one dictionary, so a page can use a font that is written long after
  // it.
  writer_.Object(resources_object_, "<< /ProcSet [/PDF /Text] /Font << " + font_list + ">> >>");
  std::string kids;
  for (int p : pages_) kids += Int(p) + " 0 R ";
  writer_.Object(pages_object_, "<< /Type /Pages /Kids [" + kids + "] /Count " + Int(pages()) + " >>");
  const int catalog = writer_.Reserve();
  writer_.Object(catalog, "<< /Type /Catalog /Pages " + Int(pages_object_) + " 0 R >>");
  const int info = writer_.Reserve();
  writer_.Object(info, "<< /Title " + TextString(title_) + " /Producer (Lumora) >>");
  return writer_.Finish(catalog, info);
}

}  // namespace engine::qt

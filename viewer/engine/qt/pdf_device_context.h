// The printed document as a PDF of our own, drawn through the engine's device context: each PK glyph
// once as a character of a Type 3 font (black runs as filled rectangles, no image) and then set with
// text operators wherever it stands, rules and pixels as filled rectangles, Chinese and TrueType-drawn
// characters as the outlines Qt's face gives them, the page the paper of the settings. Coordinates are
// device pixels at the printer's resolution, as for every device context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "viewer/engine/device_context.h"
#include "viewer/engine/qt/pdf_writer.h"

namespace engine::qt {

struct ResolvedFont;

class PdfDocument {
 public:
  // Pages of `paper_width` x `paper_height` inches drawn at `dpi`; `title` goes into the document's
  // information. The file stays the caller's.
  PdfDocument(std::FILE* file, double dpi, double paper_width, double paper_height, const std::string& title);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // The device context of a new page, valid until EndPage.
  DeviceContext& BeginPage();
  void EndPage();
  // The fonts, the page tree and the cross-reference table. Gives false when any write failed.
  bool Finish();

  // Whether a write to the file has failed so far.
  bool failed() const { return writer_.failed(); }
  int pages() const { return static_cast<int>(pages_.size()); }
  int glyphs() const { return glyph_count_; }  // the Type 3 characters made

 private:
  class Page;
  struct Glyph {
    int font = 0;
    int code = 0;
  };
  struct Type3Font {
    int object = 0;
    std::vector<std::string> procs;  // the glyph procedures, by code
    int width = 0, height = 0;       // the largest glyph's box
  };
  // The Type 3 character of a glyph raster, made the first time it is drawn.
  Glyph GlyphFor(const GlyphBitmap& g);

  PdfWriter writer_;
  double dpi_;
  double width_pt_, height_pt_;
  std::string title_;
  int pages_object_ = 0;
  int resources_object_ = 0;
  std::vector<int> pages_;
  std::unique_ptr<Page> page_;
  std::vector<Type3Font> fonts_;
  // By the raster's size and pixels ("WxH:" and the bytes); and by its address, the entry it had there
  // (the elements stay where they are as the map grows), checked against the raster before it is taken.
  std::unordered_map<std::string, Glyph> by_content_;
  std::unordered_map<const GlyphBitmap*, const std::pair<const std::string, Glyph>*> by_address_;
  int glyph_count_ = 0;
};

}  // namespace engine::qt

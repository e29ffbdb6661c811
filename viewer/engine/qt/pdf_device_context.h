// The printed document as a PDF of our own, drawn through the engine's device context: each glyph
// raster once as a character of a Type 3 font (an image mask at whole pixels, no image of its own) and
// then set with text operators wherever it stands, rules and pixels as filled rectangles, the page the
// paper of the settings. Chinese and TrueType-drawn characters are rasterized once per face, size and
// character as the Qt device context draws them on a page image, and set like the glyphs. Coordinates
// are device pixels at the printer's resolution, as for every device context.
//
// Colour is the fill colour of the content (the Type 3 characters are image masks, which take it).
// Turned and scaled drawing is a q ... cm ... Q around what follows. Figures and a page's PostScript
// are the pictures the screen draws (figures.h), made at this resolution while the page is drawn, each
// written once as an image XObject (its alpha, or what is not the paper, as a soft mask) and drawn at
// its place; a plain JPEG figure is the file itself, which the reader decodes and scales.
//
// The page streams are compressed on threads of their own while the next pages are drawn, and written
// in the order of the pages. The glyph rasters drawn must stay where they are, unchanged, until Finish
// (the engine's fonts keep theirs for the document's life).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "viewer/engine/device_context.h"
#include "viewer/engine/qt/pdf_writer.h"

class QImage;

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

  // Whether a write to the file has failed so far (pages still being compressed are not written yet).
  bool failed() const { return writer_.failed(); }
  int pages() const { return static_cast<int>(pages_.size()); }
  int glyphs() const { return glyph_count_; }                      // the Type 3 characters made
  int images() const { return static_cast<int>(images_.size()); }  // the image XObjects written

  // A glyph as the content streams set it: its font, its code there, its advance in pixels (the
  // distance to the next glyph where it was first followed on its line; -1 until then), and its rise:
  // its reference point lies that many pixels below its raster's top, on the baseline of the glyph it
  // first followed closely (0 when it followed none), so that a line's glyphs share one text position.
  struct Glyph {
    int font = 0;
    uint8_t code = 0;
    int width = -1;
    int rise = 0;
    bool placed = false;  // the rise is fixed
    int raster_width = 0, raster_height = 0;
  };
  // A character of a TrueType face as a raster, with its top-left corner's offset from the reference
  // point; `bitmap` empty when the character has no ink. `outline` when it is too large to rasterize.
  struct TextGlyph {
    GlyphBitmap bitmap;
    int dx = 0, dy = 0;
    bool outline = false;
  };
  using TextGlyphs = std::unordered_map<uint32_t, TextGlyph>;

 private:
  class Page;
  struct Type3Font {
    int object = 0;
    std::vector<const Glyph*> glyphs;  // by order of making
    std::vector<std::string> masks;    // each glyph's rows of one bit a pixel
    std::vector<int> widths, heights;  // each glyph's raster size
    int next_code = 0;
  };
  // A page whose content waits for its compression and its turn to be written.
  struct PendingPage {
    int contents = 0, page = 0;
    std::string data, packed;
    bool flate = false, done = false;
  };

  // The Type 3 character of a glyph raster, made the first time it is drawn.
  Glyph& GlyphFor(const GlyphBitmap& g);
  // The rasters of the characters of one LogFont, kept by the font's description.
  TextGlyphs& TextGlyphsFor(const LogFont& lf);
  // A picture written as an image XObject: its resource name (empty when nothing in it is drawn), its
  // place on the page (a page's PostScript) and size; `made` false when it could not be had, for `why`.
  struct Placed {
    bool made = false;
    std::string name, why;
    int left = 0, top = 0, width = 0, height = 0;
  };
  // A figure's and a page's PostScript's picture, made and written the first time it is drawn.
  const Placed* FigureImage(const FigureDraw& figure, std::string& why);
  const Placed* PostScriptImage(const PostScriptDraw& page, std::string& why);
  const Placed* ImageFor(const std::string& key, const std::function<QImage(std::string&)>& make,
                         const Rgb* paper, std::string& why);
  // Writes the image, its alpha as a soft mask, or with `paper` the pixels of that colour masked out;
  // gives the resource name, empty when every pixel is masked out.
  std::string WriteImage(const QImage& image, const Rgb* paper);
  void Compress();
  // Writes the pages at the front whose compression is done; with `all`, waits for every one.
  void WriteReady(bool all);

  PdfWriter writer_;
  double dpi_;
  double width_pt_, height_pt_;
  std::string title_;
  int pages_object_ = 0;
  int resources_object_ = 0;
  std::vector<int> pages_;
  std::unique_ptr<Page> page_;
  std::vector<Type3Font> fonts_;
  // By the raster's size and pixels ("WxH:" and the bytes); and by its address, with the size and the
  // place of its pixels to know it again.
  std::unordered_map<std::string, Glyph> by_content_;
  struct Seen {
    const GlyphBitmap* bitmap = nullptr;
    const uint8_t* pixels = nullptr;
    size_t size = 0;
    int width = 0, height = 0;
    Glyph* glyph = nullptr;
  };
  std::unordered_map<const GlyphBitmap*, Seen> by_address_;
  static constexpr size_t kRecent = 1024;
  std::vector<Seen> recent_;  // a small cache before by_address_, by the address's bits
  std::unordered_map<std::string, TextGlyphs> text_;
  int glyph_count_ = 0;
  // The pictures by their key (a figure's file, version and size; a page program's hash), and the
  // image XObjects' names and objects, for the resources.
  std::unordered_map<std::string, Placed> pictures_;
  std::vector<std::pair<std::string, int>> images_;

  // The compressing threads and the pages in flight, in page order.
  std::mutex lock_;
  std::condition_variable work_, done_;
  std::deque<std::unique_ptr<PendingPage>> pending_;
  std::deque<PendingPage*> to_compress_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace engine::qt

// The small drawing interface the engine paints through. The engine's logic knows nothing else of the
// platform: a Qt backend draws on a widget, a printer or an image, and the tests record the calls.
// Coordinates are device pixels with the origin at the paper's top-left corner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A font description in the manner of a Windows LOGFONT. `facename` holds bytes as written in the
// settings or the DVI file (Big5 for Chinese faces).
struct LogFont {
  int height = 0;  // >0: character cell height in pixels; 0: the platform's default size
  int width = 0;   // 0: natural; else a full-width character is 2 * width pixels wide
  int escapement = 0;
  int orientation = 0;
  int weight = 400;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeout = 0;
  uint8_t charset = 1;
  uint8_t outprecision = 0;  // 4: TrueType only
  uint8_t clipprecision = 0;
  uint8_t quality = 0;
  uint8_t pitchandfamily = 0;
  std::string facename;

  bool operator==(const LogFont&) const = default;
};

struct TextMetrics {
  int height = 0;  // cell height: ascent + descent
  int ascent = 0;
  int descent = 0;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Black pixels [left, right) of one row of a glyph raster.
struct GlyphSpan {
  int row = 0;
  int left = 0;
  int right = 0;
};

// A glyph raster: one byte per pixel (1 black, 0 untouched), rows top to bottom. `spans` holds the same
// black pixels as runs along the rows, top to bottom, for devices that fill spans (the PK decoder makes
// them, MakeSpans in pk_font.h); left empty, the pixels are read.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::vector<GlyphSpan> spans{};
};

// A figure of a PSfile= special, placed: the file's path (relative names taken from the document's
// folder), its bounding box in big points, and the device rectangle it fills.
struct FigureDraw {
  std::string path;
  double llx = 0, lly = 0, urx = 0, ury = 0;
  int left = 0, top = 0, width = 0, height = 0;
  bool clip = false;
};

// The PostScript of a page's specials as one program for Ghostscript: it paints the page's paper and
// its PostScript graphics over [0, width) x [0, height) device pixels at `dpi`, to be drawn before the
// page's characters and rules.
struct PostScriptDraw {
  std::string program;
  int width = 0, height = 0;
  double dpi = 0;
  Rgb paper{255, 255, 255};  // the colour the program paints the paper in, already on the device
};

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;

  virtual void SetPixel(int x, int y) = 0;  // one black pixel
  virtual void DrawBitmap(int x, int y,
                          const GlyphBitmap& g) = 0;  // top-left at (x, y); same pixels as SetPixel
  virtual void SelectPen(Rgb color) = 0;              // solid, width 1
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;
  // A rectangle filled with the solid black brush, edges drawn with the current pen as Windows does.
  virtual void Rectangle(int left, int top, int right, int bottom) = 0;
  virtual void SelectFont(const LogFont& font) = 0;
  // Text with the selected font, baseline-left at (x, y), transparent background. One byte is a
  // character code of a TrueType version of a TeX font; two bytes are a Big5 character.
  virtual void TextOut(int x, int y, std::string_view bytes) = 0;
  virtual TextMetrics GetTextMetrics() = 0;  // of the selected font
  virtual void SetBackgroundTransparent() {}
  virtual void SetTextAlignBaseline() {}
  // Colour specials. The ink of the characters, text and rules that follow (black until set); the
  // paper's colour, filled over [0, width) x [0, height) before the page is drawn. A device without
  // colour gives false.
  virtual bool SetInk(Rgb /*colour*/) { return false; }
  virtual bool FillPaper(Rgb /*colour*/, int /*width*/, int /*height*/) { return false; }
  // graphicx's rotated and scaled boxes: what is drawn next is turned by `degrees` counterclockwise and
  // scaled by sx, sy about (x, y); SaveState and RestoreState bracket it as PostScript's gsave and
  // grestore. A device that cannot turn its drawing gives false.
  virtual bool TransformAbout(int /*x*/, int /*y*/, double /*degrees*/, double /*sx*/, double /*sy*/) {
    return false;
  }
  // pgf's text in a TikZ picture: what is drawn next is mapped (x, y) -> (m11 x + m21 y + dx,
  // m12 x + m22 y + dy) in device pixels before the transformation so far.
  virtual bool TransformBy(double /*m11*/, double /*m12*/, double /*m21*/, double /*m22*/, double /*dx*/,
                           double /*dy*/) {
    return false;
  }
  virtual void SaveState() {}
  virtual void RestoreState() {}
  // Draws a figure; false with the reason in `why` when it is not drawn.
  virtual bool DrawFigure(const FigureDraw& /*figure*/, std::string& why) {
    why = "figures are not drawn on this device";
    return false;
  }
  // Draws a page's PostScript; false with the reason in `why` when it is not drawn.
  virtual bool DrawPostScript(const PostScriptDraw& /*page*/, std::string& why) {
    why = "PostScript is not drawn on this device";
    return false;
  }
};

// What lumora-render --trace prints: one call per drawing action, in drawing order, with the pixel
// position handed to the device context and the DVI registers at that moment.
class PaintTrace {
 public:
  virtual ~PaintTrace() = default;
  virtual void Page(int number) = 0;  // 1-based
  virtual void Char(int32_t fontn, int code, int x, int y, int32_t h, int32_t v) = 0;
  virtual void Text(std::string_view bytes, int x, int y, int32_t h, int32_t v) = 0;
  virtual void Rule(int x, int y, int wpx, int hpx, int32_t h, int32_t v) = 0;
  // A special that makes no Chinese character, with its bytes as the file holds them.
  virtual void Special(std::string_view /*bytes*/, int /*x*/, int /*y*/, int32_t /*h*/, int32_t /*v*/) {}
};

// The replacement prompt of the PK loader: shown with `prompt` (errorst) and the path tried last.
// Gives false for Cancel; on OK `path` holds the user's answer.
class PkPrompt {
 public:
  virtual ~PkPrompt() = default;
  virtual bool AskReplacement(const std::string& caption, const std::string& prompt, std::string& path) = 0;
};

}  // namespace engine

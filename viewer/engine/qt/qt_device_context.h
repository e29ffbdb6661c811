// The engine's device context over a QPainter: the same code draws on the view widget, on a QPrinter
// and on a QImage. Coordinates are device pixels of the painter's device.
#pragma once

#include <QFont>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "viewer/engine/device_context.h"

class QPainter;

namespace engine::qt {

// A face as Qt draws it for one LogFont, with the metrics GetTextMetrics reports.
struct ResolvedFont {
  QFont font;
  QRawFont raw;         // the same face for single codes drawn by glyph index
  double xscale = 1.0;  // horizontal stretch that makes a full-width character 2 * width pixels wide
  TextMetrics metrics;
};

// Builds the QFont for a LogFont: the face through fontconfig's matching (Big5 names converted), the
// cell height in pixels, weight and italic. Results are remembered per LogFont, on each thread apart.
const ResolvedFont& ResolveFont(const LogFont& lf);

// The text a TextOut of these bytes draws: one byte is a code of a TrueType version of a TeX font (the
// installed faces carry those codes at the same Unicode values, U+0000 to U+00FF); two bytes are one Big5
// character (U+FFFD when it does not convert).
QString TextFor(std::string_view bytes);

class QtDeviceContext : public DeviceContext {
 public:
  // The painter must stay active while the context is used.
  explicit QtDeviceContext(QPainter& painter);
  ~QtDeviceContext() override;

  void SetPixel(int x, int y) override;
  void DrawBitmap(int x, int y, const GlyphBitmap& g) override;
  void SelectPen(Rgb color) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Rectangle(int left, int top, int right, int bottom) override;
  void SelectFont(const LogFont& font) override;
  void TextOut(int x, int y, std::string_view bytes) override;
  TextMetrics GetTextMetrics() override;
  bool SetInk(Rgb colour) override;
  bool FillPaper(Rgb colour, int width, int height) override;
  bool DrawFigure(const FigureDraw& figure, std::string& why) override;
  bool DrawPostScript(const PostScriptDraw& page, std::string& why) override;
  bool TransformBy(double m11, double m12, double m21, double m22, double dx, double dy) override;
  // Ghostscript's figures and PostScript not yet at hand are made on other threads and left out of this
  // drawing (figures.h: WhenReady tells when to draw again); waiting() counts them.
  void SetBackgroundWork(bool on) { background_ = on; }
  int waiting() const { return waiting_; }
  bool TransformAbout(int x, int y, double degrees, double sx, double sy) override;
  void SaveState() override;
  void RestoreState() override;

 private:
  // A cached image of a glyph bitmap, for devices that are not plain images.
  struct CachedGlyph {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    QRgb ink = 0xFF000000;
    QImage image;
  };

  // Writes straight into the image under the painter when that is an RGB or grey image with no
  // transformation beyond a move and no clipping; null otherwise.
  QImage* DirectImage();
  void BlackenSpan(int x0, int x1, int y);

  QPainter& painter_;
  QImage* direct_ = nullptr;
  QImage* direct_image_ = nullptr;  // the direct image, also while a turned drawing goes through the painter
  QTransform base_;                 // the painter's transformation the context started with
  int saved_ = 0;
  uchar* direct_bits_ = nullptr;  // taken once: scanLine() would check for sharing on every call
  qsizetype direct_stride_ = 0;
  int direct_width_ = 0, direct_height_ = 0;
  bool direct_grey_ = false;
  QPoint offset_;
  QPen pen_;
  QPoint current_;
  LogFont logfont_;
  const ResolvedFont* font_ = nullptr;
  std::unordered_map<const GlyphBitmap*, CachedGlyph> glyphs_;
  // The ink of characters, text and rules: as a colour, and as the pixel value of the direct image.
  bool background_ = false;
  int waiting_ = 0;
  QColor ink_ = Qt::black;
  QRgb ink_rgb_ = 0xFF000000;
  uchar ink_grey_ = 0;
};

}  // namespace engine::qt

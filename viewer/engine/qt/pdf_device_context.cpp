#include "viewer/engine/qt/pdf_device_context.h"

#include <sched.h>
#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "viewer/engine/qt/figures.h"
#include "viewer/engine/qt/gdi_line.h"
#include "viewer/engine/qt/qt_device_context.h"

namespace engine::qt {
namespace {

std::string Int(int v) { return std::to_string(v); }

void Append(std::string& out, int v) {
  char buf[16];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, static_cast<size_t>(end - buf));
}

// A page's content as it is made: a few bytes at a time, hundreds of thousands of times a document, so
// written straight into a buffer that grows by doubling.
class Content {
 public:
  Content() : bytes_(1 << 16, '\0') {}

  void Put(char c) { *Room(1) = c, ++size_; }
  void Put(std::string_view s) {
    std::memcpy(Room(s.size()), s.data(), s.size());
    size_ += s.size();
  }
  void Put(int v) {
    char* at = Room(12);
    size_ += static_cast<size_t>(std::to_chars(at, at + 12, v).ptr - at);
  }
  // The content made, handed over without a copy; the object is empty after.
  std::string Take() {
    bytes_.resize(size_);
    size_ = 0;
    return std::move(bytes_);
  }

 private:
  char* Room(size_t n) {
    if (size_ + n > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), size_ + n));
    return bytes_.data() + size_;
  }

  std::string bytes_;  // a buffer: the bytes made are the first size_
  size_t size_ = 0;
};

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

// The codes a Type 3 font gives its glyphs: every byte but those a literal string would have to escape
// (the parentheses and the backslash) or would read otherwise (the line ends), so that a run of glyphs
// is its bytes between parentheses.
bool UsableCode(int c) { return c != '\n' && c != '\r' && c != '(' && c != ')' && c != '\\'; }

// The raster's rows as one bit a pixel, each row starting on a byte.
std::string MaskBits(const GlyphBitmap& g) {
  const size_t row_bytes = (static_cast<size_t>(g.width) + 7) / 8;
  std::string bits(row_bytes * static_cast<size_t>(g.height), '\0');
  for (int r = 0; r < g.height; ++r) {
    const uint8_t* row = g.pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(g.width);
    char* out = bits.data() + static_cast<size_t>(r) * row_bytes;
    for (int c = 0; c < g.width; ++c) {
      if (row[c] != 0) out[c / 8] = static_cast<char>(out[c / 8] | (0x80 >> (c % 8)));
    }
  }
  return bits;
}

// The procedure of one Type 3 character: the raster as an image mask of one bit a pixel, rows top to
// bottom, in a glyph space of the page's own pixels, y down from the character's reference point, which
// lies `rise` pixels below the raster's top-left corner. A mask at whole pixels is rasterized sample for
// sample; filled shapes would take in their edges' pixels.
std::string GlyphProcedure(int advance, int rise, int width, int height, const std::string& bits) {
  std::string p = Int(advance) + " 0 0 " + Int(-rise) + " " + Int(width) + " " + Int(height - rise) + " d1\n";
  // The image's unit square onto the raster: its first row, at the square's top (y = 1), to the top
  // row here, where y is -rise since this space runs down.
  p += Int(width) + " 0 0 " + Int(-height) + " 0 " + Int(height - rise) + " cm\nBI /W " + Int(width) +
       " /H " + Int(height) + " /IM true /BPC 1 /D [1 0] ID\n";
  return p + bits + "\nEI\n";
}

// The outline of a TextOut of `bytes` with its reference point at the origin, as the Qt device context
// draws it: one code straight from the face's character map, two bytes as text stretched by the font's
// horizontal scale.
QPainterPath TextPath(const ResolvedFont& rf, std::string_view bytes) {
  const QString s = TextFor(bytes);
  QPainterPath path;
  if (bytes.size() == 1) {
    const QList<quint32> glyphs = rf.raw.glyphIndexesForString(s);
    if (!glyphs.isEmpty() && glyphs[0] != 0) return rf.raw.pathForGlyph(glyphs[0]);
    path.addText(QPointF(0, 0), rf.font, s);
    return path;
  }
  path.addText(QPointF(0, 0), rf.font, s);
  return rf.xscale == 1.0 ? path : QTransform().scale(rf.xscale, 1.0).map(path);
}

// The largest raster a character is drawn in; a larger character is set as its outline.
constexpr double kMaxTextRaster = 4.0e7;

// A TextOut of `bytes` drawn by the Qt device context on a grey image as it draws on a page image,
// kept as the pixels it makes ink (darker than mid grey): the character is where it would be on the
// page, pixel for pixel, for its reference point lies on a whole pixel there as here.
PdfDocument::TextGlyph RasterizeText(const LogFont& lf, const ResolvedFont& rf, std::string_view bytes) {
  PdfDocument::TextGlyph t;
  const QPainterPath path = TextPath(rf, bytes);
  const double em =
      std::max({static_cast<double>(rf.font.pixelSize()), static_cast<double>(rf.metrics.height), 1.0});
  QRectF box = path.boundingRect();
  if (path.isEmpty()) box = QRectF(-em, -2 * em, 3 * em * std::max(rf.xscale, 1.0), 3 * em);
  const int margin = 4 + static_cast<int>(em / 8);
  if (!(box.width() >= 0 && box.height() >= 0) ||
      (box.width() + 2 * margin) * (box.height() + 2 * margin) > kMaxTextRaster) {
    t.outline = true;
    return t;
  }
  const QRect area = box.toAlignedRect().adjusted(-margin, -margin, margin, margin);
  QImage image(area.size(), QImage::Format_Grayscale8);
  if (image.isNull()) {
    t.outline = true;
    return t;
  }
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QtDeviceContext dc(painter);
    dc.SelectFont(lf);
    dc.TextOut(-area.left(), -area.top(), bytes);
  }
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] >= 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return t;
  t.bitmap.width = right - left + 1;
  t.bitmap.height = bottom - top + 1;
  t.bitmap.pixels.assign(static_cast<size_t>(t.bitmap.width) * static_cast<size_t>(t.bitmap.height), 0);
  for (int y = top; y <= bottom; ++y) {
    const uchar* line = image.constScanLine(y);
    uint8_t* out =
        t.bitmap.pixels.data() + static_cast<size_t>(y - top) * static_cast<size_t>(t.bitmap.width);
    for (int x = left; x <= right; ++x) out[x - left] = line[x] < 128 ? 1 : 0;
  }
  t.dx = area.left() + left;
  t.dy = area.top() + top;
  return t;
}

// The key of a LogFont's rasters: every field that changes how a character is drawn.
std::string FontKey(const LogFont& lf) {
  std::string k;
  for (int v : {lf.height, lf.width, lf.escapement, lf.orientation, lf.weight, int{lf.italic},
                int{lf.underline}, int{lf.strikeout}, int{lf.charset}, int{lf.outprecision},
                int{lf.clipprecision}, int{lf.quality}, int{lf.pitchandfamily}}) {
    Append(k, v);
    k += ',';
  }
  return k + lf.facename;
}

// The threads that compress page streams: one fewer than the cores this process may run on, at most
// four (a page compresses several times faster than it is drawn); none on one core.
int CompressingThreads() {
  cpu_set_t set;
  int cores = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    cores = CPU_COUNT(&set);
  } else {
    cores = static_cast<int>(std::thread::hardware_concurrency());
  }
  return std::clamp(cores - 1, 0, 4);
}

// A JPEG file a PDF reader decodes as it is (DCTDecode): 8-bit samples, grey or colour, baseline,
// extended or progressive, and no orientation to apply; its pixel size and components, read from its
// frame header. Others are drawn from their decoded picture.
struct Jpeg {
  QByteArray bytes;
  int width = 0, height = 0, components = 0;
};
bool ReadPlainJpeg(const std::string& path, Jpeg& jpeg) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly) || file.peek(3) != QByteArray("\xFF\xD8\xFF", 3)) return false;
  // Larger files are rare in documents; such a one is read by Qt like the other formats.
  if (file.size() > (64 << 20)) return false;
  jpeg.bytes = file.readAll();
  const auto* b = reinterpret_cast<const uint8_t*>(jpeg.bytes.constData());
  const size_t n = static_cast<size_t>(jpeg.bytes.size());
  size_t at = 2;
  while (at + 4 <= n) {
    if (b[at] != 0xFF) return false;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;  // fill bytes
      continue;
    }
    const size_t length = static_cast<size_t>(b[at + 2] << 8 | b[at + 3]);
    if (length < 2 || at + 2 + length > n) return false;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (length < 8 || b[at + 4] != 8) return false;
      jpeg.height = b[at + 5] << 8 | b[at + 6];
      jpeg.width = b[at + 7] << 8 | b[at + 8];
      jpeg.components = b[at + 9];
      if (jpeg.width <= 0 || jpeg.height <= 0 || (jpeg.components != 1 && jpeg.components != 3)) return false;
      // Read once as the screen reads it: a file Qt cannot decode is said as on screen, not printed.
      QImageReader reader(QString::fromStdString(path));
      reader.setAutoTransform(true);
      return reader.canRead() && reader.transformation() == QImageIOHandler::TransformationNone &&
             reader.size() == QSize(jpeg.width, jpeg.height) && !reader.read().isNull();
    }
    // Other frame kinds (lossless, arithmetic coding, hierarchical) or the scan before any frame.
    if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
        marker == 0xDA) {
      return false;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

// The most glyphs and moves of a line set from one Td (see Page::Set).
constexpr int kMaxSteps = 32;

// One page's content. Glyphs go into text objects: a line's glyphs are one TJ array of strings, with
// a number only where a glyph does not stand its font's advance after the one before; rules, pixels
// and outlines are filled rectangles and paths between text objects.
class PdfDocument::Page : public DeviceContext {
 public:
  explicit Page(PdfDocument& doc) : doc_(doc) {}

  Content content;

  void SetPixel(int x, int y) override { Fill(x, y, 1, 1, ink_); }

  void DrawBitmap(int x, int y, const GlyphBitmap& g) override {
    if (g.width <= 0 || g.height <= 0 ||
        g.pixels.size() < static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) {
      return;
    }
    Set(doc_.GlyphFor(g), x, y);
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
    Fill(l, t, r - l, b - t, ink_);
    // A coloured rule's edges are of its colour unless the pen is another than black.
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
    font_of_ = &ResolveFont(font);
    text_ = &doc_.TextGlyphsFor(font);
  }

  TextMetrics GetTextMetrics() override {
    if (font_of_ == nullptr) SelectFont(LogFont{});
    return font_of_->metrics;
  }

  void TextOut(int x, int y, std::string_view bytes) override {
    if (bytes.empty()) return;
    if (font_of_ == nullptr) SelectFont(LogFont{});
    if (bytes.size() > 2) {
      Outline(TextPath(*font_of_, bytes).translated(x, y));
      return;
    }
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const uint32_t key =
        bytes.size() == 1 ? b0 : 0x10000u | (uint32_t{b0} << 8) | static_cast<unsigned char>(bytes[1]);
    auto it = text_->find(key);
    if (it == text_->end()) it = text_->emplace(key, RasterizeText(logfont_, *font_of_, bytes)).first;
    const TextGlyph& t = it->second;
    if (t.outline) {
      Outline(TextPath(*font_of_, bytes).translated(x, y));
    } else if (t.bitmap.width > 0) {
      DrawBitmap(x + t.dx, y + t.dy, t.bitmap);
    }
  }

  bool SetInk(Rgb colour) override {
    ink_ = colour;
    return true;
  }

  bool FillPaper(Rgb colour, int width, int height) override {
    Fill(0, 0, width, height, colour);
    return true;
  }

  bool TransformAbout(int x, int y, double degrees, double sx, double sy) override {
    // As the Qt device context turns its painter: counterclockwise on the page, whose y axis points
    // down. QTransform's and the content's matrices are of the same form, both applied to what follows.
    QTransform t;
    t.translate(x, y);
    t.rotate(-degrees);
    t.scale(sx, sy);
    t.translate(-x, -y);
    return Transform(t);
  }

  bool TransformBy(double m11, double m12, double m21, double m22, double dx, double dy) override {
    return Transform(QTransform(m11, m12, m21, m22, dx, dy));
  }

  void SaveState() override {
    EndText();
    content.Put("q\n");
    saved_.push_back(State{fill_, font_});
  }

  void RestoreState() override {
    if (saved_.empty()) return;
    EndText();
    content.Put("Q\n");
    // The fill colour and the text font are the graphics state's; the ink stays as it was set.
    fill_ = saved_.back().fill;
    font_ = saved_.back().font;
    saved_.pop_back();
  }

  bool DrawFigure(const FigureDraw& figure, std::string& why) override {
    const PdfDocument::Placed* image = doc_.FigureImage(figure, why);
    if (image == nullptr) return false;
    Image(*image, figure.left, figure.top);
    return true;
  }

  bool DrawPostScript(const PostScriptDraw& page, std::string& why) override {
    const PdfDocument::Placed* image = doc_.PostScriptImage(page, why);
    if (image == nullptr) return false;
    Image(*image, image->left, image->top);
    return true;
  }

  void Close() {
    EndText();
    for (; !saved_.empty(); saved_.pop_back()) content.Put("Q\n");
  }

 private:
  // Sets a glyph with its raster's top-left corner at (x, y). Positions on the page are the glyphs'
  // reference points: the last glyph's is (last_x_, last_y_).
  void Set(Glyph& glyph, int x, int y) {
    if (!in_text_) {
      content.Put("BT\n");
      in_text_ = true;
      line_x_ = line_y_ = 0;
      at_pen_ = false;
    }
    // The text position of a glyph is its reference point, `rise` below its raster's top.
    const bool close = at_pen_ && x >= last_x_ && x - last_x_ <= 4 * last_->raster_width + 16;
    if (!glyph.placed) {
      const int rise = last_y_ - y;
      glyph.rise = close && std::abs(rise) <= 2 * glyph.raster_height + 16 ? rise : 0;
      glyph.placed = true;
    }
    y += glyph.rise;
    const bool same_line = at_pen_ && y == last_y_;
    // A glyph's advance is the move to the glyph that first follows it on its line, kept from then on.
    if (same_line && last_->width < 0) {
      const int d = x - last_x_;
      last_->width = d >= 0 && d <= 4 * last_->raster_width + 16 ? d : 0;
    }
    if (ink_ != fill_) {
      EndArray();
      Colour(ink_);
    }
    if (glyph.font != font_) {
      EndArray();
      font_ = glyph.font;
      content.Put("/G");
      content.Put(glyph.font);
      content.Put(" 1 Tf\n");
    }
    // Ghostscript keeps the text position in 1/256 of a device pixel and cuts each advance down to
    // that (a pixel of ours is 1 - 1e-7 of its pixels), then rounds a glyph's origin to the nearest
    // pixel: along a line the position would slip a pixel in some 128 steps. The line's position is
    // set again with Td after kMaxSteps glyphs and moves, which a reader works out afresh each time.
    if (same_line && steps_ < kMaxSteps) {
      if (!in_array_) {
        content.Put('[');
        in_array_ = true;
      }
      const int adjust = last_x_ + last_->width - x;
      if (adjust != 0) {
        // In thousandths of the font's size, one pixel: whole pixels, exact in any reader's arithmetic.
        EndString();
        content.Put(adjust);
        content.Put("000");
        ++steps_;
      }
    } else {
      EndArray();
      content.Put(x - line_x_);
      content.Put(' ');
      content.Put(y - line_y_);
      content.Put(" Td[");
      line_x_ = x;
      line_y_ = y;
      in_array_ = true;
      steps_ = 0;
    }
    if (!in_string_) {
      content.Put('(');
      in_string_ = true;
    }
    content.Put(static_cast<char>(glyph.code));
    ++steps_;
    last_ = &glyph;
    last_x_ = x;
    last_y_ = y;
    at_pen_ = true;
  }

  void EndString() {
    if (in_string_) content.Put(')');
    in_string_ = false;
  }
  void EndArray() {
    EndString();
    if (in_array_) content.Put("]TJ\n");
    in_array_ = false;
  }
  void EndText() {
    EndArray();
    if (in_text_) content.Put("ET\n");
    in_text_ = false;
    at_pen_ = false;
  }

  bool Transform(const QTransform& t) {
    if (!t.isInvertible()) return false;
    EndText();
    content.Put(PdfNumber(t.m11()) + " " + PdfNumber(t.m12()) + " " + PdfNumber(t.m21()) + " " +
                PdfNumber(t.m22()) + " " + PdfNumber(t.dx()) + " " + PdfNumber(t.dy()) + " cm\n");
    return true;
  }

  // An image XObject over its width x height pixels from (left, top): the image's first row at the top.
  // Its edges lie a little inside the pixels' edges: poppler takes in the pixel after an edge that lies
  // on a whole pixel; Ghostscript, which takes the sample at each pixel's centre, sees no difference.
  void Image(const PdfDocument::Placed& image, int left, int top) {
    if (image.name.empty()) return;  // nothing in it to draw
    EndText();
    constexpr double kInside = 1.0 / 64;
    content.Put("q " + PdfNumber(image.width - 2 * kInside) + " 0 0 " +
                PdfNumber(2 * kInside - image.height) + " " + PdfNumber(left + kInside) + " " +
                PdfNumber(top + image.height - kInside) + " cm " + image.name + " Do Q\n");
  }

  void Colour(Rgb c) {
    if (c == fill_) return;
    fill_ = c;
    content.Put(PdfNumber(c.r / 255.0) + " " + PdfNumber(c.g / 255.0) + " " + PdfNumber(c.b / 255.0) +
                " rg\n");
  }

  void Fill(int x, int y, int w, int h, Rgb colour) {
    EndText();
    Colour(colour);
    content.Put(x);
    content.Put(' ');
    content.Put(y);
    content.Put(' ');
    content.Put(w);
    content.Put(' ');
    content.Put(h);
    content.Put(" re f\n");
  }

  void Outline(const QPainterPath& path) {
    if (path.isEmpty()) return;
    EndText();
    Colour(ink_);
    bool open = false;
    for (int k = 0; k < path.elementCount(); ++k) {
      const QPainterPath::Element e = path.elementAt(k);
      switch (e.type) {
        case QPainterPath::MoveToElement:
          if (open) content.Put("h\n");
          content.Put(PdfNumber(e.x) + " " + PdfNumber(e.y) + " m\n");
          open = true;
          break;
        case QPainterPath::LineToElement:
          content.Put(PdfNumber(e.x) + " " + PdfNumber(e.y) + " l\n");
          break;
        case QPainterPath::CurveToElement: {
          const QPainterPath::Element c2 = path.elementAt(k + 1), end = path.elementAt(k + 2);
          content.Put(PdfNumber(e.x) + " " + PdfNumber(e.y) + " " + PdfNumber(c2.x) + " " + PdfNumber(c2.y) +
                      " " + PdfNumber(end.x) + " " + PdfNumber(end.y) + " c\n");
          k += 2;
          break;
        }
        case QPainterPath::CurveToDataElement:
          break;
      }
    }
    content.Put(path.fillRule() == Qt::WindingFill ? "h f\n" : "h f*\n");
  }

  PdfDocument& doc_;
  // The text state: inside BT, inside a TJ array and its string; the line's start (the last Td) and
  // the glyph set last, after which the text position stands when `at_pen_`.
  bool in_text_ = false, in_array_ = false, in_string_ = false, at_pen_ = false;
  int line_x_ = 0, line_y_ = 0, last_x_ = 0, last_y_ = 0;
  int steps_ = 0;  // the glyphs and moves set since the last Td
  Glyph* last_ = nullptr;
  int font_ = -1;  // the text font selected (graphics state: it outlives the text object)
  Rgb pen_;
  Rgb fill_;  // the content's fill colour now
  Rgb ink_;   // the colour of glyphs, text and rules
  struct State {
    Rgb fill;
    int font = -1;
  };
  std::vector<State> saved_;  // at each q not yet closed
  int cx_ = 0, cy_ = 0;
  LogFont logfont_;
  const ResolvedFont* font_of_ = nullptr;
  TextGlyphs* text_ = nullptr;
};

PdfDocument::PdfDocument(std::FILE* file, double dpi, double paper_width, double paper_height,
                         const std::string& title)
    : writer_(file),
      dpi_(dpi),
      width_pt_(paper_width * 72),
      height_pt_(paper_height * 72),
      title_(title),
      recent_(kRecent) {
  pages_object_ = writer_.Reserve();
  resources_object_ = writer_.Reserve();
}

PdfDocument::~PdfDocument() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

DeviceContext& PdfDocument::BeginPage() {
  page_ = std::make_unique<Page>(*this);
  // Device pixels, y down from the paper's top-left corner.
  const double s = 72.0 / dpi_;
  page_->content.Put(PdfNumber(s) + " 0 0 " + PdfNumber(-s) + " 0 " + PdfNumber(height_pt_) + " cm\n");
  return *page_;
}

void PdfDocument::Compress() {
  for (;;) {
    std::unique_lock<std::mutex> hold(lock_);
    work_.wait(hold, [this] { return stopping_ || !to_compress_.empty(); });
    if (to_compress_.empty()) return;
    PendingPage* p = to_compress_.front();
    to_compress_.pop_front();
    hold.unlock();
    bool flate = false;
    try {
      flate = Deflate(p->data, kFlateLevel, p->packed);
    } catch (const std::bad_alloc&) {
      flate = false;  // written as it is
    }
    hold.lock();
    p->flate = flate;
    p->done = true;
    done_.notify_all();
  }
}

void PdfDocument::EndPage() {
  if (!page_) return;
  page_->Close();
  auto pending = std::make_unique<PendingPage>();
  pending->contents = writer_.Reserve();
  pending->page = writer_.Reserve();
  pending->data = page_->content.Take();
  pages_.push_back(pending->page);
  page_.reset();
  if (workers_.empty()) {
    const int threads = CompressingThreads();
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { Compress(); });
  }
  if (workers_.empty()) {
    pending->flate = Deflate(pending->data, kFlateLevel, pending->packed);
    pending->done = true;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!pending->done) to_compress_.push_back(pending.get());
    pending_.push_back(std::move(pending));
  }
  work_.notify_one();
  WriteReady(false);
}

void PdfDocument::WriteReady(bool all) {
  std::unique_lock<std::mutex> hold(lock_);
  while (!pending_.empty()) {
    if (!pending_.front()->done) {
      if (!all) break;
      done_.wait(hold, [this] { return pending_.front()->done; });
    }
    const std::unique_ptr<PendingPage> p = std::move(pending_.front());
    pending_.pop_front();
    hold.unlock();
    writer_.PackedStream(p->contents, "", p->flate ? p->packed : p->data, p->flate);
    writer_.Object(p->page, "<< /Type /Page /Parent " + Int(pages_object_) + " 0 R /MediaBox [0 0 " +
                                PdfNumber(width_pt_) + " " + PdfNumber(height_pt_) + "] /Resources " +
                                Int(resources_object_) + " 0 R /Contents " + Int(p->contents) + " 0 R >>");
    hold.lock();
  }
}

const PdfDocument::Placed* PdfDocument::FigureImage(const FigureDraw& f, std::string& why) {
  // Known again by the file's version and the size drawn: the same file changed is another figure.
  struct stat st {};
  std::string key = "figure\n" + f.path + "\n";
  if (::stat(f.path.c_str(), &st) == 0) {
    key += std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
           " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  key += " " + Int(f.width) + "x" + Int(f.height) + " " + PdfNumber(f.llx) + " " + PdfNumber(f.lly) + " " +
         PdfNumber(f.urx) + " " + PdfNumber(f.ury);
  if (auto it = pictures_.find(key); it != pictures_.end()) {
    why = it->second.why;
    return it->second.made ? &it->second : nullptr;
  }
  Jpeg jpeg;
  if (f.width > 0 && f.height > 0 && ReadPlainJpeg(f.path, jpeg)) {
    // The file itself, scaled to the figure's box by the reader.
    const int object = writer_.Reserve();
    writer_.Stream(object,
                   "/Type /XObject /Subtype /Image /Width " + Int(jpeg.width) + " /Height " +
                       Int(jpeg.height) + " /BitsPerComponent 8 /ColorSpace " +
                       (jpeg.components == 1 ? "/DeviceGray" : "/DeviceRGB") + " /Filter /DCTDecode",
                   std::string_view(jpeg.bytes.constData(), static_cast<size_t>(jpeg.bytes.size())), false);
    Placed placed;
    placed.made = true;
    placed.name = "/I" + Int(static_cast<int>(images_.size()));
    placed.width = f.width;
    placed.height = f.height;
    images_.emplace_back(placed.name, object);
    why.clear();
    return &pictures_.emplace(key, std::move(placed)).first->second;
  }
  return ImageFor(
      key, [&f](std::string& w) { return LoadFigure(f, w); }, nullptr, why);
}

const PdfDocument::Placed* PdfDocument::PostScriptImage(const PostScriptDraw& p, std::string& why) {
  // The program of a page is long: kept by its hash, with its length and what else makes the picture.
  const std::string key = "postscript\n" + std::to_string(std::hash<std::string>{}(p.program)) + " " +
                          std::to_string(p.program.size()) + " " + Int(p.width) + "x" + Int(p.height) + " " +
                          PdfNumber(p.dpi) + " " + Int(p.paper.r) + "," + Int(p.paper.g) + "," +
                          Int(p.paper.b);
  return ImageFor(
      key, [&p](std::string& w) { return LoadPostScript(p, w); }, &p.paper, why);
}

const PdfDocument::Placed* PdfDocument::ImageFor(const std::string& key,
                                                 const std::function<QImage(std::string&)>& make,
                                                 const Rgb* paper, std::string& why) {
  auto it = pictures_.find(key);
  if (it == pictures_.end()) {
    Placed placed;
    const QImage image = make(placed.why);
    if (!image.isNull()) {
      placed.made = true;
      placed.left = image.offset().x();
      placed.top = image.offset().y();
      placed.width = image.width();
      placed.height = image.height();
      placed.name = WriteImage(image, paper);
    }
    it = pictures_.emplace(key, std::move(placed)).first;
  }
  // A picture drawn in part keeps the reason of what failed.
  why = it->second.why;
  return it->second.made ? &it->second : nullptr;
}

std::string PdfDocument::WriteImage(const QImage& image, const Rgb* paper) {
  const QImage source = image.convertToFormat(paper ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  const size_t w = static_cast<size_t>(source.width()), h = static_cast<size_t>(source.height());
  std::string colours(w * h * 3, '\0'), alpha(w * h, '\0');
  bool grey = true, opaque = true, seen = false;
  for (size_t y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(static_cast<int>(y)));
    char* rgb = colours.data() + y * w * 3;
    char* a = alpha.data() + y * w;
    for (size_t x = 0; x < w; ++x) {
      const QRgb c = line[x];
      const int r = qRed(c), g = qGreen(c), b = qBlue(c);
      const int cover = paper ? (r == paper->r && g == paper->g && b == paper->b ? 0 : 255) : qAlpha(c);
      rgb[3 * x] = static_cast<char>(r);
      rgb[3 * x + 1] = static_cast<char>(g);
      rgb[3 * x + 2] = static_cast<char>(b);
      a[x] = static_cast<char>(cover);
      grey = grey && r == g && g == b;
      opaque = opaque && cover == 255;
      seen = seen || cover != 0;
    }
  }
  if (!seen) return {};
  const std::string size = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                           std::to_string(h) + " /BitsPerComponent 8 /ColorSpace ";
  std::string mask;
  if (!opaque) {
    const int smask = writer_.Reserve();
    writer_.Stream(smask, size + "/DeviceGray", alpha);
    mask = " /SMask " + Int(smask) + " 0 R";
  }
  alpha = std::string();
  if (grey) {
    // One sample a pixel: a picture in greys is a third of the bytes.
    for (size_t i = 0; i < w * h; ++i) colours[i] = colours[3 * i];
    colours.resize(w * h);
  }
  const int object = writer_.Reserve();
  writer_.Stream(object, size + (grey ? "/DeviceGray" : "/DeviceRGB") + mask, colours);
  std::string name = "/I" + Int(static_cast<int>(images_.size()));
  images_.emplace_back(name, object);
  return name;
}

PdfDocument::TextGlyphs& PdfDocument::TextGlyphsFor(const LogFont& lf) { return text_[FontKey(lf)]; }

PdfDocument::Glyph& PdfDocument::GlyphFor(const GlyphBitmap& g) {
  const auto same = [&g](const Seen& s) {
    return s.bitmap == &g && s.pixels == g.pixels.data() && s.size == g.pixels.size() && s.width == g.width &&
           s.height == g.height;
  };
  Seen& recent = recent_[(reinterpret_cast<uintptr_t>(&g) >> 4) % recent_.size()];
  if (same(recent)) return *recent.glyph;
  if (auto seen = by_address_.find(&g); seen != by_address_.end() && same(seen->second)) {
    recent = seen->second;
    return *recent.glyph;
  }
  const size_t n = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
  std::string key = Int(g.width) + "x" + Int(g.height) + ":";
  key.append(reinterpret_cast<const char*>(g.pixels.data()), n);
  auto it = by_content_.find(key);
  if (it == by_content_.end()) {
    if (fonts_.empty() || fonts_.back().next_code > 255) {
      fonts_.push_back(Type3Font{});
      fonts_.back().object = writer_.Reserve();
    }
    Type3Font& f = fonts_.back();
    Glyph glyph;
    glyph.font = static_cast<int>(fonts_.size() - 1);
    glyph.code = static_cast<uint8_t>(f.next_code);
    glyph.raster_width = g.width;
    glyph.raster_height = g.height;
    do {
      ++f.next_code;
    } while (f.next_code <= 255 && !UsableCode(f.next_code));
    it = by_content_.emplace(std::move(key), glyph).first;
    f.glyphs.push_back(&it->second);
    f.masks.push_back(MaskBits(g));
    f.widths.push_back(g.width);
    f.heights.push_back(g.height);
    ++glyph_count_;
  }
  const Seen seen{&g, g.pixels.data(), g.pixels.size(), g.width, g.height, &it->second};
  by_address_[&g] = seen;
  recent = seen;
  return it->second;
}

bool PdfDocument::Finish() {
  if (page_) EndPage();
  WriteReady(true);
  std::string font_list;
  for (size_t k = 0; k < fonts_.size(); ++k) {
    Type3Font& f = fonts_[k];
    std::string procs, differences;
    int last = 0, width = 0, top = 0, bottom = 0;
    std::vector<int> widths(256, 0);
    for (size_t i = 0; i < f.glyphs.size(); ++i) {
      const Glyph& glyph = *f.glyphs[i];
      const int advance = std::max(glyph.width, 0);
      const int proc = writer_.Reserve();
      writer_.Stream(proc, "", GlyphProcedure(advance, glyph.rise, f.widths[i], f.heights[i], f.masks[i]));
      std::string name = "/g" + Int(glyph.code);
      procs += name + " " + Int(proc) + " 0 R ";
      differences += Int(glyph.code) + " " + name + " ";
      widths[glyph.code] = advance;
      last = std::max(last, int{glyph.code});
      width = std::max(width, f.widths[i]);
      top = std::min(top, -glyph.rise);
      bottom = std::max(bottom, f.heights[i] - glyph.rise);
    }
    std::string width_list;
    for (int c = 0; c <= last; ++c) width_list += Int(widths[static_cast<size_t>(c)]) + " ";
    writer_.Object(f.object, "<< /Type /Font /Subtype /Type3 /Name /G" + Int(static_cast<int>(k)) +
                                 " /FontBBox [0 " + Int(top) + " " + Int(width) + " " + Int(bottom) +
                                 "] /FontMatrix [1 0 0 1 0 0] /CharProcs << " + procs +
                                 ">> /Encoding << /Type /Encoding /Differences [" + differences +
                                 "] >> /FirstChar 0 /LastChar " + Int(last) + " /Widths [" + width_list +
                                 "] /Resources << >> >>");
    font_list += "/G" + Int(static_cast<int>(k)) + " " + Int(f.object) + " 0 R ";
  }
  std::string images;
  if (!images_.empty()) {
    images = "/XObject << ";
    for (const auto& [name, object] : images_) images += name + " " + Int(object) + " 0 R ";
    images += ">> ";
  }
  writer_.Object(resources_object_,
                 "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font << " + font_list + ">> " + images + ">>");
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

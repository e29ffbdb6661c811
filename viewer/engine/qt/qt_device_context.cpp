#include "viewer/engine/qt/qt_device_context.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "big5/unicode.h"
#include "viewer/engine/qt/face_match.h"
#include "viewer/engine/qt/figures.h"
#include "viewer/engine/qt/gdi_line.h"

namespace engine::qt {
namespace {

// Windows' default character cell when a LOGFONT gives height 0.
constexpr int kDefaultCellHeight = 16;

QFont::Weight ToQtWeight(int weight) {
  if (weight <= 0) return QFont::Normal;  // FW_DONTCARE
  return static_cast<QFont::Weight>(std::clamp(weight, 1, 1000));
}

// The largest pixel size a font is given. Qt's metrics of some faces overflow not far beyond it (DejaVu
// Sans reports a negative height from about 18000 pixels on, and Qt takes no size above 65535 at all),
// so the search below would never end there; a larger cell gets this size.
constexpr int kMaxPixelSize = 1 << 14;

// The pixel size whose cell (ascent + descent) is closest to `cell`, the smaller one on a tie.
int PixelSizeForCell(QFont f, int cell) {
  f.setPixelSize(256);
  const double ratio = QFontMetricsF(f).height() / 256.0;
  const double guess = std::round(cell / (ratio > 0 ? ratio : 1.0));
  if (guess >= kMaxPixelSize) return kMaxPixelSize;
  int p = std::max(1, static_cast<int>(guess));
  auto height_at = [&](int size) {
    f.setPixelSize(size);
    return QFontMetrics(f).height();
  };
  while (p > 1 && height_at(p) > cell) --p;
  while (p < kMaxPixelSize && height_at(p + 1) <= cell) ++p;
  if (p > 1 && std::abs(height_at(p - 1) - cell) <= std::abs(height_at(p) - cell) && height_at(p) != cell) {
    --p;
  }
  if (p < kMaxPixelSize && std::abs(height_at(p + 1) - cell) < std::abs(height_at(p) - cell)) ++p;
  return p;
}

// A TrueType face's OS/2 winAscent and winDescent in font units; units_per_em 0 when it has no OS/2
// table (or one too short to hold them).
struct WinMetrics {
  int ascent = 0, descent = 0, units_per_em = 0;
};

WinMetrics WinMetricsOf(const QFont& f) {
  const QRawFont raw = QRawFont::fromFont(f);
  const QByteArray os2 = raw.fontTable("OS/2");
  WinMetrics m;
  if (os2.size() < 78 || raw.unitsPerEm() <= 0) return m;
  const auto u16 = [&](int at) {
    return (static_cast<uint8_t>(os2[at]) << 8) | static_cast<uint8_t>(os2[at + 1]);
  };
  m.ascent = u16(74);
  m.descent = u16(76);
  if (m.ascent + m.descent <= 0) return m;
  m.units_per_em = static_cast<int>(raw.unitsPerEm());
  return m;
}

struct FontEntry {
  LogFont key;
  std::unique_ptr<ResolvedFont> value;
};

std::unique_ptr<ResolvedFont> Build(const LogFont& lf) {
  FaceRequest request;
  request.family = big5::FaceNameToUtf8(lf.facename);
  request.chinese = big5::IsBig5Name(lf.facename);
  request.bold = lf.weight >= 600;
  request.italic = lf.italic != 0;
  request.scalable = lf.outprecision == 4;  // OUT_TT_ONLY_PRECIS
  const FaceMatch match = MatchFace(request);

  auto r = std::make_unique<ResolvedFont>();
  QFont f(QString::fromStdString(match.family));
  f.setWeight(ToQtWeight(lf.weight));
  f.setItalic(lf.italic != 0);
  f.setUnderline(lf.underline != 0);
  f.setStrikeOut(lf.strikeout != 0);
  f.setKerning(false);
  if (request.scalable) f.setStyleStrategy(QFont::ForceOutline);
  const WinMetrics win = request.scalable ? WinMetricsOf(f) : WinMetrics{};
  if (lf.height < 0) {
    // A negative height is the em size, as on Windows.
    f.setPixelSize(static_cast<int>(std::min<int64_t>(-int64_t{lf.height}, kMaxPixelSize)));
  } else if (win.units_per_em > 0) {
    // The cell is the OS/2 table's winAscent + winDescent, as Windows sizes a TrueType face.
    const double cell = lf.height > 0 ? lf.height : kDefaultCellHeight;
    const double em = std::round(cell * win.units_per_em / (win.ascent + win.descent));
    f.setPixelSize(static_cast<int>(std::clamp(em, 1.0, static_cast<double>(kMaxPixelSize))));
  } else {
    f.setPixelSize(PixelSizeForCell(f, lf.height > 0 ? lf.height : kDefaultCellHeight));
  }
  if (lf.width != 0) {
    QFontMetricsF fm(f);
    const char32_t ideograph = U'\u4E00';  // a full-width character of every Chinese face
    double full = fm.inFontUcs4(ideograph) ? fm.horizontalAdvance(QString(QChar(ideograph))) : 0;
    if (full <= 0) full = f.pixelSize();
    r->xscale = 2.0 * std::abs(lf.width) / full;
  }
  QFontMetrics fm(f);
  r->metrics.ascent = fm.ascent();
  r->metrics.descent = fm.descent();
  if (win.units_per_em > 0) {
    const double scale = static_cast<double>(f.pixelSize()) / win.units_per_em;
    r->metrics.ascent = static_cast<int>(std::lround(win.ascent * scale));
    r->metrics.descent = static_cast<int>(std::lround(win.descent * scale));
  }
  r->metrics.height = r->metrics.ascent + r->metrics.descent;
  r->font = f;
  r->raw = QRawFont::fromFont(f);
  return r;
}

}  // namespace

const ResolvedFont& ResolveFont(const LogFont& lf) {
  // A document uses a few dozen at most. One list per thread: Qt's fonts and raw fonts are reentrant,
  // not shared between the threads that draw pages.
  thread_local std::vector<FontEntry> fonts;
  for (const FontEntry& e : fonts) {
    if (e.key == lf) return *e.value;
  }
  fonts.push_back({lf, Build(lf)});
  return *fonts.back().value;
}

QString TextFor(std::string_view bytes) {
  if (bytes.size() == 2) {
    char32_t c =
        big5::Big5PairToUnicode(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]));
    return QString::fromUcs4(&c, 1);
  }
  QString s;
  for (char b : bytes) s.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(b))));
  return s;
}

QtDeviceContext::QtDeviceContext(QPainter& painter) : painter_(painter) {
  pen_ = QPen(Qt::black);
  pen_.setWidth(1);
  pen_.setCosmetic(true);
  painter_.setPen(pen_);
  painter_.setBrush(Qt::NoBrush);
  direct_ = DirectImage();
  direct_image_ = direct_;
  base_ = painter_.worldTransform();
  if (direct_ != nullptr) {
    direct_bits_ = direct_->bits();
    direct_stride_ = direct_->bytesPerLine();
    direct_width_ = direct_->width();
    direct_height_ = direct_->height();
    direct_grey_ = direct_->format() == QImage::Format_Grayscale8;
  }
}

QtDeviceContext::~QtDeviceContext() = default;

QImage* QtDeviceContext::DirectImage() {
  QPaintDevice* dev = painter_.device();
  if (dev == nullptr || dev->devType() != QInternal::Image) return nullptr;
  auto* img = static_cast<QImage*>(dev);
  switch (img->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_Grayscale8:
      break;
    default:
      return nullptr;
  }
  const QTransform t = painter_.worldTransform();
  if (t.type() > QTransform::TxTranslate || painter_.hasClipping()) return nullptr;
  if (t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) return nullptr;
  offset_ = QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
  return img;
}

void QtDeviceContext::BlackenSpan(int x0, int x1, int y) {
  if (y < 0 || y >= direct_height_) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, direct_width_);
  if (x0 >= x1) return;
  uchar* line = direct_bits_ + direct_stride_ * y;
  if (direct_grey_) {
    std::fill(line + x0, line + x1, ink_grey_);
  } else {
    auto* px = reinterpret_cast<QRgb*>(line);
    std::fill(px + x0, px + x1, ink_rgb_);
  }
}

void QtDeviceContext::SetPixel(int x, int y) {
  if (direct_ != nullptr) {
    BlackenSpan(x + offset_.x(), x + offset_.x() + 1, y + offset_.y());
    return;
  }
  painter_.fillRect(QRect(x, y, 1, 1), ink_);
}

void QtDeviceContext::DrawBitmap(int x, int y, const GlyphBitmap& g) {
  if (g.width <= 0 || g.height <= 0 ||
      g.pixels.size() < static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) {
    return;
  }
  if (direct_ != nullptr) {
    // Runs of black pixels go into the image row by row, only the rows and columns inside it: a page
    // drawn in part passes most of its glyphs by at once.
    const int ox = x + offset_.x();
    const int oy = y + offset_.y();
    const int r0 = std::max(0, -oy);
    const int r1 = std::min(g.height, direct_height_ - oy);
    const int c0 = std::max(0, -ox);
    const int c1 = std::min(g.width, direct_width_ - ox);
    if (r0 >= r1 || c0 >= c1) return;
    if (!g.spans.empty()) {
      for (const GlyphSpan& s : g.spans) {
        if (s.row >= r1) break;
        if (s.row >= r0) BlackenSpan(ox + s.left, ox + s.right, oy + s.row);
      }
      return;
    }
    for (int r = r0; r < r1; ++r) {
      const uint8_t* row = g.pixels.data() + static_cast<size_t>(r) * g.width;
      int c = c0;
      while (c < c1) {
        while (c < c1 && row[c] == 0) ++c;
        const int start = c;
        while (c < c1 && row[c] != 0) ++c;
        if (c > start) BlackenSpan(ox + start, ox + c, oy + r);
      }
    }
    return;
  }
  CachedGlyph& cached = glyphs_[&g];
  if (cached.image.isNull() || cached.width != g.width || cached.height != g.height ||
      cached.ink != ink_rgb_ || cached.pixels != g.pixels) {
    cached.width = g.width;
    cached.height = g.height;
    cached.ink = ink_rgb_;
    cached.pixels = g.pixels;
    cached.image = QImage(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < g.height; ++r) {
      auto* line = reinterpret_cast<QRgb*>(cached.image.scanLine(r));
      const uint8_t* row = g.pixels.data() + static_cast<size_t>(r) * g.width;
      for (int c = 0; c < g.width; ++c) line[c] = row[c] != 0 ? ink_rgb_ : 0x00000000;
    }
  }
  painter_.drawImage(QPoint(x, y), cached.image);
}

void QtDeviceContext::SelectPen(Rgb color) {
  pen_.setColor(QColor(color.r, color.g, color.b));
  painter_.setPen(pen_);
}

void QtDeviceContext::MoveTo(int x, int y) { current_ = QPoint(x, y); }

void QtDeviceContext::LineTo(int x, int y) {
  const QPoint from = current_;
  current_ = QPoint(x, y);
  const QColor color = pen_.color();
  GdiLine(from.x(), from.y(), x, y,
          [&](int px, int py, int w, int h) { painter_.fillRect(QRect(px, py, w, h), color); });
}

void QtDeviceContext::Rectangle(int left, int top, int right, int bottom) {
  // GDI orders the corners and leaves out the right column and the bottom row.
  const int l = std::min(left, right), r = std::max(left, right);
  const int t = std::min(top, bottom), b = std::max(top, bottom);
  if (r <= l || b <= t) return;
  if (direct_ != nullptr && pen_.color() == Qt::black) {
    for (int row = t; row < b; ++row) BlackenSpan(l + offset_.x(), r + offset_.x(), row + offset_.y());
    return;
  }
  painter_.fillRect(QRect(l, t, r - l, b - t), ink_);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  if (pen_.color() == Qt::black && ink_ != Qt::black) {
    // A coloured rule's edges are of its colour: the black pen is the design's for black rules.
    QPen edge = pen_;
    edge.setColor(ink_);
    painter_.setPen(edge);
    painter_.drawRect(QRect(l, t, r - l - 1, b - t - 1));
    painter_.setPen(pen_);
    return;
  }
  painter_.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

void QtDeviceContext::SelectFont(const LogFont& font) {
  if (font_ != nullptr && font == logfont_) return;
  logfont_ = font;
  font_ = &ResolveFont(font);
}

void QtDeviceContext::TextOut(int x, int y, std::string_view bytes) {
  if (bytes.empty()) return;
  if (font_ == nullptr) SelectFont(LogFont{});
  const ResolvedFont& rf = *font_;
  painter_.setPen(QPen(ink_));
  if (bytes.size() == 1) {
    // One code of a TeX font's TrueType version, taken straight from the face's character map: text
    // layout would hide some of these code points (U+00AD, the soft hyphen, holds a glyph there).
    const QRawFont& raw = rf.raw;
    const QString s = TextFor(bytes);
    QList<quint32> glyphs = raw.glyphIndexesForString(s);
    if (!glyphs.isEmpty() && glyphs[0] != 0) {
      QGlyphRun run;
      run.setRawFont(raw);
      run.setGlyphIndexes(glyphs.mid(0, 1));
      run.setPositions({QPointF(0, 0)});
      painter_.drawGlyphRun(QPointF(x, y), run);
    } else {
      painter_.setFont(rf.font);
      painter_.drawText(QPointF(x, y), s);
    }
  } else {
    painter_.setFont(rf.font);
    const QString s = TextFor(bytes);
    if (rf.xscale == 1.0) {
      painter_.drawText(QPointF(x, y), s);
    } else {
      const QTransform saved = painter_.worldTransform();
      painter_.translate(x, y);
      painter_.scale(rf.xscale, 1.0);
      painter_.drawText(QPointF(0, 0), s);
      painter_.setWorldTransform(saved);
    }
  }
  painter_.setPen(pen_);
}

bool QtDeviceContext::SetInk(Rgb colour) {
  ink_ = QColor(colour.r, colour.g, colour.b);
  ink_rgb_ = qRgb(colour.r, colour.g, colour.b);
  ink_grey_ = static_cast<uchar>(qGray(ink_rgb_));
  return true;
}

bool QtDeviceContext::FillPaper(Rgb colour, int width, int height) {
  painter_.fillRect(QRect(0, 0, width, height), QColor(colour.r, colour.g, colour.b));
  return true;
}

bool QtDeviceContext::DrawFigure(const FigureDraw& figure, std::string& why) {
  bool later = false;
  const QImage image = LoadFigure(figure, why, background_ ? &later : nullptr);
  if (later) {
    ++waiting_;
    return true;
  }
  if (image.isNull()) return false;
  painter_.drawImage(QPoint(figure.left, figure.top), image);
  return true;
}

bool QtDeviceContext::DrawPostScript(const PostScriptDraw& page, std::string& why) {
  bool later = false;
  const QImage image = LoadPostScript(page, why, background_ ? &later : nullptr);
  if (later) {
    ++waiting_;
    return true;
  }
  if (image.isNull()) return false;
  // What is not the paper, opaque: drawn before the page's characters and rules.
  painter_.drawImage(image.offset(), image);
  return true;
}

bool QtDeviceContext::TransformBy(double m11, double m12, double m21, double m22, double dx, double dy) {
  const QTransform t(m11, m12, m21, m22, dx, dy);
  if (!t.isInvertible()) return false;
  painter_.setWorldTransform(t, true);
  direct_ = saved_ == 0 && painter_.worldTransform() == base_ ? direct_image_ : nullptr;
  return true;
}

bool QtDeviceContext::TransformAbout(int x, int y, double degrees, double sx, double sy) {
  painter_.translate(x, y);
  // Counterclockwise on the page, whose y axis points down.
  painter_.rotate(-degrees);
  painter_.scale(sx, sy);
  painter_.translate(-x, -y);
  // Turned or scaled drawing goes through the painter; the image is written straight again once the
  // transformation is back to the first.
  direct_ = saved_ == 0 && painter_.worldTransform() == base_ ? direct_image_ : nullptr;
  return true;
}

void QtDeviceContext::SaveState() {
  painter_.save();
  ++saved_;
}

void QtDeviceContext::RestoreState() {
  if (saved_ == 0) return;
  painter_.restore();
  --saved_;
  painter_.setPen(pen_);
  direct_ = saved_ == 0 && painter_.worldTransform() == base_ ? direct_image_ : nullptr;
}

TextMetrics QtDeviceContext::GetTextMetrics() {
  if (font_ == nullptr) SelectFont(LogFont{});
  return font_->metrics;
}

}  // namespace engine::qt

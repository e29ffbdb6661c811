/*
 * Draws the command buttons' faces and the frame's icon in code, so they need no image files. For
 * a button, ButtonIcon has Face paint the command at two sizes through Draw, then prefers the
 * desktop theme's icon if ThemeName gives a name the theme has. The drawing helpers share one
 * painter and leave their pen and brush set on it, so the order of calls decides both colours and
 * what covers what.
 */
#include "viewer/shell/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "viewer/shell/commands.h"

namespace shell {
namespace {

// The side of the grid that the coordinates in Draw are given in; Face scales the painter, so they
// hold at each size.
constexpr int kSize = 24;
const QColor kInk(40, 40, 48);
const QColor kPaper(252, 252, 248);
const QColor kAccent(52, 101, 164);

// A sheet of paper with a folded corner, the base of several faces.
void Sheet(QPainter& p, QRectF r) {
  QPainterPath path;
  // The fold grows with the sheet: a width of 13 gives a corner of 3.9.
  const qreal fold = r.width() * 0.3;
  path.moveTo(r.topLeft());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  p.setBrush(kPaper);
  p.drawPath(path);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// Draws a magnifying glass around `c`. The handle starts at 0.7 of the radius on both axes, which
// is about the rim at 45 degrees, and ends at 1.8: centre 10 and radius 6 give 14.2 to 20.8,
// inside the grid of 24. The pen goes back to thin ink at the end, but the brush stays light blue,
// so a caller sets its own before filling another shape.
void Lens(QPainter& p, QPointF c, qreal radius) {
  p.setBrush(QColor(200, 220, 245));
  p.drawEllipse(c, radius, radius);
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(radius * 0.7, radius * 0.7), c + QPointF(radius * 1.8, radius * 1.8));
  p.setPen(QPen(kInk, 1.2));
}

// Rows are 3 units apart: y0 = 8 and n = 3 give lines at 8, 11 and 14.
void Lines(QPainter& p, qreal x0, qreal x1, qreal y0, int n) {
  for (int i = 0; i < n; ++i) p.drawLine(QPointF(x0, y0 + 3 * i), QPointF(x1, y0 + 3 * i));
}

void Draw(QPainter& p, int id) {
  // The outline pen that the cases start from. Many edges lie on half units, so at scale 1 a line
  // about one pixel wide falls on one row of pixels instead of blurring across two.
  p.setPen(QPen(kInk, 1.2));
  switch (id) {
    case CM_FILENEW:
      Sheet(p, {5.5, 2.5, 13, 19});
      p.setPen(QPen(kAccent, 2));
      p.drawLine(QPointF(15, 17), QPointF(21, 17));
      p.drawLine(QPointF(18, 14), QPointF(18, 20));
      break;
    case CM_FILEOPEN: {
      p.setBrush(QColor(233, 185, 110));
      p.drawRect(QRectF(2.5, 6.5, 17, 13));
      p.drawRect(QRectF(2.5, 4.5, 7, 2));
      QPainterPath flap;
      flap.moveTo(5.5, 10.5);
      flap.lineTo(22.5, 10.5);
      flap.lineTo(19.5, 19.5);
      flap.lineTo(2.5, 19.5);
      flap.closeSubpath();
      p.setBrush(QColor(252, 214, 140));
      p.drawPath(flap);
      break;
    }
    case CM_FILESAVE:
      p.setBrush(kAccent);
      p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
      p.setBrush(kPaper);
      p.drawRect(QRectF(6.5, 3.5, 11, 7));
      p.setBrush(QColor(220, 220, 220));
      p.drawRect(QRectF(7.5, 14.5, 9, 6));
      break;
    case CM_EDITCUT:
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(7, 18), 3, 3);
      p.drawEllipse(QPointF(17, 18), 3, 3);
      p.setPen(QPen(kInk, 1.8));
      p.drawLine(QPointF(9, 16), QPointF(17, 3));
      p.drawLine(QPointF(15, 16), QPointF(7, 3));
      break;
    case CM_EDITCOPY:
      Sheet(p, {3.5, 2.5, 11, 14});
      // Drawn second, so its paper fill hides the corner of the first sheet behind it.
      Sheet(p, {9.5, 7.5, 11, 14});
      break;
    case CM_EDITPASTE:
      p.setBrush(QColor(190, 140, 80));
      p.drawRoundedRect(QRectF(4.5, 4.5, 15, 17), 1.5, 1.5);
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(8.5, 2.5, 7, 4));
      Sheet(p, {10.5, 9.5, 11, 13});
      break;
    case CM_EDITUNDO: {
      p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
      QPainterPath arc;
      arc.moveTo(7, 10);
      arc.cubicTo(12, 5, 21, 7, 20, 14);
      arc.cubicTo(19, 19, 13, 20, 10, 19);
      // Without this a brush would fill the open curve, since drawPath fills as well as strokes.
      p.setBrush(Qt::NoBrush);
      p.drawPath(arc);
      QPolygonF head({QPointF(3, 13), QPointF(5, 5), QPointF(11, 10)});
      p.setPen(Qt::NoPen);
      p.setBrush(kAccent);
      p.drawPolygon(head);
      break;
    }
    case CM_EDITFIND:
      Lens(p, {10, 10}, 6);
      break;
    case CM_EDITFINDNEXT:
      Lens(p, {9, 9}, 5.5);
      // Set after Lens, which puts the ink pen back; the arrow is to have no outline.
      p.setPen(Qt::NoPen);
      p.setBrush(kAccent);
      p.drawPolygon(QPolygonF({QPointF(15, 4), QPointF(22, 8), QPointF(15, 12)}));
      break;
    case CM_FILEPRINT:
      // Painted back to front: the sheet reaches down to 11.5, behind the body that begins at 9.5,
      // and the page coming out at 15.5 lies over the body.
      Sheet(p, {6.5, 2.5, 11, 9});
      p.setBrush(QColor(180, 180, 185));
      p.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 2, 2);
      p.setBrush(kPaper);
      p.drawRect(QRectF(6.5, 15.5, 11, 6));
      p.setBrush(QColor(110, 190, 90));
      p.drawEllipse(QPointF(18, 12.5), 1, 1);
      break;
    case CM_FILEPRINTPREVIEW:
      Sheet(p, {3.5, 2.5, 14, 19});
      Lines(p, 6, 13, 8, 3);
      // Comes after the lines so that the glass, which spans 9.5 to 18.5, covers the end of the
      // lowest one.
      Lens(p, {14, 14}, 4.5);
      break;
    default:
      break;
  }
}

// The theme's names of the faces, used where the desktop has an icon theme.
const char* ThemeName(int id) {
  switch (id) {
    case CM_FILENEW:
      return "document-new";
    case CM_FILEOPEN:
      return "document-open";
    case CM_FILESAVE:
      return "document-save";
    case CM_EDITCUT:
      return "edit-cut";
    case CM_EDITCOPY:
      return "edit-copy";
    case CM_EDITPASTE:
      return "edit-paste";
    case CM_EDITUNDO:
      return "edit-undo";
    case CM_EDITFIND:
      return "edit-find";
    case CM_EDITFINDNEXT:
      return "go-next";
    case CM_FILEPRINT:
      return "document-print";
    case CM_FILEPRINTPREVIEW:
      return "document-print-preview";
    case CM_NEXTPAGE:
      return "go-next";
    case CM_PREVPAGE:
      return "go-previous";
    default:
      // Null makes ButtonIcon use the drawn face.
      return nullptr;
  }
}

QPixmap Face(int id, int scale) {
  // Scale 2 gives 48 by 48 pixels, drawn afresh from the same coordinates rather than enlarged, so
  // it stays sharp. The transparent fill is needed because a new pixmap's contents are undefined.
  QPixmap pm(kSize * scale, kSize * scale);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  Draw(p, id);
  return pm;
}

}  // namespace

QIcon ButtonIcon(int id) {
  QIcon own;
  // With both sizes in the icon, Qt can pick the larger where the screen has more pixels per unit.
  own.addPixmap(Face(id, 1));
  own.addPixmap(Face(id, 2));
  const char* name = ThemeName(id);
  // The name is tested first, so a null never reaches the theme look-up.
  return name && QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : own;
}

QIcon FrameIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The design is on a grid of 32, so size 16 is drawn at 0.5 and 48 at 1.5. The divisor is a
    // floating-point number because whole-number division would make those 0 and 1.
    p.scale(size / 32.0, size / 32.0);
    // A page with the character for "text" on it, and a red edge as the viewer marks the paper.
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(5.5, 2.5, 21, 27));
    p.setPen(QPen(QColor(220, 0, 0), 1.6));
    // The red lines follow the page's own bottom and right edges, 2.5 + 27 = 29.5 and 5.5 + 21 =
    // 26.5, and are drawn later to cover the ink there.
    p.drawLine(QPointF(5.5, 29.5), QPointF(26.5, 29.5));
    p.drawLine(QPointF(26.5, 29.5), QPointF(26.5, 2.5));
    p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
    // A stylised 文: the dot, the bar and the crossing strokes.
    p.drawLine(QPointF(16, 7), QPointF(16, 9.5));
    p.drawLine(QPointF(9, 11.5), QPointF(23, 11.5));
    p.drawLine(QPointF(11.5, 13), QPointF(22, 25.5));
    p.drawLine(QPointF(20.5, 13), QPointF(10, 25.5));
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace shell

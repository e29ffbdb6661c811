/*
 * Lets the user select text on the page by dragging a rectangle, copies it, and paints selection,
 * search hits and source mark over the view. An event filter on the viewport turns mouse positions
 * into a box in the pixels of the searched text's resolution, and the overlay maps such boxes back
 * to viewport pixels at each paint, so a scroll needs only a repaint. The selection is stored with
 * its page, load count and file stamp, which Refresh compares on every document change to drop
 * what no longer applies.
 */
#include "viewer/shell/text_selection.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "viewer/engine/engine.h"
#include "viewer/shell/app.h"
#include "viewer/shell/find_bar.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/view_window.h"

namespace shell {

// Drawn over the view's page: every hit of the page (the one shown stronger), the selection and the
// marked source line. It takes no mouse events; the view's viewport gets them.
class PageOverlay : public QWidget {
 public:
  PageOverlay(TextTools& tools, QWidget* viewport) : QWidget(viewport), tools_(tools) {
    setObjectName("TextOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(viewport->rect());
    // A child widget created after its parent became visible stays hidden until it is shown
    // itself.
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TextTools& tools_;
};

void PageOverlay::paintEvent(QPaintEvent*) {
  if (!tools_.HasDocument()) return;
  QPainter painter(this);
  const int page = tools_.shown_page();
  const std::vector<engine::TextHit>& hits = tools_.hits();
  // The loop runs over the hits of the whole document, because current_hit() is an index into that
  // full list; hits of other pages are skipped.
  for (size_t i = 0; i < hits.size(); ++i) {
    if (hits[i].page != page) continue;
    const bool current = static_cast<int>(i) == tools_.current_hit();
    for (const QRect& r : tools_.ShownRects(hits[i]))
      painter.fillRect(r, current ? QColor(255, 128, 0, 140) : QColor(255, 220, 0, 110));
  }
  if (const std::optional<engine::TextBox> selection = tools_.selection()) {
    const QRect r = tools_.ToViewport(*selection);
    painter.fillRect(r, QColor(0, 120, 215, 60));
    painter.setPen(QColor(0, 120, 215));
    // A one-pixel pen draws one column and one row beyond the rectangle's size. Taking one off
    // keeps the outline on the filled area: a fill of columns 5 to 14 is outlined at 5 and 14, not
    // 15.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
  if (const std::optional<engine::TextBox> mark = tools_.source_mark()) {
    const QRect r = tools_.ToViewport(*mark).adjusted(-2, -2, 2, 2);
    painter.fillRect(r, QColor(0, 170, 0, 60));
    painter.setPen(QColor(0, 150, 0));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

TextTools::TextTools(OrvaneApp& app, SDIDecFrame& frame, TMyWindow& view)
    : app_(app), frame_(frame), view_(view), bar_(new FindBar(&frame)) {
  frame_.addToolBar(Qt::BottomToolBarArea, bar_);
  bar_->hide();
  overlay_ = new PageOverlay(*this, view_.viewport());
  view_.viewport()->installEventFilter(this);
  connect(bar_, &FindBar::next, this, &TextTools::FindNext);
  connect(bar_, &FindBar::previous, this, &TextTools::FindPrevious);
  // Closing the bar forgets the search, so the repaint shows no hits, and hands the keyboard back
  // to the view.
  connect(bar_, &FindBar::closed, this, [this] {
    hits_.clear();
    current_ = -1;
    needle_.clear();
    overlay_->update();
    view_.setFocus();
  });
  connect(&app_.Document(), &DocumentModel::documentChanged, this, &TextTools::Refresh);
  // The overlay stays fixed to the viewport while the page moves beneath it, so each scroll must
  // repaint it. The empty qOverload picks the update() without arguments, and the bar's value is
  // dropped.
  connect(view_.horizontalScrollBar(), &QScrollBar::valueChanged, overlay_, qOverload<>(&QWidget::update));
  connect(view_.verticalScrollBar(), &QScrollBar::valueChanged, overlay_, qOverload<>(&QWidget::update));
  connect(&server_, &RequestServer::request, this, &TextTools::HandleRequest);
}

TextTools::~TextTools() = default;

// False while printing too, which stops both the overlay's painting and new mouse selections for
// that time.
bool TextTools::HasDocument() const {
  return !app_.Document().printing() && !app_.CurrentFileName.empty() && view_.eng().pagecount > 0;
}

int TextTools::CurrentPage() const { return view_.eng().curpagen; }

// Brings the text up to date with the current file before it is used; a failure is told in the
// status bar and the caller has to give up.
bool TextTools::Ready() {
  if (!HasDocument()) return false;
  if (!text_.Update(app_.CurrentFileName, view_)) {
    Status("The text of this document cannot be read");
    return false;
  }
  return true;
}

void TextTools::Status(const QString& text) { frame_.statusBar()->showMessage(text); }

void TextTools::Refresh() {
  // What the Search menu can do follows the document through the frame's enabling.
  // A selection belongs to its page of its document: another page, another document opened (the same
  // file again too) or the file read again leave none.
  if (selection_page_ != CurrentPage() || selection_load_ != view_.load_count() ||
      selection_of_ != view_.eng().file_stamp()) {
    selection_.reset();
    selection_page_ = -1;
  }
  // Another document, or the file read again: the hits of the old one are no places of the new.
  if (!hits_.empty() && view_.eng().file_stamp() != hits_of_) {
    hits_.clear();
    // The current hit is an index into the list just emptied, so it must go with it.
    current_ = -1;
    needle_.clear();
  }
  overlay_->setGeometry(view_.viewport()->rect());
  overlay_->update();
}

void TextTools::RepaintOverlay() { overlay_->update(); }

// The box's right and bottom are exclusive, while QRect's corner points are inclusive, hence the
// minus one. Rounding outward keeps the whole box covered: at s = 0.5, a box from 3 to 8 becomes
// columns 1 to 3, before the page's origin is added.
QRect TextTools::ToViewport(const engine::TextBox& box) const {
  const double s = text_.dpi() > 0 ? view_.ShownDpi() / text_.dpi() : 1;
  const QPoint origin = -view_.PageOrigin();
  const int left = static_cast<int>(std::floor(box.left * s)),
            top = static_cast<int>(std::floor(box.top * s));
  const int right = static_cast<int>(std::ceil(box.right * s)),
            bottom = static_cast<int>(std::ceil(box.bottom * s));
  return QRect(QPoint(left, top) - origin, QPoint(right - 1, bottom - 1) - origin);
}

std::vector<QRect> TextTools::ShownRects(const engine::TextHit& hit) {
  std::vector<QRect> rects;
  // The page as drawn has the same characters in the same order as the text searched: the hit's items
  // there, joined a line at a time.
  const engine::PageText* shown = hit.page == CurrentPage() ? text_.ShownPage(hit.page, view_) : nullptr;
  const std::vector<engine::PageText>& pages = text_.pages();
  // The order of the tests matters: the page pointer and both item counts are checked before any
  // item is read. Only the hit's first and last characters are compared, as a cheap sign that the
  // two texts agree.
  const bool same =
      shown && hit.page >= 0 && static_cast<size_t>(hit.page) < pages.size() &&
      hit.last < shown->items.size() && hit.last < pages[static_cast<size_t>(hit.page)].items.size() &&
      shown->items[hit.first].text == pages[static_cast<size_t>(hit.page)].items[hit.first].text &&
      shown->items[hit.last].text == pages[static_cast<size_t>(hit.page)].items[hit.last].text;
  // Without a matching drawn page, the boxes found by the search are scaled instead, which may sit
  // slightly off the drawn characters.
  if (!same || text_.shown_dpi() <= 0) {
    for (const engine::TextBox& box : hit.boxes) rects.push_back(ToViewport(box));
    return rects;
  }
  std::vector<engine::TextBox> boxes;
  for (size_t k = hit.first; k <= hit.last; ++k) {
    const engine::TextItem& item = shown->items[k];
    // An item that begins a line opens a new box, others widen the last one. For items 4 to 9 with
    // a line beginning at 7, this gives one box for 4 to 6 and one for 7 to 9.
    if (boxes.empty() || (k > hit.first && item.line_before)) {
      boxes.push_back(item.box);
    } else {
      boxes.back() = boxes.back().United(item.box);
    }
  }
  // These boxes come from the page as drawn, so they scale from shown_dpi(), not from dpi() as in
  // ToViewport.
  const double s = view_.ShownDpi() / text_.shown_dpi();
  const QPoint origin = view_.ScrollPosition() * kScrollUnit;
  for (const engine::TextBox& box : boxes) {
    const int left = static_cast<int>(std::floor(box.left * s)),
              top = static_cast<int>(std::floor(box.top * s));
    const int right = static_cast<int>(std::ceil(box.right * s)),
              bottom = static_cast<int>(std::ceil(box.bottom * s));
    rects.push_back(QRect(QPoint(left, top) - origin, QPoint(right - 1, bottom - 1) - origin));
  }
  return rects;
}

// The reverse of ToViewport for a single point. Floor, unlike a plain cast, keeps points left of
// or above the page negative: -0.5 becomes -1, not 0.
QPoint TextTools::ToPaper(QPoint viewport_point) const {
  const double s = view_.ShownDpi() > 0 && text_.dpi() > 0 ? text_.dpi() / view_.ShownDpi() : 1;
  const QPoint page = viewport_point - view_.PageOrigin();
  return QPoint(static_cast<int>(std::floor(page.x() * s)), static_cast<int>(std::floor(page.y() * s)));
}

void TextTools::ScrollTo(const engine::TextBox& box) {
  const QRect r = ToViewport(box);
  const QRect shown = view_.viewport()->rect();
  if (shown.contains(r)) return;
  QScrollBar* h = view_.horizontalScrollBar();
  QScrollBar* v = view_.verticalScrollBar();
  // Adding the scrolled distance turns the viewport position into one that does not depend on
  // scrolling; the bars count in steps of kScrollUnit pixels.
  const QPoint at = r.topLeft() + view_.ScrollPosition() * kScrollUnit;
  // Each axis moves only if the box sticks out on it. The box's left then lands about a quarter of
  // the width in, and its top about a third down, so that text around it shows too; the bars limit
  // values beyond their range.
  if (r.left() < shown.left() || r.right() > shown.right())
    h->setValue((at.x() - shown.width() / 4) / kScrollUnit);
  if (r.top() < shown.top() || r.bottom() > shown.bottom())
    v->setValue((at.y() - shown.height() / 3) / kScrollUnit);
  overlay_->update();
}

// Empty when nothing is selected, when the selection belongs to another page, or when that page
// has no text entry.
QString TextTools::SelectedText() const {
  if (!selection_ || selection_page_ != CurrentPage()) return {};
  const std::vector<engine::PageText>& pages = text_.pages();
  if (selection_page_ < 0 || selection_page_ >= static_cast<int>(pages.size())) return {};
  // The characters the rectangle covers as the page is drawn, where they stand at the view's
  // resolution.
  const engine::PageText& text = pages[static_cast<size_t>(selection_page_)];
  // The drawn page's text is used only if it has as many items as the searched text; otherwise the
  // rectangle is applied to the searched text unscaled.
  if (const engine::PageText* shown = text_.ShownPage(selection_page_, view_);
      shown && shown->items.size() == text.items.size() && text_.dpi() > 0) {
    const double s = text_.shown_dpi() / text_.dpi();
    const engine::TextBox& b = *selection_;
    const engine::TextBox area{
        static_cast<int>(std::floor(b.left * s)), static_cast<int>(std::floor(b.top * s)),
        static_cast<int>(std::ceil(b.right * s)), static_cast<int>(std::ceil(b.bottom * s))};
    return QString::fromStdString(shown->TextIn(area));
  }
  return QString::fromStdString(text.TextIn(*selection_));
}

void TextTools::CopyText() {
  const QString text = SelectedText();
  // An empty selection leaves the clipboard as it was.
  if (text.isEmpty()) {
    Status("No text selected: drag a rectangle over the page");
    return;
  }
  QApplication::clipboard()->setText(text);
  Status(QString("Copied %1 characters").arg(text.size()));
}

bool TextTools::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_.viewport()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
      // No layout manages the overlay, so it has to be resized by hand along with the viewport.
      overlay_->setGeometry(view_.viewport()->rect());
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !HasDocument()) break;
      // Continuous pages: the page pressed on is the one selected from or looked up in the source.
      view_.TakePageAt(mouse->position().toPoint());
      if (mouse->modifiers() & Qt::ControlModifier) {
        EditSourceAt(mouse->position().toPoint());
        // Returning true keeps this press from the viewport, and no drag starts from it.
        return true;
      }
      drag_from_ = ToPaper(mouse->position().toPoint());
      // A press alone clears the old selection; only a following move makes a new one, so a plain
      // click deselects.
      selection_.reset();
      overlay_->update();
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!drag_from_ || !(mouse->buttons() & Qt::LeftButton)) break;
      if (!Ready()) break;
      const QPoint to = ToPaper(mouse->position().toPoint());
      // The corners are sorted so a drag may go in any direction, and the plus one makes the far
      // edges exclusive. From (40, 10) to (25, 12) the box is left 25, top 10, right 41, bottom
      // 13; it is never empty.
      selection_ =
          engine::TextBox{std::min(drag_from_->x(), to.x()), std::min(drag_from_->y(), to.y()),
                          std::max(drag_from_->x(), to.x()) + 1, std::max(drag_from_->y(), to.y()) + 1};
      // Refresh compares these three values to decide whether the selection still holds.
      selection_page_ = CurrentPage();
      selection_load_ = view_.load_count();
      selection_of_ = view_.eng().file_stamp();
      overlay_->update();
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !drag_from_) break;
      drag_from_.reset();
      // X11's primary selection holds the selected text, for a middle click elsewhere.
      const QString text = SelectedText();
      // Platforms without a primary selection are skipped, and a click that selected nothing
      // leaves the present one untouched.
      if (!text.isEmpty() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(text, QClipboard::Selection);
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace shell

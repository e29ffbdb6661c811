// Continuous pages and the desk: the view's layout of its pages, their drawing around the window, and
// the current page that follows the window's middle.
#include "viewer/shell/continuous_view.h"

#include <QMainWindow>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "viewer/shell/app.h"
#include "viewer/shell/thumbnails.h"
#include "viewer/shell/view_window.h"

namespace shell {

QSize PageLayout::Content() const {
  const int n = std::max(1, pages);
  return {paper.width() + 2 * Margin(), n * paper.height() + (n - 1) * kPageGap + 2 * Margin()};
}

QRect PageLayout::Page(int n) const {
  int x = 0, y = 0;
  if (desk) {
    // Centred in a window larger than the desk, else a margin from the desk's corner.
    x = std::max(kDeskMargin, (window.width() - paper.width()) / 2);
    y = pages > 1 ? kDeskMargin : std::max(kDeskMargin, (window.height() - paper.height()) / 2);
  }
  if (pages > 1) y += std::clamp(n, 0, pages - 1) * (paper.height() + kPageGap);
  return {QPoint(x, y), paper};
}

int PageLayout::PageAt(int y) const {
  if (pages <= 1) return 0;
  const int step = paper.height() + kPageGap;
  // Each page's band starts half a gap above it.
  const int from = y - Page(0).top() + kPageGap / 2;
  const int n = from < 0 ? 0 : from / std::max(1, step);
  return std::clamp(n, 0, pages - 1);
}

const DrawnPages::Entry* DrawnPages::Covering(int page, const QRect& needed) const {
  for (const Entry& e : entries_) {
    if (e.page == page && e.part.contains(needed)) return &e;
  }
  return nullptr;
}

const DrawnPages::Entry* DrawnPages::Of(int page) const {
  for (const Entry& e : entries_) {
    if (e.page == page) return &e;
  }
  return nullptr;
}

long long DrawnPages::pixels() const {
  long long n = 0;
  for (const Entry& e : entries_) n += static_cast<long long>(e.image.width()) * e.image.height();
  return n;
}

void DrawnPages::Put(Entry entry) {
  const int near = entry.page;
  std::erase_if(entries_, [near](const Entry& e) { return e.page == near; });
  entries_.push_back(std::move(entry));
  while (entries_.size() > kKept || (entries_.size() > 1 && pixels() > kMostPixels)) {
    auto far = std::max_element(entries_.begin(), entries_.end(), [near](const Entry& a, const Entry& b) {
      return std::abs(a.page - near) < std::abs(b.page - near);
    });
    entries_.erase(far);
  }
}

// The view's side of it.

void TMyWindow::SetupPageViews() {
  // A scroll the user makes (a key, the wheel, the bar) gives the current page back to the window's
  // middle; one a command makes to show its page keeps that page current.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { follow_middle_ = true; });
  ahead_ = new QTimer(this);
  ahead_->setSingleShot(true);
  connect(ahead_, &QTimer::timeout, this, &TMyWindow::DrawAhead);
  desk_ = settings().desk;
  continuous_ = settings().continuous;
  UpdateRange();
  // The strip docks in the frame, which takes the view as its client after this.
  // The strip joins the frame once the frame has this view; the View menu shows it wanted at once.
  if (settings().thumbnails) {
    thumbnails_ = true;
    QTimer::singleShot(0, this, [this] { SetThumbnails(true); });
  }
}

ThumbnailStrip* TMyWindow::thumbnails() const { return thumbs_; }

PageLayout TMyWindow::Layout() const {
  const int pages = continuous_ && engine_ ? std::max<int>(1, engine_->pagecount) : 1;
  return {PaperSize(), pages, desk_, viewport()->size()};
}

QPoint TMyWindow::PageTopLeft() const {
  return Layout().Page(continuous_ && engine_ ? engine_->curpagen : 0).topLeft();
}

QPoint TMyWindow::PageOrigin() const { return PageTopLeft() - ScrollPosition() * kScrollUnit; }

QSize TMyWindow::LaidOutRange() const {
  const QSize content = Layout().Content();
  return {(content.width() + kScrollUnit - 1) / kScrollUnit,
          (content.height() + kScrollUnit - 1) / kScrollUnit};
}

void TMyWindow::SetContinuous(bool on) {
  if (on == continuous_) return;
  continuous_ = on;
  drawn_.Clear();
  UpdateRange();
  if (on) {
    PlacePage();
  } else {
    verticalScrollBar()->setValue(0);
  }
  Invalidate();
}

void TMyWindow::CmContinuous() { SetContinuous(!continuous_); }

void TMyWindow::SetDesk(bool on) {
  if (on == desk_) return;
  desk_ = on;
  UpdateRange();
  if (continuous_) PlacePage();
  Invalidate();
}

void TMyWindow::CmDesk() { SetDesk(!desk_); }

void TMyWindow::SetThumbnails(bool on) {
  thumbnails_ = on;
  if (on && !thumbs_) {
    thumbs_ = new ThumbnailStrip(*this);
    if (auto* frame = qobject_cast<QMainWindow*>(window()))
      frame->addDockWidget(Qt::LeftDockWidgetArea, thumbs_);
    thumbs_stale_ = true;
  }
  if (thumbs_) thumbs_->setVisible(on);
  // A document loaded while the strip was hidden is drawn when it shows.
  if (on) ThumbnailsFollow(false);
}

void TMyWindow::CmThumbnails() { SetThumbnails(!thumbnails_); }

void TMyWindow::ThumbnailsFollow(bool loaded) {
  // The strip shows the document the view has: drawn again after each load.
  if (loaded) thumbs_stale_ = true;
  // No document: no thumbnails of the one before.
  if (thumbs_ && engine_->pagecount == 0) thumbs_->Clear();
  if (!thumbs_stale_ || !thumbs_ || !thumbnails_ || engine_->pagecount == 0) return;
  // The page in the window comes first: the strip's thread and the thumbnails it hands over would
  // take their share of the start-up's time.
  if (!first_painted_) {
    if (!thumbs_waiting_) {
      thumbs_waiting_ = true;
      connect(
          this, &TMyWindow::firstPainted, this,
          [this] {
            thumbs_waiting_ = false;
            ThumbnailsFollow(false);
          },
          static_cast<Qt::ConnectionType>(Qt::SingleShotConnection | Qt::QueuedConnection));
    }
    return;
  }
  thumbs_stale_ = false;
  thumbs_->Start(app_.CurrentFileName);
}

void TMyWindow::PageTurned() {
  if (!continuous_) {
    Invalidate();
    return;
  }
  PlacePage();
  viewport()->update();
  emit pageShown();
}

void TMyWindow::PlacePage() {
  if (!continuous_) return;
  follow_middle_ = false;
  const QRect place = Layout().Page(engine_->curpagen);
  placing_ = true;
  verticalScrollBar()->setValue((place.top() - Layout().Margin()) / kScrollUnit);
  placing_ = false;
}

void TMyWindow::TakePageAt(QPoint viewport_point) {
  engine::Engine& e = *engine_;
  if (!continuous_ || e.pagecount == 0) return;
  const PageLayout layout = Layout();
  const QPoint at = viewport_point + ScrollPosition() * kScrollUnit;
  const int n = layout.PageAt(at.y());
  if (n == e.curpagen || !layout.Page(n).contains(at)) return;
  follow_middle_ = false;
  e.curpagen = n;
  e.LoadPage(n);
  emit pageShown();
}

void TMyWindow::FollowMiddle() {
  engine::Engine& e = *engine_;
  if (!continuous_ || !follow_middle_ || placing_ || e.pagecount == 0) return;
  const int middle = verticalScrollBar()->value() * kScrollUnit + viewport()->height() / 2;
  const int n = Layout().PageAt(middle);
  if (n == e.curpagen) return;
  e.curpagen = n;
  e.LoadPage(n);
  emit pageShown();
}

TMyWindow::MiddlePlace TMyWindow::PlaceAtMiddle() const {
  if (!continuous_ || engine_->pagecount == 0) return {};
  const PageLayout layout = Layout();
  const int middle = verticalScrollBar()->value() * kScrollUnit + viewport()->height() / 2;
  const int n = layout.PageAt(middle);
  return {n, static_cast<double>(middle - layout.Page(n).top()) / std::max(1, layout.paper.height())};
}

void TMyWindow::KeepAtMiddle(const MiddlePlace& place) {
  if (!continuous_ || place.page < 0) return;
  const PageLayout layout = Layout();
  const double middle = layout.Page(place.page).top() + place.down * layout.paper.height();
  placing_ = true;
  verticalScrollBar()->setValue(static_cast<int>((middle - viewport()->height() / 2.0) / kScrollUnit));
  placing_ = false;
  FollowMiddle();
}

QRect TMyWindow::PartOfPage(const QRect& needed) const {
  const QSize paper = PaperSize();
  const QSize device = DevicePaperSize();
  const long long pixels = static_cast<long long>(device.width()) * device.height();
  if (pixels * (smooth_ ? SmoothFactor() : 1) <= whole_page_limit_) return {QPoint(0, 0), paper};
  // A quarter of the window more on each side: scrolling that far stays a copy. The part keeps its size
  // (within the paper) wherever it stands, so the next one reuses the image.
  const QSize view = viewport()->size().expandedTo(QSize(1, 1));
  const QSize size =
      QSize(view.width() + 2 * ((view.width() + 3) / 4), view.height() + 2 * ((view.height() + 3) / 4))
          .boundedTo(paper);
  const int x = std::clamp(needed.center().x() - size.width() / 2, 0, paper.width() - size.width());
  const int y = std::clamp(needed.center().y() - size.height() / 2, 0, paper.height() - size.height());
  return QRect(QPoint(x, y), size) | needed;
}

const DrawnPages::Entry& TMyWindow::DrawnPage(int page, const QRect& needed) {
  if (const DrawnPages::Entry* d = drawn_.Covering(page, needed)) return *d;
  engine::Engine& e = *engine_;
  DrawnPages::Entry entry;
  entry.page = page;
  entry.part = PartOfPage(needed);
  const int current = e.curpagen;
  e.curpagen = page;
  if (e.LoadPage(page) == 1) {
    DrawInto(entry.image, entry.part);
    entry.links = e.links();
  } else {
    entry.image = QImage(entry.part.size(), QImage::Format_RGB32);
    entry.image.fill(Qt::white);
  }
  e.curpagen = current;
  e.LoadPage(current);
  ++paint_count_;
  drawn_.Put(std::move(entry));
  return *drawn_.Of(page);
}

void TMyWindow::PaintBackground(QPainter& painter, const QRegion& area, const std::vector<QRect>& places) {
  if (!desk_) {
    for (const QRect& r : area) painter.fillRect(r, Qt::white);
    return;
  }
  for (const QRect& r : area) painter.fillRect(r, kDeskColour);
  for (const QRect& place : places) {
    const QRegion shadow = (QRegion(place.translated(kDeskShadow, kDeskShadow)) - place) & area;
    for (const QRect& r : shadow) painter.fillRect(r, kShadowColour);
  }
}

void TMyWindow::PaintContinuous(const QRect& area) {
  engine::Engine& e = *engine_;
  const PageLayout layout = Layout();
  const QPoint scroll = ScrollPosition() * kScrollUnit;
  const QRect visible(scroll, viewport()->size());
  QPainter painter(viewport());
  QRegion background(area);
  std::vector<QRect> places;
  if (e.pagecount > 0 && e.curpagen >= 0) {
    const int first = layout.PageAt(visible.top()), last = layout.PageAt(visible.bottom());
    for (int n = first; n <= last; ++n) {
      const QRect place = layout.Page(n);
      places.push_back(place.translated(-scroll));
      const QRect shown = place & visible;
      if (shown.isEmpty()) continue;
      const DrawnPages::Entry& d = DrawnPage(n, shown.translated(-place.topLeft()));
      const QRect at = d.part.translated(place.topLeft() - scroll);
      painter.drawImage(at.topLeft(), d.image);
      background -= at;
    }
    // The pages within a window's height of it are drawn while nothing else waits, so that scrolling
    // onto them, a line or a window's height at a time, is a copy.
    const int h = viewport()->height();
    ahead_first_ = layout.PageAt(std::max(0, visible.top() - h));
    ahead_last_ = layout.PageAt(visible.bottom() + h);
    ahead_shown_first_ = first;
    ahead_shown_last_ = last;
    if (!ahead_->isActive()) ahead_->start(0);
  }
  PaintBackground(painter, background, places);
}

void TMyWindow::DrawAhead() {
  engine::Engine& e = *engine_;
  if (!continuous_ || e.pagecount == 0 || e.curpagen < 0 || app_.Document().printing()) return;
  const QRect whole(QPoint(0, 0), PaperSize());
  if (PartOfPage(QRect(0, 0, 1, 1)) != whole) return;  // only pages drawn whole are drawn ahead
  if (drawn_.pixels() + static_cast<long long>(whole.width()) * whole.height() > DrawnPages::kAheadPixels)
    return;
  // The pages below first (the way one reads), then those above; one at a turn of the event loop.
  std::vector<int> order;
  for (int n = ahead_shown_last_ + 1; n <= ahead_last_; ++n) order.push_back(n);
  for (int n = ahead_shown_first_ - 1; n >= ahead_first_; --n) order.push_back(n);
  for (int n : order) {
    if (n < 0 || n >= e.pagecount || drawn_.Covering(n, whole)) continue;
    DrawnPage(n, whole);
    ahead_->start(0);
    return;
  }
}

const engine::PageLink* TMyWindow::ContinuousLinkAt(QPoint viewport_point) const {
  const PageLayout layout = Layout();
  const QPoint at = viewport_point + ScrollPosition() * kScrollUnit;
  const int n = layout.PageAt(at.y());
  const QRect place = layout.Page(n);
  const DrawnPages::Entry* d = drawn_.Of(n);
  if (!d || !place.contains(at)) return nullptr;
  const double scale = DrawDpi() / ShownDpi();
  const QPointF paper = QPointF(at - place.topLeft()) * scale;
  for (const engine::PageLink& l : d->links) {
    if (paper.x() >= l.left && paper.x() < l.right && paper.y() >= l.top && paper.y() < l.bottom) return &l;
  }
  return nullptr;
}

}  // namespace shell

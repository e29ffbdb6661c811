#include "viewer/shell/view_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "viewer/engine/font_search.h"
#include "viewer/engine/qt/engine_kit.h"
#include "viewer/engine/qt/figures.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/qt/qt_pk_prompt.h"
#include "viewer/shell/app.h"
#include "viewer/shell/page_memory.h"

namespace shell {
namespace {

ConfigurationFailure& Failure() {
  static ConfigurationFailure failure = EndForConfiguration;
  return failure;
}

// The paper at `dpi` in whole pixels, as the renderer draws its edges.
int PaperPixels(double dpi, double inches) {
  const double px = std::trunc(dpi * inches);
  return px >= 1 && px <= 1 << 15 ? static_cast<int>(px) : 1;
}

bool AskPage(QWidget* owner, int current, int count, int& page) {
  bool ok = false;
  const int chosen = QInputDialog::getInt(owner, "Go to Page", QString("Page (1 to %1):").arg(count), current,
                                          1, count, 1, &ok);
  if (ok) page = chosen;
  return ok;
}

}  // namespace

void SetConfigurationFailure(ConfigurationFailure failure) { Failure() = std::move(failure); }

void EndForConfiguration(const std::string& message) {
  std::cerr << message << '\n';
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromLocal8Bit(message.c_str()), QMessageBox::Ok);
  box.exec();
  std::exit(1);
}

TMyWindow::TMyWindow(OrvaneApp& app)
    : goto_dialog(AskPage),
      app_(app),
      memory_(std::make_shared<PageMemory>()),
      watch_([this] { return engine_->file_stamp(); }, [this] { return app_.Document().printing(); },
             [this] { return Reload(); }) {
  engine::ViewerSettings read;
  std::string message;
  if (!engine::LoadViewerSettings(read, message)) {
    Failure()(message);
    // A failure that returns (in tests) leaves a view with defaults that never shows a page.
  }
  // The display's own resolution where the settings ask for it (the installed default does).
  if (read.screenfromdisplay) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const double dpi = std::round(screen->logicalDotsPerInch());
      if (dpi > 0) read.dpi = dpi;
    }
  }
  kit_ = std::make_unique<engine::qt::EngineKit>(std::move(read));
  prompt_ = std::make_unique<engine::qt::QtPkPrompt>(this);
  smooth_ = kit_->settings().smoothtext;
  exact_ = kit_->settings().exactpositions;
  skip_missing_ = kit_->settings().skipmissingfonts;
  if (engine::KpathseaFinder* finder = kit_->finder()) {
    finder->making = [this](const std::string& name, int resolution) {
      emit fontProgress(
          QString("Making font %1 at %2 dpi...").arg(QString::fromStdString(name)).arg(resolution));
      // The message shows before mktexpk takes its time.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
  }
  engine_ = MakeEngine(DrawDpi());

  // Every page or document shown is the document model's change.
  connect(this, &TMyWindow::pageShown, &app_.Document(), &DocumentModel::Changed);

  // The scroller: units of 10 pixels over the paper at the shown resolution.
  range_ = QSize(static_cast<int>(std::trunc(ShownDpi() * 0.1 * PaperWidth())),
                 static_cast<int>(std::trunc(ShownDpi() * 0.1 * PaperHeight())));
  horizontalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setSingleStep(1);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);  // for the links under the pointer
  setFocusPolicy(Qt::StrongFocus);
  UpdateScrollBars();
  // Ghostscript's figures and PostScript are drawn off this thread; the page is drawn again with them.
  engine::qt::WhenReady(this, [this] {
    if (waiting_graphics_ == 0) return;
    page_dirty_ = true;
    viewport()->update();
  });
}

TMyWindow::~TMyWindow() {
  // The engine's fonts and document go before the kit they were made with.
  spare_.Clear();
  engine_.reset();
}

std::unique_ptr<engine::Engine> TMyWindow::MakeEngine(double dpi) {
  auto e = kit_->MakeEngine(dpi);
  e->SetPrompt(prompt_.get());
  e->SetExactPositions(exact_);
  e->SetSkipMissingFonts(skip_missing_);
  return e;
}

void TMyWindow::Watch(const std::string& path) { watch_.Watch(path); }

bool TMyWindow::Reload() {
  // A print job holds the document; the change is read when the job has ended.
  if (watch_.path().empty()) return false;
  if (app_.Document().printing()) {
    watch_.RetryLater();
    return false;
  }
  auto fresh = MakeEngine(engine_->dpi);
  ++read_count_;
  if (fresh->LoadDvi(watch_.path()) != 1) return false;
  Tell(*fresh);
  watch_.Passed();
  const int page = engine_->curpagen;
  engine_ = std::move(fresh);
  spare_.Clear();
  engine_->curpagen = std::clamp(page, 0, std::max(0, engine_->pagecount - 1));
  engine_->LoadPage(engine_->curpagen);
  ++reload_count_;
  UpdateRange();
  Invalidate();
  emit reloaded();
  return true;
}

int TMyWindow::LoadDvi(const std::string& path) {
  spare_.Clear();  // a new document, or the same at another resolution: the other engines are stale
  said_.clear();
  const int ok = engine_->LoadDvi(path);
  emit fontProgress(QString());
  Tell(*engine_);
  UpdateRange();  // the document's paper may not be lumora.ini's
  return ok;
}

void TMyWindow::Tell(const engine::Engine& e) {
  for (const std::string& notice : e.notices()) {
    if (!said_.insert(notice).second) continue;
    std::cerr << "lumora: " << notice << '\n';
    emit fontProgress(QString::fromLocal8Bit(notice.c_str()));
  }
}

const engine::ViewerSettings& TMyWindow::settings() const { return kit_->settings(); }

double TMyWindow::PaperWidth() const { return engine_ ? engine_->paperwidth() : settings().paperwidth; }

double TMyWindow::PaperHeight() const { return engine_ ? engine_->paperheight() : settings().paperheight; }

const engine::PageLink* TMyWindow::LinkAt(QPoint viewport_point) const {
  if (!engine_ || engine_->pagecount == 0) return nullptr;
  // The engine's links are in pixels of the drawing resolution; the viewport's point in shown pixels.
  const double scale = DrawDpi() / ShownDpi();
  const QPointF paper = QPointF(viewport_point + ScrollPosition() * kScrollUnit) * scale;
  for (const engine::PageLink& l : engine_->links()) {
    if (paper.x() >= l.left && paper.x() < l.right && paper.y() >= l.top && paper.y() < l.bottom) return &l;
  }
  return nullptr;
}

void TMyWindow::mouseMoveEvent(QMouseEvent* event) {
  const engine::PageLink* link =
      event->buttons() == Qt::NoButton ? LinkAt(event->position().toPoint()) : nullptr;
  const QString target =
      link ? QString::fromStdString(link->url ? link->target : "#" + link->target) : QString();
  if (target == hovered_) return;
  hovered_ = target;
  viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
  emit statusText(target);
}

void TMyWindow::mousePressEvent(QMouseEvent* event) {
  press_at_ = event->position().toPoint();
  QAbstractScrollArea::mousePressEvent(event);
}

void TMyWindow::mouseReleaseEvent(QMouseEvent* event) {
  // A click, not the end of a drag that selects text.
  if (event->button() == Qt::LeftButton && (event->position().toPoint() - press_at_).manhattanLength() <= 3 &&
      !(event->modifiers() & Qt::ControlModifier)) {
    if (const engine::PageLink* link = LinkAt(event->position().toPoint())) {
      FollowLink(*link);
      return;
    }
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void TMyWindow::FollowLink(const engine::PageLink& link) {
  if (link.url) {
    const QUrl url(QString::fromStdString(link.target));
    if (!QDesktopServices::openUrl(url)) {
      const std::string line = "cannot open " + link.target;
      std::cerr << "lumora: " << line << '\n';
      emit statusText(QString::fromStdString(line));
    }
    return;
  }
  const int page = engine_->AnchorPage(link.target);
  if (page < 0) {
    emit statusText(QString::fromStdString("no target " + link.target + " in the document"));
    return;
  }
  const std::string target = link.target;  // the link goes with the page it stands on
  ShowPage(page);
  hovered_.clear();
  emit statusText(QString::fromStdString("#" + target));
}

double TMyWindow::ShownDpi() const { return settings().dpi * zoom_; }

double TMyWindow::DrawDpi() const { return ShownDpi() * (smooth_ ? kSmoothFactor : 1); }

bool TMyWindow::UseResolution(double dpi) {
  if (EngineCache::SameResolution(engine_->dpi, dpi)) return true;
  std::unique_ptr<engine::Engine> next = spare_.Take(dpi);
  if (!next) {
    next = MakeEngine(dpi);
    const bool loaded = engine_->pagecount > 0 && next->LoadDvi(app_.CurrentFileName) == 1;
    emit fontProgress(QString());
    Tell(*next);
    if (engine_->pagecount > 0 && !loaded) return false;
  }
  next->curpagen = engine_->curpagen;
  next->LoadPage(next->curpagen);
  spare_.Keep(std::move(engine_));
  engine_ = std::move(next);
  return true;
}

void TMyWindow::UpdateRange() {
  const double dpi = ShownDpi();
  range_ = QSize(static_cast<int>(std::trunc(dpi * 0.1 * PaperWidth())),
                 static_cast<int>(std::trunc(dpi * 0.1 * PaperHeight())));
  UpdateScrollBars();
}

bool TMyWindow::SetZoom(double factor) {
  factor = std::clamp(factor, 0.05, std::end(kZoomSteps)[-1]);
  if (factor == zoom_) return true;
  const double old = zoom_;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // The point at the window's centre stays there.
  const QPointF centre((h->value() * kScrollUnit + viewport()->width() / 2.0) / old,
                       (v->value() * kScrollUnit + viewport()->height() / 2.0) / old);
  zoom_ = factor;
  if (!UseResolution(DrawDpi())) {
    zoom_ = old;
    return false;
  }
  UpdateRange();
  h->setValue(static_cast<int>((centre.x() * factor - viewport()->width() / 2.0) / kScrollUnit));
  v->setValue(static_cast<int>((centre.y() * factor - viewport()->height() / 2.0) / kScrollUnit));
  Invalidate();
  return true;
}

void TMyWindow::CmZoomIn() {
  for (double step : kZoomSteps) {
    if (step > zoom_ + 1e-9) {
      SetZoom(step);
      return;
    }
  }
}

void TMyWindow::CmZoomOut() {
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
    if (*it < zoom_ - 1e-9) {
      SetZoom(*it);
      return;
    }
  }
}

void TMyWindow::CmActualSize() { SetZoom(1); }

void TMyWindow::CmFitWidth() {
  // The paper and its right edge fill the window's width.
  SetZoom((viewport()->width() - 1) / (settings().dpi * PaperWidth()));
}

void TMyWindow::CmFitPage() {
  SetZoom(std::min((viewport()->width() - 1) / (settings().dpi * PaperWidth()),
                   (viewport()->height() - 1) / (settings().dpi * PaperHeight())));
}

void TMyWindow::SetSmoothText(bool on) {
  if (on == smooth_) return;
  smooth_ = on;
  if (!UseResolution(DrawDpi())) {
    smooth_ = !on;
    return;
  }
  Invalidate();
}

void TMyWindow::CmSmoothText() { SetSmoothText(!smooth_); }

void TMyWindow::SetExactPositions(bool on) {
  if (on == exact_) return;
  exact_ = on;
  // Only the drawing changes: the fonts and the document stay loaded.
  engine_->SetExactPositions(on);
  spare_.ForEach([on](engine::Engine& spare) { spare.SetExactPositions(on); });
  Invalidate();
}

void TMyWindow::CmExactPositions() { SetExactPositions(!exact_); }

void TMyWindow::CmReload() {
  if (watch_.path().empty()) return;
  Reload();
}

int TMyWindow::LoadPage(int n) { return engine_->LoadPage(n); }

bool TMyWindow::CanClose() { return engine_->CanClose(); }

void TMyWindow::Paint(engine::DeviceContext& dc) {
  engine_->SetPrintingActive(app_.Document().printing());
  engine_->SetCurrentFileName(app_.CurrentFileName);
  engine_->Paint(dc);
  if (!app_.PrintingActive) {
    // What the page's specials left undrawn: on standard error and in the status bar, once per document.
    std::string fresh;
    for (const std::string& what : engine_->undrawn()) {
      const std::string line = "page " + std::to_string(engine_->curpagen + 1) + ": not drawn: " + what;
      if (!said_.insert(line).second) continue;
      std::cerr << "lumora: " << line << '\n';
      fresh += (fresh.empty() ? line : "; " + what);
    }
    if (!fresh.empty()) emit statusText(QString::fromLocal8Bit(fresh.c_str()));
  }
  const std::string& caption = engine_->Caption();
  if (!caption.empty() && !app_.Document().printing()) {
    app_.Document().SetCaption(
        QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size())));
  }
}

void TMyWindow::CmNextPage() {
  engine::Engine& e = *engine_;
  if (e.pagecount == 0) return;
  e.curpagen += 1;
  if (e.curpagen >= e.pagecount) e.curpagen = 0;
  e.LoadPage(e.curpagen);
  Invalidate();
}

void TMyWindow::CmPrevPage() {
  engine::Engine& e = *engine_;
  if (e.pagecount == 0) return;
  e.curpagen -= 1;
  if (e.curpagen < 0) e.curpagen = e.pagecount - 1;
  e.LoadPage(e.curpagen);
  Invalidate();
}

void TMyWindow::ShowPage(int n) {
  engine::Engine& e = *engine_;
  if (e.pagecount == 0) return;
  e.curpagen = std::clamp(n, 0, e.pagecount - 1);
  e.LoadPage(e.curpagen);
  Invalidate();
}

void TMyWindow::CmFirstPage() { ShowPage(0); }

void TMyWindow::CmLastPage() { ShowPage(engine_->pagecount - 1); }

void TMyWindow::CmGotoPage() {
  const engine::Engine& e = *engine_;
  if (e.pagecount == 0 || !goto_dialog) return;
  int page = e.curpagen + 1;
  if (goto_dialog(this, e.curpagen + 1, e.pagecount, page)) ShowPage(page - 1);
}

bool TMyWindow::TurnAtEnd(bool forward) {
  const engine::Engine& e = *engine_;
  const int next = e.curpagen + (forward ? 1 : -1);
  if (e.pagecount == 0 || next < 0 || next >= e.pagecount) return false;
  ShowPage(next);
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(forward ? bar->minimum() : bar->maximum());
  return true;
}

void TMyWindow::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool forward = event->key() == Qt::Key_PageDown || (event->key() == Qt::Key_Space && !shift);
  const bool backward = event->key() == Qt::Key_PageUp || (event->key() == Qt::Key_Space && shift);
  if (!(event->modifiers() & ~Qt::ShiftModifier) && (forward || backward)) {
    // A window's height at a time; past the page's end, the next page from its top.
    if (forward ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum()) {
      TurnAtEnd(forward);
    } else {
      bar->triggerAction(forward ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
    }
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TMyWindow::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  QScrollBar* bar = verticalScrollBar();
  if (dy != 0 && (event->modifiers() & Qt::ControlModifier)) {
    if (dy > 0) {
      CmZoomIn();
    } else {
      CmZoomOut();
    }
    event->accept();
    return;
  }
  if (dy != 0) {
    const bool forward = dy < 0;
    if ((forward ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum()) && TurnAtEnd(forward)) {
      event->accept();
      return;
    }
  }
  QAbstractScrollArea::wheelEvent(event);
}

void TMyWindow::Invalidate() {
  page_dirty_ = true;
  viewport()->update();
  emit pageShown();
}

QPoint TMyWindow::ScrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TMyWindow::UpdateScrollBars() {
  const QSize view = viewport()->size();
  // The last position shows the paper's far edge; a window larger than the paper does not scroll.
  auto last = [](int units, int pixels) {
    return std::max(0, (units * kScrollUnit - pixels + kScrollUnit - 1) / kScrollUnit);
  };
  horizontalScrollBar()->setRange(0, last(range_.width(), view.width()));
  verticalScrollBar()->setRange(0, last(range_.height(), view.height()));
  horizontalScrollBar()->setPageStep(std::max(1, view.width() / kScrollUnit));
  verticalScrollBar()->setPageStep(std::max(1, view.height() / kScrollUnit));
}

void TMyWindow::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TMyWindow::scrollContentsBy(int, int) { viewport()->update(); }

void TMyWindow::SetWholePageLimit(long long pixels) {
  whole_page_limit_ = pixels;
  Invalidate();
}

QSize TMyWindow::PaperSize() const {
  // One pixel more each way for the red edges at x = width and y = height.
  return {PaperPixels(ShownDpi(), PaperWidth()) + 1, PaperPixels(ShownDpi(), PaperHeight()) + 1};
}

QRect TMyWindow::ShownRect() const {
  return QRect(ScrollPosition() * kScrollUnit, viewport()->size()) & QRect(QPoint(0, 0), PaperSize());
}

QRect TMyWindow::PartToDraw() const {
  const QSize paper = PaperSize();
  const long long pixels = static_cast<long long>(paper.width()) * paper.height();
  if (pixels * (smooth_ ? kSmoothFactor : 1) <= whole_page_limit_) return {QPoint(0, 0), paper};
  // A quarter of the window more on each side: scrolling that far stays a copy. The part keeps its size
  // (within the paper) wherever it stands, so the next one reuses the image.
  const QSize view = viewport()->size().expandedTo(QSize(1, 1));
  const QSize size =
      QSize(view.width() + 2 * ((view.width() + 3) / 4), view.height() + 2 * ((view.height() + 3) / 4))
          .boundedTo(paper);
  const QRect shown = ShownRect();
  const int x = std::clamp(shown.center().x() - size.width() / 2, 0, paper.width() - size.width());
  const int y = std::clamp(shown.center().y() - size.height() / 2, 0, paper.height() - size.height());
  return {QPoint(x, y), size};
}

void TMyWindow::RedrawPage() {
  const QRect part = PartToDraw();
  in_part_ = part.size() != PaperSize();
  QImage& image = in_part_ ? part_ : page_;
  page_origin_ = part.topLeft();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The line of the graphics Ghostscript was drawing goes; what this drawing says follows.
  if (waiting_graphics_ > 0) emit statusText(QString());
  int waiting = 0;
  if (smooth_) {
    // Drawn at a multiple of the resolution and reduced, each pixel the mean of the block it covers,
    // as a shrink factor does: grey edges where glyphs cut a pixel. A part starts at a whole block, so
    // its pixels are those of the whole page's reduction.
    const QSize big = part.size() * kSmoothFactor;
    if (smooth_page_.size() != big) smooth_page_ = QImage(big, QImage::Format_RGB32);
    smooth_page_.fill(Qt::white);
    {
      QPainter painter(&smooth_page_);
      painter.translate(-part.topLeft() * kSmoothFactor);
      engine::qt::QtDeviceContext dc(painter);
      dc.SetBackgroundWork(true);
      Paint(dc);
      waiting = dc.waiting();
    }
    image = smooth_page_.scaled(part.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The paper's edges were averaged into pink with the white beside them: drawn again at the shown
    // resolution, they are red lines of one pixel as without smooth text.
    if (!app_.Document().printing()) {
      const QSize paper = PaperSize();
      QPainter painter(&image);
      painter.translate(-part.topLeft());
      engine::qt::QtDeviceContext edges(painter);
      edges.SelectPen({255, 0, 0});
      edges.MoveTo(0, paper.height() - 1);
      edges.LineTo(paper.width() - 1, paper.height() - 1);
      edges.LineTo(paper.width() - 1, 0);
    }
  } else {
    smooth_page_ = QImage();
    if (image.size() != part.size()) {
      image = QImage();  // its memory first back, for the new image to take
      image = memory_->Image(part.size());
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-part.topLeft());
    engine::qt::QtDeviceContext dc(painter);
    dc.SetBackgroundWork(true);
    Paint(dc);
    waiting = dc.waiting();
  }
  QGuiApplication::restoreOverrideCursor();
  if (waiting > 0)
    emit statusText(
        QString("Drawing %1 with Ghostscript...").arg(waiting == 1 ? "a graphic" : "the graphics"));
  waiting_graphics_ = waiting;
  ++paint_count_;
  page_dirty_ = false;
}

void TMyWindow::paintEvent(QPaintEvent* event) {
  const QRect shown = ShownRect();
  if (page_dirty_ || (!shown.isEmpty() && !page_rect().contains(shown))) RedrawPage();
  QPainter painter(viewport());
  const QImage& page = page_image();
  const QRect image(page_origin_ - ScrollPosition() * kScrollUnit, page.size());
  // White where the page's image is not: around the paper, or what a part of it leaves.
  for (const QRect& r : QRegion(event->rect()).subtracted(image)) painter.fillRect(r, Qt::white);
  painter.drawImage(image.topLeft(), page);
  if (!first_painted_) {
    first_painted_ = true;
    emit firstPainted();
  }
}

}  // namespace shell

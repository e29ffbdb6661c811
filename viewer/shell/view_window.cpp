#include "viewer/shell/view_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <vector>

#include "viewer/engine/font_search.h"
#include "viewer/engine/qt/engine_kit.h"
#include "viewer/engine/qt/figures.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/qt/qt_pk_prompt.h"
#include "viewer/shell/app.h"
#include "viewer/shell/page_memory.h"
#include "viewer/shell/thumbnails.h"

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

bool AskPage(QWidget* owner, const QString& current, int count, QString& answer) {
  bool ok = false;
  const QString typed = QInputDialog::getText(
      owner, "Go to Page", QString("Page (TeX's number, or =1 to =%1 for its place in the file):").arg(count),
      QLineEdit::Normal, current, &ok);
  if (ok) answer = typed;
  return ok;
}

// The \count0 of each page's bop, read from the file at the page table's offsets; empty when the file
// no longer has bops there (it changed since it was loaded).
std::vector<int32_t> ReadTexNumbers(const std::string& path, const std::vector<int32_t>& offsets, int count) {
  std::vector<int32_t> numbers;
  std::ifstream in(path, std::ios::binary);
  if (!in || count < 0 || offsets.size() < static_cast<size_t>(count)) return numbers;
  constexpr int kBop = 139;
  for (const int32_t at : std::span(offsets).first(static_cast<size_t>(count))) {
    unsigned char b[5] = {};
    in.seekg(at);
    if (!in.read(reinterpret_cast<char*>(b), 5) || b[0] != kBop) return {};
    const uint32_t u = (uint32_t{b[1]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 8) | b[4];
    numbers.push_back(static_cast<int32_t>(u));
  }
  return numbers;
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
  // The screen's device pixels: the page is drawn at its real resolution, and smooth by default where
  // that is finer than the screen's logical one (unless lumora.ini says how).
  ratio_ = ratio_asked_ = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
  smooth_ = kit_->settings().smoothtext || (ratio_ > 1 && !kit_->settings().smoothtext_given);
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
  SetupPageViews();
  // Ghostscript's figures and PostScript are drawn off this thread; the page is drawn again with them.
  engine::qt::WhenReady(this, [this] {
    // Continuous pages keep drawings of several pages, any of which may have waited.
    if (waiting_graphics_ == 0 && !continuous_) return;
    page_dirty_ = true;
    drawn_.Clear();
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
  ThumbnailsFollow(true);
  emit reloaded();
  return true;
}

int TMyWindow::LoadDvi(const std::string& path) {
  spare_.Clear();  // a new document, or the same at another resolution: the other engines are stale
  said_.clear();
  // A print job reads the document again at the printer's resolution and back: no other document.
  if (!app_.Document().printing()) ++load_count_;
  const int ok = engine_->LoadDvi(path);
  load_failure_.clear();
  if (!ok) {
    load_failure_ = engine_->errorst;
    if (load_failure_.empty()) {
      // The loader says nothing of a file that does not open: the system's reason.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) {
        load_failure_ = "Can't open " + path + ": " + std::strerror(errno);
      } else {
        ::close(fd);
      }
    }
  }
  emit fontProgress(QString());
  Tell(*engine_);
  UpdateRange();  // the document's paper may not be lumora.ini's
  ThumbnailsFollow(true);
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
  if (continuous_) return ContinuousLinkAt(viewport_point);
  // The engine's links are in pixels of the drawing resolution; the viewport's point in shown pixels.
  const double scale = DrawDpi() / ShownDpi();
  const QPointF paper = QPointF(viewport_point - PageOrigin()) * scale;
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

double TMyWindow::DrawDpi() const { return ShownDpi() * ratio_ * (smooth_ ? SmoothFactor() : 1); }

bool TMyWindow::FollowPixelRatio() {
  const double now = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
  if (now == ratio_asked_) return false;
  ratio_asked_ = now;
  const double old = ratio_;
  ratio_ = now;
  if (!UseResolution(DrawDpi())) {
    // Its fonts cannot be had there: the page stays at the resolution it had, scaled by the screen.
    ratio_ = old;
    emit statusText(QString("The page cannot be drawn at the screen's resolution (%1 dpi)")
                        .arg(std::lround(ShownDpi() * now)));
    return false;
  }
  page_dirty_ = true;
  return true;
}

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
  if (continuous_ || desk_) range_ = LaidOutRange();
  UpdateScrollBars();
}

bool TMyWindow::SetZoom(double factor, QPointF anchor) {
  factor = std::clamp(factor, 0.05, std::end(kZoomSteps)[-1]);
  if (factor == zoom_) return true;
  const double old = zoom_;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // The paper's point at the anchor, in pixels of the screen's resolution.
  const QPointF paper((h->value() * kScrollUnit + anchor.x()) / old,
                      (v->value() * kScrollUnit + anchor.y()) / old);
  const MiddlePlace middle = PlaceAtMiddle();
  zoom_ = factor;
  if (!UseResolution(DrawDpi())) {
    zoom_ = old;
    return false;
  }
  UpdateRange();
  h->setValue(static_cast<int>(std::lround((paper.x() * factor - anchor.x()) / kScrollUnit)));
  v->setValue(static_cast<int>(std::lround((paper.y() * factor - anchor.y()) / kScrollUnit)));
  KeepAtMiddle(middle);
  Invalidate();
  return true;
}

void TMyWindow::ZoomStep(bool in, QPointF anchor) {
  if (in) {
    for (double step : kZoomSteps) {
      if (step > zoom_ + 1e-9) {
        SetZoom(step, anchor);
        return;
      }
    }
  } else {
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
      if (*it < zoom_ - 1e-9) {
        SetZoom(*it, anchor);
        return;
      }
    }
  }
}

void TMyWindow::CmZoomIn() { ZoomStep(true, {}); }

void TMyWindow::CmZoomOut() { ZoomStep(false, {}); }

void TMyWindow::CmActualSize() { SetZoom(1); }

void TMyWindow::CmFitWidth() {
  // The paper and its right edge fill the window's width (within the desk's margins).
  const int margins = 2 * Layout().Margin();
  SetZoom((viewport()->width() - 1 - margins) / (settings().dpi * PaperWidth()));
}

void TMyWindow::CmFitPage() {
  const int margins = 2 * Layout().Margin();
  SetZoom(std::min((viewport()->width() - 1 - margins) / (settings().dpi * PaperWidth()),
                   (viewport()->height() - 1 - margins) / (settings().dpi * PaperHeight())));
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
  // The desk's shadow stands in for the paper's red edges.
  engine_->SetPrintingActive(app_.Document().printing() || desk_);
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
  PageTurned();
}

void TMyWindow::CmPrevPage() {
  engine::Engine& e = *engine_;
  if (e.pagecount == 0) return;
  e.curpagen -= 1;
  if (e.curpagen < 0) e.curpagen = e.pagecount - 1;
  e.LoadPage(e.curpagen);
  PageTurned();
}

void TMyWindow::ShowPage(int n) {
  engine::Engine& e = *engine_;
  if (e.pagecount == 0) return;
  e.curpagen = std::clamp(n, 0, e.pagecount - 1);
  e.LoadPage(e.curpagen);
  PageTurned();
}

void TMyWindow::CmFirstPage() { ShowPage(0); }

void TMyWindow::CmLastPage() { ShowPage(engine_->pagecount - 1); }

int32_t TMyWindow::TexPageNumber(int n) {
  const engine::Engine& e = *engine_;
  // The page table ends with the postamble's two places after the pages' bops.
  const auto count = static_cast<size_t>(std::max<int>(e.pagecount, 0));
  if (tex_numbers_of_ != e.file_stamp() || tex_numbers_.size() != count) {
    tex_numbers_of_ = e.file_stamp();
    tex_numbers_ = ReadTexNumbers(app_.CurrentFileName, e.pages(), e.pagecount);
  }
  if (n >= 0 && static_cast<size_t>(n) < tex_numbers_.size()) return tex_numbers_[static_cast<size_t>(n)];
  return n + 1;
}

int TMyWindow::PageOfNumber(const QString& typed, int from, QString& why) {
  const int count = engine_->pagecount;
  QString text = typed.trimmed();
  const bool place = text.startsWith('=');
  if (place) text = text.mid(1).trimmed();
  bool ok = false;
  const long long number = text.toLongLong(&ok);
  if (!ok) {
    why = QString("\"%1\" is no page number").arg(typed.trimmed());
    return -1;
  }
  if (place) {
    if (number >= 1 && number <= count) return static_cast<int>(number - 1);
    why = QString("No page =%1: the document has %2 pages").arg(number).arg(count);
    return -1;
  }
  for (int k = 1; k <= count; ++k) {
    const int n = (from + k) % count;
    if (TexPageNumber(n) == number) return n;
  }
  why = QString("No page %1 in the document").arg(number);
  return -1;
}

void TMyWindow::CmGotoPage() {
  const engine::Engine& e = *engine_;
  if (e.pagecount == 0 || !goto_dialog) return;
  QString answer;
  if (!goto_dialog(this, QString::number(TexPageNumber(e.curpagen)), e.pagecount, answer)) return;
  QString why;
  const int page = PageOfNumber(answer, e.curpagen, why);
  if (page < 0) {
    emit statusText(why);
    return;
  }
  ShowPage(page);
}

bool TMyWindow::TurnAtEnd(bool forward) {
  const engine::Engine& e = *engine_;
  const int next = e.curpagen + (forward ? 1 : -1);
  if (continuous_ || e.pagecount == 0 || next < 0 || next >= e.pagecount) return false;
  ShowPage(next);
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(forward ? bar->minimum() : bar->maximum());
  return true;
}

void TMyWindow::keyPressEvent(QKeyEvent* event) {
  follow_middle_ = true;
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
  follow_middle_ = true;
  const int dy = event->angleDelta().y();
  QScrollBar* bar = verticalScrollBar();
  if (dy != 0 && (event->modifiers() & Qt::ControlModifier)) {
    // The point under the mouse stays under it.
    ZoomStep(dy > 0, event->position());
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
  drawn_.Clear();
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
  FollowMiddle();
}

void TMyWindow::scrollContentsBy(int, int) {
  FollowMiddle();
  viewport()->update();
}

void TMyWindow::SetWholePageLimit(long long pixels) {
  whole_page_limit_ = pixels;
  Invalidate();
}

QSize TMyWindow::DevicePaperSize() const {
  // One pixel more each way for the red edges at x = width and y = height.
  const double dpi = ShownDpi() * ratio_;
  return {PaperPixels(dpi, PaperWidth()) + 1, PaperPixels(dpi, PaperHeight()) + 1};
}

QSize TMyWindow::PaperSize() const {
  const QSize device = DevicePaperSize();
  if (ratio_ == 1) return device;
  return {static_cast<int>(std::ceil(device.width() / ratio_)),
          static_cast<int>(std::ceil(device.height() / ratio_))};
}

QRect TMyWindow::ShownRect() const {
  return QRect(ScrollPosition() * kScrollUnit - PageTopLeft(), viewport()->size()) &
         QRect(QPoint(0, 0), PaperSize());
}

QRect TMyWindow::PartToDraw() const { return PartOfPage(ShownRect()); }

void TMyWindow::RedrawPage() {
  const QRect part = PartToDraw();
  in_part_ = part.size() != PaperSize();
  QImage& image = in_part_ ? part_ : page_;
  page_origin_ = part.topLeft();
  DrawInto(image, part);
  ++paint_count_;
  page_dirty_ = false;
}

void TMyWindow::DrawInto(QImage& image, const QRect& part) {
  // The part in the screen's device pixels, where the engine draws.
  const QSize paper = DevicePaperSize();
  QRect device = part;
  if (ratio_ != 1) {
    const QPoint at(static_cast<int>(std::floor(part.left() * ratio_)),
                    static_cast<int>(std::floor(part.top() * ratio_)));
    const QSize size(static_cast<int>(std::ceil(part.width() * ratio_)),
                     static_cast<int>(std::ceil(part.height() * ratio_)));
    device = QRect(at, size.boundedTo(paper - QSize(at.x(), at.y())));
  }
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The line of the graphics Ghostscript was drawing goes; what this drawing says follows.
  if (waiting_graphics_ > 0) emit statusText(QString());
  int waiting = 0;
  if (smooth_) {
    // Drawn at a multiple of the resolution and reduced, each pixel the mean of the block it covers,
    // as a shrink factor does: grey edges where glyphs cut a pixel. A part starts at a whole block, so
    // its pixels are those of the whole page's reduction.
    const int factor = SmoothFactor();
    const QSize big = device.size() * factor;
    if (smooth_page_.size() != big) smooth_page_ = QImage(big, QImage::Format_RGB32);
    smooth_page_.fill(Qt::white);
    {
      QPainter painter(&smooth_page_);
      painter.translate(-device.topLeft() * factor);
      engine::qt::QtDeviceContext dc(painter);
      dc.SetBackgroundWork(true);
      Paint(dc);
      waiting = dc.waiting();
    }
    image = smooth_page_.scaled(device.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The paper's edges were averaged into pink with the white beside them: drawn again at the shown
    // resolution, they are red lines of one pixel as without smooth text.
    if (!app_.Document().printing() && !desk_) {
      QPainter painter(&image);
      painter.translate(-device.topLeft());
      engine::qt::QtDeviceContext edges(painter);
      edges.SelectPen({255, 0, 0});
      edges.MoveTo(0, paper.height() - 1);
      edges.LineTo(paper.width() - 1, paper.height() - 1);
      edges.LineTo(paper.width() - 1, 0);
    }
  } else {
    smooth_page_ = QImage();
    if (image.size() != device.size()) {
      image = QImage();  // its memory first back, for the new image to take
      image = memory_->Image(device.size());
    }
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-device.topLeft());
    engine::qt::QtDeviceContext dc(painter);
    dc.SetBackgroundWork(true);
    Paint(dc);
    waiting = dc.waiting();
  }
  // Shown at the screen's logical size, each of its pixels one of the screen's.
  image.setDevicePixelRatio(ratio_);
  QGuiApplication::restoreOverrideCursor();
  if (waiting > 0)
    emit statusText(
        QString("Drawing %1 with Ghostscript...").arg(waiting == 1 ? "a graphic" : "the graphics"));
  waiting_graphics_ = waiting;
}

void TMyWindow::paintEvent(QPaintEvent* event) {
  // Another screen or scale: its fonts are loaded outside the paint (the PK prompt may come up), and
  // the page drawn again once they are.
  if (devicePixelRatioF() > 0 && devicePixelRatioF() != ratio_asked_) {
    QTimer::singleShot(0, this, [this] {
      if (FollowPixelRatio()) {
        UpdateRange();
        Invalidate();
      }
    });
  }
  if (continuous_) {
    PaintContinuous(event->rect());
  } else {
    const QRect shown = ShownRect();
    if (page_dirty_ || (!shown.isEmpty() && !page_rect().contains(shown))) RedrawPage();
    QPainter painter(viewport());
    const QImage& page = page_image();
    const QRect image(page_origin_ + PageOrigin(), page.deviceIndependentSize().toSize());
    // White (or the desk) where the page's image is not: around the paper, or what a part of it leaves.
    PaintBackground(painter, QRegion(event->rect()).subtracted(image), {QRect(PageOrigin(), PaperSize())});
    painter.drawImage(image.topLeft(), page);
  }
  if (!first_painted_) {
    first_painted_ = true;
    emit firstPainted();
  }
}

}  // namespace shell

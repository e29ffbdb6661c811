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
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "dvi/config_line.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/qt/qt_pk_prompt.h"
#include "viewer/shell/app.h"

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

// After a read that failed the check, a change is read once the file has been quiet this long: TeX
// writes its output in many pieces.
constexpr int kSettleMs = 50;
// After a read that failed the check: how long until the next try, and how many tries without a change.
constexpr int kRetryMs = 400;
constexpr int kRetries = 10;

}  // namespace

// Memory for the page images. Every zoom step makes an image of another size; made afresh, each would
// take new pages from the system, and their first touch costs more than drawing the page in them. An
// image made here takes the memory of one let go before when it fits, and gives it back when its last
// copy goes (a copy may outlive the view: the images hold the memory's owner).
class PageMemory : public std::enable_shared_from_this<PageMemory> {
 public:
  ~PageMemory() {
    for (const Block& b : spare_) std::free(b.data);
  }

  QImage Image(QSize size) {
    const int stride = size.width() * 4;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(size.height());
    Block block;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The smallest that fits: the larger ones stay for larger pages.
      auto fit = spare_.end();
      for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if (it->bytes >= bytes && (fit == spare_.end() || it->bytes < fit->bytes)) fit = it;
      }
      if (fit != spare_.end()) {
        block = *fit;
        spare_.erase(fit);
      }
    }
    if (block.data == nullptr) block = {static_cast<uchar*>(std::malloc(bytes)), bytes};
    if (block.data == nullptr) return QImage(size, QImage::Format_RGB32);
    auto* lease = new Lease{shared_from_this(), block};
    return QImage(block.data, size.width(), size.height(), stride, QImage::Format_RGB32, &GiveBack, lease);
  }

 private:
  struct Block {
    uchar* data = nullptr;
    size_t bytes = 0;
  };
  struct Lease {
    std::shared_ptr<PageMemory> memory;
    Block block;
  };
  // Two kept: the whole page's and the part's of the step before.
  static constexpr size_t kKept = 2;

  static void GiveBack(void* info) {
    std::unique_ptr<Lease> lease(static_cast<Lease*>(info));
    PageMemory& m = *lease->memory;
    const std::lock_guard<std::mutex> lock(m.mutex_);
    m.spare_.push_back(lease->block);
    if (m.spare_.size() > kKept) {
      auto smallest = std::min_element(m.spare_.begin(), m.spare_.end(),
                                       [](const Block& a, const Block& b) { return a.bytes < b.bytes; });
      std::free(smallest->data);
      m.spare_.erase(smallest);
    }
  }

  std::mutex mutex_;
  std::vector<Block> spare_;
};

void SetConfigurationFailure(ConfigurationFailure failure) { Failure() = std::move(failure); }

void EndForConfiguration(const std::string& message) {
  std::cerr << message << '\n';
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromLocal8Bit(message.c_str()), QMessageBox::Ok);
  box.exec();
  std::exit(1);
}

TMyWindow::TMyWindow(OrvaneApp& app)
    : goto_dialog(AskPage), app_(app), memory_(std::make_shared<PageMemory>()) {
  std::string message;
  if (!dvi::LoadViewerSettings(settings_, message)) {
    Failure()(message);
    // A failure that returns (in tests) leaves a view with defaults that never shows a page.
  }
  prompt_ = std::make_unique<engine::qt::QtPkPrompt>(this);
  metrics_image_ = QImage(8, 8, QImage::Format_Grayscale8);
  metrics_painter_ = std::make_unique<QPainter>(&metrics_image_);
  metrics_dc_ = std::make_unique<engine::qt::QtDeviceContext>(*metrics_painter_);
  const dvi::IniLocation ini = dvi::LocateIni();
  const engine::ViewerKeys keys = ini.found ? engine::LoadViewerKeys(ini.path) : engine::ViewerKeys{};
  smooth_ = keys.smoothtext;
  exact_ = keys.exactpositions;
  if (keys.kpathsea) {
    double printer = 0;
    dvi::ReadDouble(settings_.printerdpi, printer);
    finder_ = std::make_unique<engine::KpathseaFinder>(std::vector<int>{
        static_cast<int>(std::lround(settings_.dpi)), static_cast<int>(std::lround(printer))});
    finder_->making = [this](const std::string& name, int resolution) {
      emit fontProgress(
          QString("Making font %1 at %2 dpi...").arg(QString::fromStdString(name)).arg(resolution));
      // The message shows before mktexpk takes its time.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
  }
  engine_ = MakeEngine(DrawDpi());

  reload_timer_.setSingleShot(true);
  connect(&reload_timer_, &QTimer::timeout, this, [this] {
    if (engine::FileStamp::Of(watched_) == engine_->file_stamp()) return;  // read since
    if (!Reload() && ++reload_tries_ < kRetries) reload_timer_.start(kRetryMs);
  });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &TMyWindow::FileChanged);
  // A file replaced by a new one (renamed over, or deleted and written again) leaves the watch; its
  // folder tells when it is back.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &TMyWindow::FileChanged);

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
}

TMyWindow::~TMyWindow() {
  // The engine's fonts and document go first; the painter on the metrics image before the image.
  spare_.clear();
  engine_.reset();
  metrics_dc_.reset();
  metrics_painter_.reset();
}

std::unique_ptr<engine::Engine> TMyWindow::MakeEngine(double dpi) {
  auto e = std::make_unique<engine::Engine>(settings_);
  e->dpi = dpi;
  e->SetPrompt(prompt_.get());
  e->SetMetricsContext(metrics_dc_.get());
  e->SetFontFinder(finder_.get());
  e->SetExactPositions(exact_);
  return e;
}

void TMyWindow::Watch(const std::string& path) {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  reload_timer_.stop();
  read_at_once_ = true;
  watched_ = path;
  if (path.empty()) return;
  const QString name = QString::fromLocal8Bit(path.c_str());
  watcher_.addPath(name);
  watched_file_ = engine::FileStamp::Of(path);
  watcher_.addPath(QFileInfo(name).absolutePath());
}

void TMyWindow::FileChanged() {
  if (watched_.empty()) return;
  const QString name = QString::fromLocal8Bit(watched_.c_str());
  const engine::FileStamp now = engine::FileStamp::Of(watched_);
  if (now.size < 0) return;  // gone for now: its folder says when it comes back
  // A file renamed into place is another file: the watch moves to it at once. Left alone it would stay
  // on the old file for as long as anyone holds that open, and miss the new one's changes.
  const bool watched = watcher_.files().contains(name);
  if (!watched || now.device != watched_file_.device || now.inode != watched_file_.inode) {
    if (watched) watcher_.removePath(name);
    watcher_.addPath(name);
    watched_file_ = now;
  }
  // Another file of the folder, or the old file let go of: the document shown is still the file's.
  if (now == engine_->file_stamp()) return;
  reload_tries_ = 0;
  // A file renamed into place is whole when it arrives, so a change is read at once. One that fails the
  // check is still being written: from then on changes wait for the file to be quiet, until a read
  // passes, which costs a TeX run writing in place one early read, not one per piece.
  if (read_at_once_ && !app_.PrintingActive) {
    read_at_once_ = false;
    if (Reload()) return;
  }
  reload_timer_.start(kSettleMs);
}

bool TMyWindow::Reload() {
  // A print job holds the document; the change is read when the job has ended.
  if (watched_.empty()) return false;
  if (app_.PrintingActive) {
    reload_timer_.start(kRetryMs);
    return false;
  }
  auto fresh = MakeEngine(engine_->dpi);
  ++read_count_;
  if (fresh->LoadDvi(watched_) != 1) return false;
  Tell(*fresh);
  reload_timer_.stop();
  read_at_once_ = true;
  const int page = engine_->curpagen;
  engine_ = std::move(fresh);
  spare_.clear();
  engine_->curpagen = std::clamp(page, 0, std::max(0, engine_->pagecount - 1));
  engine_->LoadPage(engine_->curpagen);
  ++reload_count_;
  UpdateRange();
  Invalidate();
  emit reloaded();
  return true;
}

int TMyWindow::LoadDvi(const std::string& path) {
  spare_.clear();  // a new document, or the same at another resolution: the other engines are stale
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

double TMyWindow::PaperWidth() const { return engine_ ? engine_->paperwidth() : settings_.paperwidth; }

double TMyWindow::PaperHeight() const { return engine_ ? engine_->paperheight() : settings_.paperheight; }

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

double TMyWindow::ShownDpi() const { return settings_.dpi * zoom_; }

double TMyWindow::DrawDpi() const { return ShownDpi() * (smooth_ ? kSmoothFactor : 1); }

bool TMyWindow::UseResolution(double dpi) {
  const auto key = [](double d) { return std::lround(d * 100); };
  if (key(engine_->dpi) == key(dpi)) return true;
  std::unique_ptr<engine::Engine> next;
  if (auto it = spare_.find(key(dpi)); it != spare_.end()) {
    next = std::move(it->second);
    spare_.erase(it);
  } else {
    next = MakeEngine(dpi);
    const bool loaded = engine_->pagecount > 0 && next->LoadDvi(app_.CurrentFileName) == 1;
    emit fontProgress(QString());
    Tell(*next);
    if (engine_->pagecount > 0 && !loaded) return false;
  }
  next->curpagen = engine_->curpagen;
  next->LoadPage(next->curpagen);
  const long old = key(engine_->dpi);
  spare_[old] = std::move(engine_);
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
  SetZoom((viewport()->width() - 1) / (settings_.dpi * PaperWidth()));
}

void TMyWindow::CmFitPage() {
  SetZoom(std::min((viewport()->width() - 1) / (settings_.dpi * PaperWidth()),
                   (viewport()->height() - 1) / (settings_.dpi * PaperHeight())));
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
  for (auto& [dpi, spare] : spare_) spare->SetExactPositions(on);
  Invalidate();
}

void TMyWindow::CmExactPositions() { SetExactPositions(!exact_); }

void TMyWindow::CmReload() {
  if (watched_.empty()) return;
  Reload();
}

int TMyWindow::LoadPage(int n) { return engine_->LoadPage(n); }

bool TMyWindow::CanClose() { return engine_->CanClose(); }

void TMyWindow::Paint(engine::DeviceContext& dc) {
  engine_->SetPrintingActive(app_.PrintingActive != 0);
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
  if (!caption.empty() && !app_.PrintingActive) {
    window()->setWindowTitle(QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size())));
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
      Paint(dc);
    }
    image = smooth_page_.scaled(part.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The paper's edges were averaged into pink with the white beside them: drawn again at the shown
    // resolution, they are red lines of one pixel as without smooth text.
    if (!app_.PrintingActive) {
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
    Paint(dc);
  }
  QGuiApplication::restoreOverrideCursor();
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

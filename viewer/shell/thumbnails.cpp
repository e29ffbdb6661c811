/*
 * Draws the pages of a document small on a worker thread and fills a dock's list with them, one
 * row a page. Start stops the drawing before it, raises the generation and launches DrawPages with
 * its own copy of the settings. The worker touches no widget: pages, font messages and the outcome
 * are queued to the strip's thread, where Take, Making and Done drop what bears an older
 * generation. The list row, the index in images_ and the page number stay equal, which clicks and
 * the mark rely on.
 */
#include "viewer/shell/thumbnails.h"

#include <QListWidget>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <iostream>
#include <utility>

#include "viewer/engine/font_search.h"
#include "viewer/engine/qt/engine_kit.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/shell/app.h"
#include "viewer/shell/view_window.h"

namespace shell {
namespace {

// The worker: an engine of its own (its own kit: the font look-up shares kpathsea's one lock, and the
// metrics context is the thread's), each page drawn as lumora-render draws it and handed to the strip.
void DrawPages(ThumbnailStrip* strip, engine::ViewerSettings settings, std::string path, double dpi,
               bool exact, int generation, std::shared_ptr<ThumbnailStrip::Run> run,
               const std::function<void(ThumbnailStrip*, int, int, QImage)>& take,
               const std::function<void(ThumbnailStrip*, int, QString)>& done,
               const std::function<void(ThumbnailStrip*, int, QString)>& making) {
  // Declared first, so destroyed last: over is set on whichever return is taken, after the engine
  // and the kit are gone, and a join that follows has next to nothing to wait for.
  struct Over {
    ThumbnailStrip::Run& run;
    ~Over() { run.over = true; }
  } over{*run};
  // Read before the settings are moved into the kit on the next line.
  const bool skip = settings.skipmissingfonts;
  engine::qt::EngineKit kit(std::move(settings));
  // A fresh machine has no fonts at the strip's resolution: mktexpk's minutes are said, not silent.
  if (engine::KpathseaFinder* finder = kit.finder()) {
    finder->making = [&](const std::string& name, int resolution) {
      making(strip, generation,
             QString("Thumbnails: making font %1 at %2 dpi...")
                 .arg(QString::fromStdString(name))
                 .arg(resolution));
    };
  }
  const std::unique_ptr<engine::Engine> e = kit.MakeEngine(dpi);
  e->SetExactPositions(exact);
  e->SetSkipMissingFonts(skip);
  // As in the view's own painting, this leaves the paper's red edges out.
  e->SetPrintingActive(true);
  e->SetCurrentFileName(path);
  if (e->LoadDvi(path) != 1) {
    done(strip, generation, QString::fromLocal8Bit(e->errorst.empty() ? "cannot read " + path : e->errorst));
    return;
  }
  int w = 0, h = 0;
  if (!engine::qt::PagePixels(dpi, e->paperwidth(), e->paperheight(), w, h)) {
    done(strip, generation, "the paper is too large for thumbnails");
    return;
  }
  // Without colour a pixel takes one byte instead of four, which counts as the images of all pages
  // are kept.
  const QImage::Format format = e->uses_colour() ? QImage::Format_RGB32 : QImage::Format_Grayscale8;
  for (int n = 0; n < e->pagecount; ++n) {
    // Looked at between pages only, so a page under way is finished first. A stopped run returns
    // without calling done.
    if (run->stop.load()) return;
    e->curpagen = n;
    if (e->LoadPage(n) != 1) {
      done(strip, generation, QString("cannot read page %1").arg(n + 1));
      return;
    }
    QImage image(w, h, format);
    image.fill(Qt::white);
    {
      // The painter must end before the image is moved away below, hence the inner block.
      QPainter painter(&image);
      engine::qt::QtDeviceContext dc(painter);
      e->Paint(dc);
    }
    take(strip, generation, n, std::move(image));
  }
  done(strip, generation, QString());
}

}  // namespace

ThumbnailStrip::ThumbnailStrip(TMyWindow& view) : QDockWidget("Thumbnails"), view_(view) {
  setObjectName("Thumbnails");
  // The View menu's toggle shows and hides the strip.
  setFeatures(QDockWidget::DockWidgetMovable);
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  list_ = new QListWidget(this);
  list_->setObjectName("ThumbnailList");
  list_->setViewMode(QListView::IconMode);
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(false);
  list_->setMovement(QListView::Static);
  list_->setResizeMode(QListView::Adjust);
  list_->setSpacing(4);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A screen at 96 dpi gives thumbnails at 24. The size comes from the settings' paper, as a first
  // guess until a page arrives.
  const double dpi = Resolution(view_.settings().dpi);
  int w = 0, h = 0;
  engine::qt::PagePixels(dpi, view_.settings().paperwidth, view_.settings().paperheight, w, h);
  const QSize icon(w, h);
  list_->setIconSize(icon);
  list_->setMinimumWidth(icon.width() + 40);
  setWidget(list_);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // A print job holds the page, as it holds the page commands.
    if (view_.App().Document().printing()) {
      // The click has already selected the other row; this puts the mark back on the page shown.
      MarkCurrent();
      return;
    }
    view_.ShowPage(list_->row(item));
  });
  connect(&view_, &TMyWindow::pageShown, this, &ThumbnailStrip::MarkCurrent);
}

// Runs before the current one were stopped by Clear. Joining here keeps the workers from queueing
// calls to a strip that is gone, and a thread still joinable when destroyed would end the program.
ThumbnailStrip::~ThumbnailStrip() {
  if (run_) run_->stop = true;
  for (auto& [thread, run] : workers_) thread.join();
}

// Does not wait for the thread, which may be busy with a page or a font; it stays in workers_ to
// be joined later.
void ThumbnailStrip::Clear() {
  if (run_) run_->stop = true;
  run_.reset();
  ++generation_;  // what the stopped thread still hands over is left unread
  images_.clear();
  list_->clear();
  complete_ = false;
  failure_.clear();
}

void ThumbnailStrip::Start(const std::string& path) {
  Clear();
  // The threads of documents before that are over.
  std::erase_if(workers_, [](auto& worker) {
    // Threads still running are kept for a later start, so this never blocks on a slow one.
    if (!worker.second->over) return false;
    worker.first.join();
    return true;
  });
  // A new Run each time, since stop is never set back to false.
  run_ = std::make_shared<Run>();
  // The results come back through the strip's event queue; an earlier document's are left unread.
  auto take = [](ThumbnailStrip* strip, int generation, int page, QImage image) {
    QMetaObject::invokeMethod(
        strip, [strip, generation, page, image] { strip->Take(generation, page, image); },
        Qt::QueuedConnection);
  };
  auto done = [](ThumbnailStrip* strip, int generation, QString failure) {
    QMetaObject::invokeMethod(
        strip, [strip, generation, failure] { strip->Done(generation, failure); }, Qt::QueuedConnection);
  };
  const double dpi = Resolution(view_.settings().dpi);
  auto making = [](ThumbnailStrip* strip, int generation, QString line) {
    QMetaObject::invokeMethod(
        strip, [strip, generation, line] { strip->Making(generation, line); }, Qt::QueuedConnection);
  };
  const engine::ViewerSettings settings = view_.settings();
  const bool exact = view_.ExactPositions();
  // The thread holds its own reference to the Run, which therefore outlives the reset in Clear.
  std::thread thread(DrawPages, this, settings, path, dpi, exact, generation_, run_,
                     std::function<void(ThumbnailStrip*, int, int, QImage)>(take),
                     std::function<void(ThumbnailStrip*, int, QString)>(done),
                     std::function<void(ThumbnailStrip*, int, QString)>(making));
  workers_.emplace_back(std::move(thread), run_);
}

void ThumbnailStrip::Making(int generation, const QString& line) {
  if (generation != generation_) return;
  said_making_ = true;
  emit view_.fontProgress(line);
}

void ThumbnailStrip::Take(int generation, int page, const QImage& image) {
  // Pages must come in order from 0: with three images held, only page 3 is taken.
  if (generation != generation_ || page != count()) return;
  // The fonts are made: the line that said so goes with the first page that has them.
  if (said_making_) {
    said_making_ = false;
    emit view_.fontProgress(QString());
  }
  images_.push_back(image);
  // The document's paper may differ from the settings' paper the constructor used.
  list_->setIconSize(image.size());
  auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image)), QString::number(page + 1), list_);
  item->setToolTip(QString("Page %1").arg(page + 1));
  item->setTextAlignment(Qt::AlignHCenter);
  // The view may have shown this page before its thumbnail existed, when there was no row to mark.
  if (page == view_.eng().curpagen) MarkCurrent();
}

void ThumbnailStrip::Done(int generation, const QString& failure) {
  if (generation != generation_) return;
  complete_ = failure.isEmpty();
  failure_ = failure;
  // Still set when no page arrived after the last font message, as when the drawing failed first.
  if (said_making_) {
    said_making_ = false;
    emit view_.fontProgress(QString());
  }
  if (!failure.isEmpty()) {
    const QString line = "No thumbnails: " + failure;
    std::cerr << "lumora: " << line.toLocal8Bit().constData() << '\n';
    emit view_.statusText(line);
  }
  emit finished();
}

int ThumbnailStrip::marked() const {
  const QList<QListWidgetItem*> chosen = list_->selectedItems();
  return chosen.isEmpty() ? -1 : list_->row(chosen.front());
}

void ThumbnailStrip::MarkCurrent() {
  const int page = view_.eng().curpagen;
  // The page may not be drawn yet; Take marks it when it comes.
  if (page < 0 || page >= list_->count()) {
    list_->clearSelection();
    return;
  }
  QListWidgetItem* item = list_->item(page);
  // The view also emits pageShown when it zooms; returning here leaves the strip where the user
  // scrolled it.
  if (item->isSelected() && list_->currentItem() == item) return;
  list_->setCurrentItem(item);
  list_->scrollToItem(item);
}

}  // namespace shell

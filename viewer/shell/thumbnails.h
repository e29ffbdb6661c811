// The strip of thumbnails beside the view: every page of the document drawn small, as lumora-render
// draws it at that resolution, by an engine of the strip's own on a thread of its own, so the view's
// first page comes as soon as before. The current page is marked; a click goes to its page.
#pragma once

#include <QDockWidget>
#include <QImage>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QListWidget;

namespace shell {

class TMyWindow;

class ThumbnailStrip : public QDockWidget {
  Q_OBJECT

 public:
  explicit ThumbnailStrip(TMyWindow& view);
  ~ThumbnailStrip() override;

  // The thumbnails' resolution: a quarter of the screen's, at which the screen's own PK files, reduced
  // four times, always stand in for fonts METAFONT cannot make that small.
  static double Resolution(double screen_dpi) { return screen_dpi / 4; }

  // Draws the pages of the document at `path` anew; the thumbnails of the one before go.
  void Start(const std::string& path);
  // Stops the drawing and lets the thumbnails go.
  void Clear();
  // The thumbnails drawn so far, first to last, and whether all are there.
  int count() const { return static_cast<int>(images_.size()); }
  const QImage& Image(int page) const { return images_[static_cast<size_t>(page)]; }
  bool complete() const { return complete_; }
  // Why the drawing failed; empty when it did not.
  const QString& failure() const { return failure_; }
  QListWidget* list() const { return list_; }
  // The page marked as the view's current one (0-based), -1 for none.
  int marked() const;

 signals:
  // Every page is drawn, or the drawing failed.
  void finished();

 public:
  // One document's drawing: told to stop by the strip, saying it is over to the strip.
  struct Run {
    std::atomic<bool> stop{false};
    std::atomic<bool> over{false};
  };

 private:
  void Making(int generation, const QString& line);
  void Take(int generation, int page, const QImage& image);
  void Done(int generation, const QString& failure);
  void MarkCurrent();

  TMyWindow& view_;
  QListWidget* list_ = nullptr;
  std::vector<QImage> images_;
  bool complete_ = false;
  bool said_making_ = false;  // a line in the status bar says the worker makes fonts
  QString failure_;
  int generation_ = 0;
  std::shared_ptr<Run> run_;
  // The threads, each with its run: joined once over (at the next start) or when the strip goes.
  std::vector<std::pair<std::thread, std::shared_ptr<Run>>> workers_;
};

}  // namespace shell

#include "viewer/shell/document_watch.h"

#include <QFileInfo>

namespace shell {
namespace {

// After a read that failed the check, a change is read once the file has been quiet this long: TeX
// writes its output in many pieces.
constexpr int kSettleMs = 50;
// After a read that failed the check: how long until the next try, and how many tries without a change.
constexpr int kRetryMs = 400;
constexpr int kRetries = 10;

}  // namespace

DocumentWatch::DocumentWatch(std::function<engine::FileStamp()> shown, std::function<bool()> held,
                             std::function<bool()> read)
    : shown_(std::move(shown)), held_(std::move(held)), read_(std::move(read)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (engine::FileStamp::Of(watched_) == shown_()) return;  // read since
    if (!read_() && ++tries_ < kRetries) timer_.start(kRetryMs);
  });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &DocumentWatch::Changed);
  // A file replaced by a new one (renamed over, or deleted and written again) leaves the watch; its
  // folder tells when it is back.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &DocumentWatch::Changed);
}

void DocumentWatch::Watch(const std::string& path) {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  timer_.stop();
  read_at_once_ = true;
  watched_ = path;
  if (path.empty()) return;
  const QString name = QString::fromLocal8Bit(path.c_str());
  watcher_.addPath(name);
  watched_file_ = engine::FileStamp::Of(path);
  watcher_.addPath(QFileInfo(name).absolutePath());
}

void DocumentWatch::Passed() {
  timer_.stop();
  read_at_once_ = true;
}

void DocumentWatch::RetryLater() { timer_.start(kRetryMs); }

void DocumentWatch::Changed() {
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
  if (now == shown_()) return;
  tries_ = 0;
  // A file renamed into place is whole when it arrives, so a change is read at once. One that fails the
  // check is still being written: from then on changes wait for the file to be quiet, until a read
  // passes, which costs a TeX run writing in place one early read, not one per piece.
  if (read_at_once_ && !held_()) {
    read_at_once_ = false;
    if (read_()) return;
  }
  timer_.start(kSettleMs);
}

}  // namespace shell

// The watch on the document's file and the policy of reading it again. A change is read at once (a file
// renamed into place is whole); after a read that fails the check (TeX still writing in place) changes
// wait for the file to be quiet, and a few later tries follow. A change that leaves the file as the
// version shown (another file of the folder changed) reads nothing.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

#include "viewer/engine/engine.h"

namespace shell {

class DocumentWatch : public QObject {
 public:
  // `shown`: the stamp of the version on screen; `held`: whether a print job holds the document;
  // `read`: reads the file again, true when it replaced the document (it calls Passed or RetryLater).
  DocumentWatch(std::function<engine::FileStamp()> shown, std::function<bool()> held,
                std::function<bool()> read);

  // Watches `path` (empty: nothing) and its folder.
  void Watch(const std::string& path);
  const std::string& path() const { return watched_; }

  // A read passed the check: changes are read at once again.
  void Passed();
  // A print job held the read back: it is tried again later.
  void RetryLater();

 private:
  void Changed();

  std::function<engine::FileStamp()> shown_;
  std::function<bool()> held_;
  std::function<bool()> read_;
  QFileSystemWatcher watcher_;
  std::string watched_;
  engine::FileStamp watched_file_;  // the file the watch was put on
  QTimer timer_;
  bool read_at_once_ = true;  // no read has failed the check since the last that passed
  int tries_ = 0;
};

}  // namespace shell

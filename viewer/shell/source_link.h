// The viewer's side of the round trip with the editor: the editor command of lumora.ini run for a source
// special (no shell in between), and the one lumora of a user that takes forward-search requests from
// later `lumora --source-position LINE:FILE FILE.dvi` runs through a local socket (a Unix stream
// socket in the user's private folder, spoken to with the system's calls: the program needs no network
// library for it at start-up).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace shell {

// Starts the editor's command, its program with its arguments as they are: no shell reads them. Gives
// false (with the reason) when there is no command or the program does not start.
bool StartEditor(const std::vector<std::string>& command, QString& why);

// The socket's name: a file in the user's runtime folder ($XDG_RUNTIME_DIR) when that folder is the
// user's alone, else in lumora-UID of the temporary folder, made with mode 700. Empty when neither can
// be had (someone else's folder, or a link, stands there); `why` then says which and why.
QString RequestServerName(QString* why = nullptr);

// Whether `path` is a real folder (no link) of the effective user that no one else may enter; with
// `create`, one that is not there is made so. `why` says what is wrong.
bool PrivateFolder(const QString& path, bool create, QString& why);

// Whether the program at the other end of a local socket runs as the effective user (SO_PEERCRED).
bool PeerIsUser(qintptr descriptor);

// A forward-search request as it travels: the line, the source file and the DVI file, absolute paths.
struct SourceRequest {
  int line = 0;
  QString file;
  QString dvi;  // empty: the document shown
};

// Hands a request to the lumora that listens, and gives whether one took it.
bool SendToRunning(const SourceRequest& request, int timeout_ms = 3000);

// The listening end: one per user, its socket removed when it goes. A socket left by a lumora that
// ended without removing it is taken over. Connections of other users are dropped unread.
class RequestServer : public QObject {
  Q_OBJECT

 public:
  explicit RequestServer(QObject* parent = nullptr);
  ~RequestServer() override;
  // Gives false when another lumora listens already (or the socket cannot be made); true when this one
  // listens (again, when asked twice).
  bool Listen();
  bool listening() const { return fd_ >= 0; }

 signals:
  void request(const shell::SourceRequest& request);

 private:
  struct Client;
  void Accept();
  void Read(int fd);
  void Drop(int fd);

  int fd_ = -1;
  QString path_;  // the socket's file, removed when the server goes
  unsigned long inode_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::map<int, std::unique_ptr<Client>> clients_;
};

}  // namespace shell

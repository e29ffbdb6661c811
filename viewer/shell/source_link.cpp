/*
 * Starts the editor as a process of its own and carries forward-search requests between runs of
 * one user over a local socket. Both ends get the socket's path from RequestServerName, which
 * takes only a folder that passes PrivateFolder, and each end checks the other with PeerIsUser
 * before it writes or reads a request. SendToRunning sends one line and waits for the answer;
 * RequestServer, once Listen has succeeded, parses the line in Accept, answers it and emits
 * `request`.
 */
#include "viewer/shell/source_link.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "viewer/engine/source_specials.h"

namespace shell {
namespace {

QString Local(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

// One request is one line: "position", the line, the file and the DVI file, tab-separated. File names
// with a tab or a line end are refused on both sides.
constexpr char kVerb[] = "position";
// Limits one read of a line, and also how much may wait without a line end before the connection
// is dropped.
constexpr qint64 kMaxRequest = 64 * 1024;

// Refuses control characters, among them the tab and line end that separate the fields. An empty
// string passes, which a request without a DVI file needs.
bool Plain(const QString& s) {
  for (QChar c : s) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool StartEditor(const std::vector<std::string>& command, QString& why) {
  if (command.empty()) {
    why = "No editor: lumora.ini has no \"editor\" line (editor PROGRAM ARGS..., with %l and %f)";
    return false;
  }
  QStringList args;
  for (size_t i = 1; i < command.size(); ++i) args << Local(command[i]);
  qint64 pid = 0;
  // Detached, so the editor lives on when the viewer ends.
  if (!QProcess::startDetached(Local(command[0]), args, QString(), &pid)) {
    why = QString("The editor %1 does not start").arg(Local(command[0]));
    return false;
  }
  return true;
}

bool PrivateFolder(const QString& path, bool create, QString& why) {
  const QByteArray name = QFile::encodeName(path);
  // A folder that exists already is no error here: the checks below judge it like a new one.
  if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    why = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  struct stat st {};
  // lstat does not follow a link, so a link to a proper folder is still seen as a link and
  // refused.
  if (::lstat(name.constData(), &st) != 0) {
    why = path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = path + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder");
  } else if (st.st_uid != ::geteuid()) {
    why = path + QString(" belongs to user %1").arg(st.st_uid);
  } else if ((st.st_mode & 077) != 0) {
    // The mask 077 picks the bits of group and others: 0750 leaves 050 and is refused, shown as
    // 750, while 0700 leaves 0.
    why = path + QString(" may be entered by others (mode %1)").arg(st.st_mode & 0777, 3, 8, QChar('0'));
  } else {
    return true;
  }
  return false;
}

QString RequestServerName(QString* why) {
  QString reason;
  // The desktop's runtime folder, when it is the user's alone; else a folder of the program's own in
  // the temporary folder, made for the user or refused when someone else's stands there.
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty() && PrivateFolder(runtime, false, reason)) return runtime + "/lumora-requests";
  const QString own = QDir::tempPath() + QString("/lumora-%1").arg(::geteuid());
  if (PrivateFolder(own, true, reason)) return own + "/requests";
  // Written only when both folders fail; the second check has then replaced the first one's
  // reason, so this tells of the temporary folder.
  if (why) *why = reason;
  return {};
}

bool PeerIsUser(qintptr descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  // The kernel supplies these credentials, not the peer's own data. A failed query counts as
  // another user.
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return length == sizeof cred && cred.uid == ::geteuid();
}

bool SendToRunning(const SourceRequest& r, int timeout_ms) {
  // Checked before connecting, so a request that cannot be sent costs no wait.
  if (r.line <= 0 || r.line >= engine::kMaxSourceLine || !Plain(r.file) || !Plain(r.dvi)) return false;
  const QString name = RequestServerName();
  if (name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeout_ms)) return false;
  // Only a lumora of the same user hears where the user is reading.
  if (!PeerIsUser(socket.socketDescriptor())) {
    std::cerr << "lumora: " << QFile::encodeName(name).constData()
              << " is held by another user's program; the request is not sent\n";
    socket.abort();
    return false;
  }
  // Both names go in through one arg call, so a file named a%4.tex keeps its %4 instead of having
  // the DVI name put there.
  const QString line = QString("%1\t%2\t%3\t%4\n").arg(kVerb).arg(r.line).arg(r.file, r.dvi);
  socket.write(line.toUtf8());
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // The answer says the request was taken.
  while (!socket.canReadLine()) {
    // The time limit starts anew with each wait, so the whole call can last longer than
    // `timeout_ms`.
    if (!socket.waitForReadyRead(timeout_ms)) return false;
  }
  return socket.readLine().trimmed() == "ok";
}

RequestServer::RequestServer(QObject* parent) : QObject(parent) {
  // Must be set before listen, which applies it when it makes the socket.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &RequestServer::Accept);
}

RequestServer::~RequestServer() { server_.close(); }

bool RequestServer::Listen() {
  QString why;
  const QString name = RequestServerName(&why);
  if (name.isEmpty()) {
    std::cerr << "lumora: no forward search from other runs: " << why.toLocal8Bit().constData() << '\n';
    return false;
  }
  if (server_.listen(name)) return true;
  if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
  // Someone answers: that lumora takes the requests. No one: a socket left behind.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(500)) return false;
  // A socket file outlives a process that ended without removing it and keeps the name in use, so
  // it has to go before the second listen.
  QLocalServer::removeServer(name);
  return server_.listen(name);
}

void RequestServer::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Connected ahead of the peer check, so a socket aborted there is deleted too.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsUser(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Data may arrive in pieces: an unfinished line stays in the buffer until the next
      // readyRead.
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) socket->abort();
        return;
      }
      // Without its line end, "position, 12, /a/x.tex, nothing" (tab-separated) still splits into
      // four parts; the empty last one means the document shown.
      const QStringList parts = QString::fromUtf8(socket->readLine(kMaxRequest)).chopped(1).split('\t');
      bool ok = parts.size() == 4 && parts[0] == kVerb;
      SourceRequest r;
      if (ok) {
        r.line = parts[1].toInt(&ok);
        r.file = parts[2];
        r.dvi = parts[3];
        ok = ok && r.line > 0 && r.line < engine::kMaxSourceLine && !r.file.isEmpty();
      }
      socket->write(ok ? "ok\n" : "refused\n");
      socket->flush();
      socket->disconnectFromServer();
      // Emitted after the answer has gone out, so the sender's wait does not depend on how long
      // the receivers of the signal take.
      if (ok) emit request(r);
    });
  }
}

}  // namespace shell

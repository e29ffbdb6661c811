#include "viewer/shell/source_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <utility>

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

namespace {

// A file descriptor closed when it goes.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int release() { return std::exchange(fd, -1); }
};

// The socket address of a name; false when the name is too long for one.
bool Address(const QString& name, sockaddr_un& addr) {
  const QByteArray path = QFile::encodeName(name);
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
  return true;
}

// A connected socket to the listener at `name`, or -1 when none listens there. The connection waits at
// most `timeout_ms` for a listener whose queue is full.
int Connect(const QString& name, int timeout_ms) {
  sockaddr_un addr{};
  if (!Address(name, addr)) return -1;
  Descriptor s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.fd < 0) return -1;
  const timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int r;
  do {
    r = ::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? s.release() : -1;
}

using SteadyClock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false at the deadline or on an error.
bool WaitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return (p.revents & events) != 0 || (p.revents & POLLHUP) != 0;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool SendToRunning(const SourceRequest& r, int timeout_ms) {
  if (r.line <= 0 || r.line >= engine::kMaxSourceLine || !Plain(r.file) || !Plain(r.dvi)) return false;
  const QString name = RequestServerName();
  if (name.isEmpty()) return false;
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  Descriptor s(Connect(name, timeout_ms));
  if (s.fd < 0) return false;
  // Only a lumora of the same user hears where the user is reading.
  if (!PeerIsUser(s.fd)) {
    std::cerr << "lumora: " << QFile::encodeName(name).constData()
              << " is held by another user's program; the request is not sent\n";
    return false;
  }
  const QByteArray line = QString("%1\t%2\t%3\t%4\n").arg(kVerb).arg(r.line).arg(r.file, r.dvi).toUtf8();
  for (qsizetype sent = 0; sent < line.size();) {
    if (!WaitFor(s.fd, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(s.fd, line.constData() + sent, static_cast<size_t>(line.size() - sent),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (n > 0) sent += n;
  }
  // The answer says the request was taken.
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (answer.size() > kMaxRequest || !WaitFor(s.fd, POLLIN, deadline)) return false;
    char buf[256];
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (n > 0) answer.append(buf, n);
  }
  return answer.left(answer.indexOf('\n')).trimmed() == "ok";
}

// One connection being read: what came so far, and its descriptor's notifier.
struct RequestServer::Client {
  QByteArray data;
  QSocketNotifier* notifier = nullptr;
};

RequestServer::RequestServer(QObject* parent) : QObject(parent) {}

RequestServer::~RequestServer() {
  for (auto& [fd, client] : clients_) {
    delete client->notifier;
    ::close(fd);
  }
  clients_.clear();
  notifier_.reset();
  if (fd_ < 0) return;
  ::close(fd_);
  // The socket's file goes unless another lumora has put its own there since.
  struct stat st {};
  const QByteArray path = QFile::encodeName(path_);
  if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_)
    ::unlink(path.constData());
}

bool RequestServer::Listen() {
  if (fd_ >= 0) return true;
  QString why;
  const QString name = RequestServerName(&why);
  if (name.isEmpty()) {
    std::cerr << "lumora: no forward search from other runs: " << why.toLocal8Bit().constData() << '\n';
    return false;
  }
  sockaddr_un addr{};
  if (!Address(name, addr)) {
    std::cerr << "lumora: no forward search from other runs: the socket's name "
              << QFile::encodeName(name).constData() << " is too long\n";
    return false;
  }
  Descriptor s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd < 0) return false;
  const QByteArray path = QFile::encodeName(name);
  int bound = ::bind(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (bound != 0 && errno == EADDRINUSE) {
    // Someone answers: that lumora takes the requests. No one: a socket left behind, taken over.
    if (const int probe = Connect(name, 500); probe >= 0) {
      ::close(probe);
      return false;
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.constData());
    bound = ::bind(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  // Only the user may connect (the folder is the user's alone as well).
  if (bound == 0) ::chmod(path.constData(), 0600);
  if (bound != 0 || ::listen(s.fd, 16) != 0) {
    std::cerr << "lumora: no forward search from other runs: " << path.constData() << ": "
              << std::strerror(errno) << '\n';
    return false;
  }
  struct stat st {};
  inode_ = ::lstat(path.constData(), &st) == 0 ? st.st_ino : 0;
  fd_ = s.release();
  path_ = name;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &RequestServer::Accept);
  return true;
}

void RequestServer::Accept() {
  for (;;) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
      if (errno == EINTR) continue;
      return;  // none waiting (or the connection went before it was taken)
    }
    if (!PeerIsUser(c)) {
      ::close(c);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->notifier = new QSocketNotifier(c, QSocketNotifier::Read, this);
    connect(client->notifier, &QSocketNotifier::activated, this, [this, c] { Read(c); });
    clients_[c] = std::move(client);
  }
}

void RequestServer::Read(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  Client& client = *it->second;
  bool ended = false;
  for (;;) {
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      client.data.append(buf, n);
      if (client.data.size() > kMaxRequest) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  const qsizetype end = client.data.indexOf('\n');
  if (end < 0) {
    // A request longer than any real one, or a connection that closed before its line ended.
    if (ended || client.data.size() > kMaxRequest) Drop(fd);
    return;
  }
  const QStringList parts = QString::fromUtf8(client.data.left(end)).split('\t');
  bool ok = end < kMaxRequest && parts.size() == 4 && parts[0] == kVerb;
  SourceRequest r;
  if (ok) {
    r.line = parts[1].toInt(&ok);
    r.file = parts[2];
    r.dvi = parts[3];
    ok = ok && r.line > 0 && r.line < engine::kMaxSourceLine && !r.file.isEmpty();
  }
  const char* answer = ok ? "ok\n" : "refused\n";
  (void)!::send(fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
  Drop(fd);
  if (ok) emit request(r);
}

void RequestServer::Drop(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  // The notifier may be the one whose signal runs now: it goes once that is over.
  it->second->notifier->setEnabled(false);
  it->second->notifier->deleteLater();
  clients_.erase(it);
  ::close(fd);
}

}  // namespace shell

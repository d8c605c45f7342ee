#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/platform/SingleInstance.h"

namespace duomark::app {

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr std::size_t kRaiseLength = sizeof kRaiseRequest - 1;
// Longer than any request: a peer that sends this much is talking nonsense.
constexpr std::size_t kMostRequestBytes = 64;

// A socket path may hold about 106 bytes, so the title is hashed into a short key. The
// user id in it keeps the users of one machine apart, wherever the folder lies.
QString KeyFor(const QString& title) {
  const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("tarnwick-duomark-%1-").arg(::geteuid()) + QString::fromLatin1(digest.toHex().left(16));
}

// Only this user may make, replace or read anything in it: a real folder (no link),
// the user's own, with no rights at all for group or others.
bool IsPrivateFolder(const QString& path) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// Made by this user: what someone else made never stands for an instance of ours.
bool OwnedByThisUser(const QString& path, mode_t type) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type &&
         st.st_uid == ::geteuid();
}

bool PeerIsThisUser(int fd) {
#ifdef SO_PEERCRED
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

// XDG_RUNTIME_DIR when it is sound, else a folder of the user's own in the temporary
// folder (made 0700 when missing). Empty when neither can be trusted: then there is no
// marker, rather than one that another user could hold or fake.
QString PrivateRuntimeFolder() {
  const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty() && IsPrivateFolder(runtime)) return runtime;
  const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("tarnwick-duomark-%1").arg(::geteuid()));
  ::mkdir(QFile::encodeName(own).constData(), 0700);
  return IsPrivateFolder(own) ? own : QString();
}

bool FillAddress(const QString& path, sockaddr_un& address) {
  const QByteArray native = QFile::encodeName(path);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (static_cast<std::size_t>(native.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
  return true;
}

// Plain local sockets instead of Qt's network module: the request is one line, and
// the module with its dependencies would cost every start several milliseconds.
// Only to a socket of this user's own, with this user listening on it.
bool SendRaiseRequest(const QString& path) {
  sockaddr_un address;
  if (!FillAddress(path, address) || !OwnedByThisUser(path, S_IFSOCK)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && PeerIsThisUser(fd) &&
              ::send(fd, kRaiseRequest, kRaiseLength, MSG_NOSIGNAL) == static_cast<ssize_t>(kRaiseLength);
  ::close(fd);
  return sent;
}

}  // namespace

// One accepted connection: reads until the request line is complete.
class SingleInstance::Connection {
 public:
  Connection(int fd, SingleInstance* owner) : fd_(fd), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, owner, [this, owner] { owner->OnReadable(this); });
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // True once the connection is done with; `raise` says whether it asked for that.
  bool Read(bool& raise) {
    char chunk[kMostRequestBytes + 1];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      if (n == 0) return true;  // closed before a whole line
      received_.append(chunk, n);
      if (received_.size() > static_cast<qsizetype>(kMostRequestBytes)) return true;
      if (const qsizetype end = received_.indexOf('\n'); end >= 0) {
        raise = received_.left(end + 1) == QByteArrayView(kRaiseRequest, kRaiseLength);
        return true;
      }
    }
  }

 private:
  int fd_;
  QSocketNotifier notifier_;
  QByteArray received_;
};

SingleInstance::SingleInstance(const QString& title, const QString& folder)
    : title_(title), folder_(folder), key_(KeyFor(title)) {
  if (folder_.isEmpty()) {
    folder_ = PrivateRuntimeFolder();
  } else {
    ::mkdir(QFile::encodeName(folder_).constData(), 0700);
  }
}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::MarkerPath() const { return QDir(folder_).filePath(key_ + QStringLiteral(".lock")); }

QString SingleInstance::SocketPath() const { return QDir(folder_).filePath(key_ + QStringLiteral(".sock")); }

bool SingleInstance::CheckSingleInstance() {
  // Without a folder that only this user can change this instance runs without a marker.
  if (folder_.isEmpty() || !IsPrivateFolder(folder_)) return false;
  lock_ = std::make_unique<QLockFile>(MarkerPath());
  // The lock is held for the whole run, so its age says nothing; only a dead
  // owner makes it stale.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return false;
  if (lock_->error() != QLockFile::LockFailedError) {
    // The marker cannot be made at all (folder not writable): run without one.
    lock_.reset();
    return false;
  }
  lock_.reset();
  if (!OwnedByThisUser(MarkerPath(), S_IFREG)) return false;

  // The running instance may still be starting up and not listening yet, so the
  // request is tried for a short while before giving up.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (SendRaiseRequest(SocketPath())) break;
    QThread::msleep(100);
  }
  return true;
}

bool SingleInstance::ListenForRaise() {
  if (!lock_ || listenFd_ >= 0) return false;
  sockaddr_un address;
  if (!FillAddress(SocketPath(), address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A socket file left by a crashed instance would block bind(); the lock says it
  // is ours now.
  ::unlink(address.sun_path);
  // Only this user may ask: the socket is made without group or other rights.
  const mode_t oldMask = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(oldMask);
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  listener_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(listener_.get(), &QSocketNotifier::activated, this, &SingleInstance::OnConnection);
  return true;
}

void SingleInstance::OnConnection() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (!PeerIsThisUser(fd)) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>(fd, this);
    Connection* raw = connection.get();
    connections_.push_back(std::move(connection));
    OnReadable(raw);  // the request may be there already
  }
}

void SingleInstance::OnReadable(Connection* connection) {
  bool raise = false;
  if (!connection->Read(raise)) return;
  // Dropped after this call returns: its notifier is what called.
  QMetaObject::invokeMethod(
      this,
      [this, connection] {
        std::erase_if(connections_, [connection](const auto& c) { return c.get() == connection; });
      },
      Qt::QueuedConnection);
  if (raise) Q_EMIT RaiseRequested();
}

void SingleInstance::Release() {
  connections_.clear();
  if (listenFd_ >= 0) {
    listener_.reset();
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(QFile::encodeName(SocketPath()).constData());
  }
  if (lock_) {
    lock_->unlock();
    lock_.reset();
  }
}

}  // namespace duomark::app

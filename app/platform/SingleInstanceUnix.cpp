#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "app/platform/SingleInstance.h"

namespace duomark::app {

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr std::size_t kRaiseLength = sizeof kRaiseRequest - 1;
// Longer than any request: a peer that sends this much is talking nonsense.
constexpr std::size_t kMostRequestBytes = 64;

// The user id in the key keeps the users of one machine apart, wherever the folder lies.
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

// A name no one can guess and bind first: the user id (which also tells a reader of
// /proc/net/unix whose it is) and 128 random bits. Well under the 107 bytes allowed.
QByteArray NewSocketName() {
  quint32 random[4];
  QRandomGenerator::system()->fillRange(random);
  return QByteArrayLiteral("tarnwick-duomark-") + QByteArray::number(::geteuid()) + '-' +
         QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
}

// Only names of the shape NewSocketName makes are used.
bool IsSocketName(const QByteArray& name) {
  const QByteArray prefix = QByteArrayLiteral("tarnwick-duomark-") + QByteArray::number(::geteuid()) + '-';
  if (!name.startsWith(prefix) || name.size() != prefix.size() + 32) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The abstract address: a zero byte, then the name, and nothing after it (the length
// is part of the address).
socklen_t FillAddress(const QByteArray& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(name.size()));
}

// The name the running instance wrote, from a plain file of this user's own (the
// folder is private, but a file is never followed through a link). Empty when there is
// none, or when it holds anything else.
QByteArray ReadSocketName(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st{};
  char text[128];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return {};
  const QByteArray name = QByteArray(text, n).trimmed();
  return IsSocketName(name) ? name : QByteArray();
}

// Writes the name so that a reader finds the whole old name or the whole new one.
bool WriteSocketName(const QString& path, const QByteArray& name) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray partial = target + ".new";
  ::unlink(partial.constData());
  const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const QByteArray line = name + '\n';
  const bool written = ::write(fd, line.constData(), static_cast<std::size_t>(line.size())) == line.size();
  ::close(fd);
  if (written && ::rename(partial.constData(), target.constData()) == 0) return true;
  ::unlink(partial.constData());
  return false;
}

// Plain local sockets instead of Qt's network module: the request is one line, and
// the module with its dependencies would cost every start several milliseconds.
// Sent only to a listener running as this user: another user may have bound the name
// after the instance that wrote it ended.
RaiseOutcome SendRaiseRequest(const QString& addressPath) {
  const QByteArray name = ReadSocketName(addressPath);
  if (name.isEmpty()) return RaiseOutcome::NoAnswer;
  sockaddr_un address;
  const socklen_t length = FillAddress(name, address);
  // Non-blocking: a listener that takes no connections must not hold this start.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return RaiseOutcome::NoAnswer;
  RaiseOutcome outcome = RaiseOutcome::NoAnswer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    if (!PeerIsThisUser(fd)) {
      outcome = RaiseOutcome::OtherUser;
    } else if (::send(fd, kRaiseRequest, kRaiseLength, MSG_NOSIGNAL) == static_cast<ssize_t>(kRaiseLength)) {
      outcome = RaiseOutcome::BroughtForward;
    }
  }
  ::close(fd);
  return outcome;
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

QString SingleInstance::AddressPath() const { return QDir(folder_).filePath(key_ + QStringLiteral(".address")); }

QString SingleInstance::SocketName() const { return QString::fromLatin1(socketName_); }

bool SingleInstance::HoldsMarker() const { return lock_ != nullptr; }

bool SingleInstance::CheckSingleInstance() {
  raise_ = RaiseOutcome::NotAsked;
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
    raise_ = SendRaiseRequest(AddressPath());
    if (raise_ == RaiseOutcome::BroughtForward) break;
    QThread::msleep(100);
  }
  return true;
}

bool SingleInstance::ListenForRaise() {
  if (!lock_ || listenFd_ >= 0) return false;
  const QByteArray name = NewSocketName();
  sockaddr_un address;
  const socklen_t length = FillAddress(name, address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // Published only once it listens, so a later start never finds a name without a socket.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0 ||
      !WriteSocketName(AddressPath(), name)) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  socketName_ = name;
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
    // Any process on the machine can reach an abstract socket: only this user may ask.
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
    socketName_.clear();
    ::unlink(QFile::encodeName(AddressPath()).constData());
  }
  if (lock_) {
    lock_->unlock();
    lock_.reset();
  }
}

}  // namespace duomark::app

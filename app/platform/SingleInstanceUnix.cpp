#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include "app/platform/SingleInstance.h"

namespace duomark::app {

namespace {

constexpr QByteArrayView kRaiseRequest = "raise\n";

// A socket path may hold about 106 bytes, so the title is hashed into a short key.
QString KeyFor(const QString& title) {
  const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("tarnwick-duomark-") + QString::fromLatin1(digest.toHex().left(16));
}

}  // namespace

SingleInstance::SingleInstance(const QString& title, const QString& folder)
    : title_(title), folder_(folder), key_(KeyFor(title)) {
  if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder_.isEmpty()) folder_ = QDir::tempPath();
}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::MarkerPath() const { return QDir(folder_).filePath(key_ + QStringLiteral(".lock")); }

QString SingleInstance::SocketPath() const { return QDir(folder_).filePath(key_ + QStringLiteral(".sock")); }

bool SingleInstance::CheckSingleInstance() {
  QDir().mkpath(folder_);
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

  // The running instance may still be starting up and not listening yet, so the
  // request is tried for a short while before giving up.
  for (int attempt = 0; attempt < 20; ++attempt) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(500)) {
      socket.write(kRaiseRequest.data(), kRaiseRequest.size());
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      break;
    }
    QThread::msleep(100);
  }
  return true;
}

bool SingleInstance::ListenForRaise() {
  if (!lock_ || server_ != nullptr) return false;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a crashed instance would block listen(); the lock says
  // it is ours now.
  QLocalServer::removeServer(SocketPath());
  if (!server_->listen(SocketPath())) return false;
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
  return true;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto handle = [this, socket] {
      // Only the one fixed request is understood; anything else is dropped.
      if (socket->bytesAvailable() > 64) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      if (socket->readLine() == kRaiseRequest) Q_EMIT RaiseRequested();
      socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    if (socket->bytesAvailable() > 0) handle();
  }
}

void SingleInstance::Release() {
  if (server_ != nullptr) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lock_) {
    lock_->unlock();
    lock_.reset();
  }
}

}  // namespace duomark::app

// The single-instance rule: a system-wide marker named by the application title,
// and a way for a second start to bring the running instance's window forward.
//
// Linux: a lock file (stale locks of crashed instances are taken over) plus a
// local socket on which the running instance listens for a raise request, both named
// by the title and the user id in a folder only the user can change (XDG_RUNTIME_DIR,
// else tarnwick-duomark-<uid> in the temporary folder). Another user's marker, socket
// or peer is never taken for a running instance.
// Windows: the platform layer's named mutex plus a search for the running
// instance's window.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#ifdef _WIN32
#include "platform/InstanceMarker.h"
#endif

class QLockFile;
class QSocketNotifier;

namespace duomark::app {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder` holds the marker; the user's runtime folder when empty. A folder that is
  // not the user's own, or that others may use, gets no marker.
  explicit SingleInstance(const QString& title, const QString& folder = QString());
  ~SingleInstance() override;

  // True when another instance is already running: it has then been asked to
  // restore or raise its window, and this process must end without a window.
  // False when this is the first instance: the marker is now ours.
  // Works before the application object exists.
  bool CheckSingleInstance();

  // Starts taking raise requests from later starts; needs the application object.
  bool ListenForRaise();

  // Gives the marker up (at close), so the next start runs normally.
  void Release();

  // Where the marker and the socket live; both names are derived from the title.
  QString MarkerPath() const;
  QString SocketPath() const;

 Q_SIGNALS:
  void RaiseRequested();

 private:
  void OnConnection();
#ifndef _WIN32
  class Connection;
  void OnReadable(Connection* connection);
#endif

  QString title_;
  QString folder_;
  QString key_;
#ifdef _WIN32
  platform::InstanceMarker marker_;
#else
  std::unique_ptr<QLockFile> lock_;
  int listenFd_ = -1;
  std::unique_ptr<QSocketNotifier> listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
#endif
};

}  // namespace duomark::app

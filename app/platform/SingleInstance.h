// The single-instance rule: a system-wide marker named by the application title,
// and a way for a second start to bring the running instance's window forward.
//
// Linux: a lock file (stale locks of crashed instances are taken over), named by the
// title and the user id in a folder only the user can change (XDG_RUNTIME_DIR, else
// tarnwick-duomark-<uid> in the temporary folder), and an abstract local socket on
// which the running instance listens for a raise request. An abstract address fits
// however long the folder's path is; its random name is kept in a file beside the
// lock. Any process may reach an abstract socket, so both ends check that the other
// runs as this user. Another user's marker, socket or peer is never taken for a
// running instance.
// Windows: the platform layer's named mutex plus a search for the running
// instance's window.
#pragma once

#include <QByteArray>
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

// What became of the request to bring the running window forward.
enum class RaiseOutcome {
  NotAsked,        // no other instance was found
  BroughtForward,  // the running instance took the request
  NoAnswer,        // it did not take it in time (it does not listen, or has no window)
  OtherUser,       // the socket named for it belongs to another user: nothing was sent
};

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
  // After CheckSingleInstance: whether the running window was reached.
  RaiseOutcome Raise() const { return raise_; }

  // Starts taking raise requests from later starts; needs the application object.
  // False when there is no marker, or when later starts could not reach this one.
  bool ListenForRaise();
  // Whether this instance holds the marker (it is the first).
  bool HoldsMarker() const;

  // Gives the marker up (at close), so the next start runs normally.
  void Release();

  // The marker, and the file that names the socket of the instance holding it; both
  // names are derived from the title.
  QString MarkerPath() const;
  QString AddressPath() const;
  // The abstract socket's name this instance listens on (without the leading zero
  // byte); empty while it does not listen.
  QString SocketName() const;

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
  RaiseOutcome raise_ = RaiseOutcome::NotAsked;
#ifdef _WIN32
  platform::InstanceMarker marker_;
#else
  std::unique_ptr<QLockFile> lock_;
  int listenFd_ = -1;
  QByteArray socketName_;
  std::unique_ptr<QSocketNotifier> listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
#endif
};

}  // namespace duomark::app

// The single-instance rule across real processes.
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <optional>

#include "app/Program.h"
#include "app/platform/SingleInstance.h"
#include "ShellFakes.h"
#include "tests/support/OtherUser.h"

using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

const QString kTitle = QStringLiteral("Tarnwick Duomark 2");

// Starts the real program as a second instance. It runs from a copy in a folder
// without the bridge library: were it to bind, it would stop at the failure box
// and never end.
struct SecondStart {
  // Owns the folder that holds the copy; the folder and the copy go when the struct is destroyed,
  // so a SecondStart must outlive every check on its process.
  QTemporaryDir bin;
  QProcess process;

  // The result of the copy is not checked: if it fails, start fails too and Finished is true at
  // once, and only the later checks on exit code and message would show it.
  explicit SecondStart(const QString& runtimeDir) {
    const QString copy = bin.filePath(QStringLiteral("tarnwick-duomark"));
    QFile::copy(QStringLiteral(DUOMARK_PROGRAM), copy);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_RUNTIME_DIR points the child at the same runtime folder the first instance uses, so it
    // finds that marker; the offscreen platform lets it run without a display.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(copy, {});
  }
  // Polled through QTRY_VERIFY_WITH_TIMEOUT rather than waitForFinished, so this process's event
  // loop keeps running and the first instance can accept the knock and raise its window in the
  // meantime.
  bool Finished() { return process.state() == QProcess::NotRunning; }
  // Reads all the standard error gathered so far; it is called once the process has finished, so
  // it holds the whole message, which the tests compare exactly, trailing newline included.
  QString Said() { return QString::fromLocal8Bit(process.readAllStandardError()); }
};

// A runtime folder whose path is longer than any socket path may be.
QString LongFolderIn(const QTemporaryDir& dir) {
  // Three levels of 60 characters plus separators add more than 180 characters to the temporary
  // folder, far beyond the 108 bytes of sun_path, so no socket file under this folder could be
  // bound by path.
  const QString path = dir.filePath(QString(60, QLatin1Char('r')) + QLatin1Char('/') + QString(60, QLatin1Char('u')) +
                                    QLatin1Char('/') + QString(60, QLatin1Char('n')));
  QDir().mkpath(path);
  // Owner-only, as a runtime folder must be; theMarkerLiesInAFolderOfTheUsersOwn shows that a
  // folder others may read is passed over for one of the user's own.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

// Runs as another user id for one scope (root only), as far as the credentials that a
// local socket records go.
class AsUserId {
 public:
  // Changes only the effective user id, and aborts rather than let the test go on under the wrong
  // identity; the destructor returns to 0, which is why every caller skips unless it already runs
  // as 0.
  explicit AsUserId(uid_t uid) {
    if (::seteuid(uid) != 0) std::abort();
  }
  ~AsUserId() {
    if (::seteuid(0) != 0) std::abort();
  }
  // Not copyable, so each switch of user id has exactly one destructor switching back.
  AsUserId(const AsUserId&) = delete;
  AsUserId& operator=(const AsUserId&) = delete;
};

// The id taken on through AsUserId and given as owner through lchown; it only has to differ from
// the test's own id of 0.
constexpr uid_t kSomeoneElse = 65534;

// A local socket on the abstract name; -1 when it could not be made.
int AbstractSocket(const QByteArray& name, bool listen) {
  // Raw calls rather than QLocalSocket, so the bind or connect happens inside an AsUserId scope
  // and the kernel records that user's credentials for the socket. Non-blocking, so the accept
  // loop in aSocketOfAnotherUserIsNotTalkedTo ends once no connection waits.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zero left in sun_path[0] by the value-initialisation above selects the abstract namespace;
  // the name follows it with no terminator.
  std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
  // The length covers the family field, the leading zero byte and the name only, because an
  // abstract name is not NUL-terminated and any further byte would become part of it; a 51-byte
  // name gives 2 + 1 + 51 = 54.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(name.size()));
  // A backlog of 64 lets connection attempts queue until the test accepts them.
  const bool made = listen ? ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 64) == 0
                           : ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  if (made) return fd;
  ::close(fd);
  return -1;
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  // A previous value is remembered only when the variable was set, so the destructor unsets a
  // variable that did not exist before instead of leaving it set to empty.
  ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name_, *value);
    } else {
      qunsetenv(name_);
    }
  }
  // A pointer, not a copy; every caller passes a string literal, which outlives the scope.
  const char* name_;
  std::optional<QByteArray> old_;
};

// A temporary folder anyone may make things in, as /tmp is.
struct SharedTemp {
  QTemporaryDir dir;
  // Mode 01777 lets every user create entries while the sticky bit keeps each from removing
  // another's entries, so a second user can plant files beside this one's. The result of chmod is
  // not checked.
  SharedTemp() {
    ::chmod(QFile::encodeName(dir.path()).constData(), 01777);
  }
  // The per-user folder the program is expected to fall back to when no fit runtime folder is
  // given, as the cases of theMarkerLiesInAFolderOfTheUsersOwn check.
  QString OwnFolderOf(uid_t uid) const { return dir.filePath(QStringLiteral("tarnwick-duomark-%1").arg(uid)); }
};

unsigned ModeOf(const QString& path) {
  struct stat st{};
  // lstat, so a link reports its own mode rather than its target's; a missing path gives 0, which
  // passes the check for no group or other bits but fails the comparison with 0700.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  // Keeps the permission bits together with the setuid, setgid and sticky bits, dropping the file
  // type.
  return st.st_mode & 07777;
}

}  // namespace

// Each slot is one scenario; several start the real program as a child process, and those that
// need root or a second user skip themselves when that is not at hand.
class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void secondStartRestoresAMinimisedFirst();
  void secondStartRaisesAVisibleFirst();
  void staleMarkerOfACrashedInstanceDoesNotBlock();
  void secondStartReachesTheWindowFromALongRuntimeFolder();
  void secondStartSaysWhenTheWindowCannotBeReached();
  void markerIsFreeAgainAfterRelease();
  void onlyTheRaiseRequestIsUnderstood();
  void anotherUserCannotRaiseTheWindow();
  void aSocketOfAnotherUserIsNotTalkedTo();
  void theMarkerLiesInAFolderOfTheUsersOwn();
  void aMarkerOrSocketOfSomeoneElseIsNoRunningInstance();
  void anotherUsersInstanceDoesNotBlockThisOne();
  void aFolderPlantedByAnotherUserIsNotUsed();
};

// A false CheckSingleInstance means nobody else holds the marker, so first now holds it;
// ListenForRaise then opens the socket that a second start knocks on.
void SingleInstanceTest::secondStartRestoresAMinimisedFirst() {
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY(first.ListenForRaise());
  FakeShell shell;
  const std::unique_ptr<MainWindow> window = StartMainWindow(shell.Services());
  // The only link from the raise request to the window: without it the second start would still
  // exit with 0, but the window would stay minimised.
  connect(&first, &SingleInstance::RaiseRequested, window.get(), &MainWindow::restoreOrRaise);
  window->showMinimized();
  QVERIFY(window->isMinimized());

  SecondStart second(runtime.path());
  QTRY_VERIFY_WITH_TIMEOUT(second.Finished(), 20000);
  QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.process.exitCode(), 0);
  QCOMPARE(second.Said(), QStringLiteral("tarnwick-duomark: already running; the running window was brought forward\n"));
  // QTRY, because the raise reaches the window only after first has read the request in this
  // process's event loop.
  QTRY_VERIFY(!window->isMinimized());
  QVERIFY(window->isVisible());
}

void SingleInstanceTest::secondStartRaisesAVisibleFirst() {
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY(first.ListenForRaise());
  FakeShell shell;
  const std::unique_ptr<MainWindow> window = StartMainWindow(shell.Services());
  connect(&first, &SingleInstance::RaiseRequested, window.get(), &MainWindow::restoreOrRaise);
  // Another window is made active first, so the final check proves the raise moved the focus
  // rather than finding the window active already.
  QWidget other;
  other.show();
  other.activateWindow();
  QTRY_COMPARE(QApplication::activeWindow(), &other);

  SecondStart second(runtime.path());
  QTRY_VERIFY_WITH_TIMEOUT(second.Finished(), 20000);
  QCOMPARE(second.process.exitCode(), 0);
  QTRY_COMPARE(QApplication::activeWindow(), window.get());
}

void SingleInstanceTest::secondStartReachesTheWindowFromALongRuntimeFolder() {
  QTemporaryDir base;
  const QString runtime = LongFolderIn(base);
  // Confirms the path really is too long for any socket path, so the test covers a runtime folder
  // in which no socket file could be named.
  QVERIFY(runtime.size() > 180);
  SingleInstance first(kTitle, runtime);
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY2(first.ListenForRaise(), "the first instance cannot listen from a long runtime folder");
  FakeShell shell;
  const std::unique_ptr<MainWindow> window = StartMainWindow(shell.Services());
  connect(&first, &SingleInstance::RaiseRequested, window.get(), &MainWindow::restoreOrRaise);
  window->showMinimized();

  SecondStart second(runtime);
  QTRY_VERIFY_WITH_TIMEOUT(second.Finished(), 20000);
  QCOMPARE(second.process.exitCode(), 0);
  // The same message as from a short folder: the second start reached the window although no
  // socket path under this folder would fit.
  QCOMPARE(second.Said(), QStringLiteral("tarnwick-duomark: already running; the running window was brought forward\n"));
  QTRY_VERIFY(!window->isMinimized());
}

void SingleInstanceTest::secondStartSaysWhenTheWindowCannotBeReached() {
  QTemporaryDir runtime;
  // Holds the marker, but takes no requests (as an instance whose socket failed).
  SingleInstance first(kTitle, runtime.path());
  // first takes the marker but never calls ListenForRaise, so the second start finds a running
  // instance with nobody answering; it still exits normally with 0 and says why on standard error.
  QVERIFY(!first.CheckSingleInstance());

  SecondStart second(runtime.path());
  QTRY_VERIFY_WITH_TIMEOUT(second.Finished(), 20000);
  QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.process.exitCode(), 0);
  QCOMPARE(second.Said(), QStringLiteral("tarnwick-duomark: already running, but the running window could not be "
                                         "brought forward: it did not answer\n"));
}

void SingleInstanceTest::staleMarkerOfACrashedInstanceDoesNotBlock() {
  QTemporaryDir runtime;
  QProcess crashed;
  // The helper takes the marker in the given folder and then crashes, leaving its marker file
  // behind, as the next check confirms.
  crashed.start(QStringLiteral(DUOMARK_CRASHING_INSTANCE), {runtime.path()});
  QVERIFY(crashed.waitForFinished(20000));
  QCOMPARE(crashed.exitStatus(), QProcess::CrashExit);

  SingleInstance next(kTitle, runtime.path());
  QVERIFY2(QFile::exists(next.MarkerPath()), "the crashed instance should have left its marker");
  // The marker file is there but its holder is gone, so it is not taken for a running instance:
  // the existence of the file alone decides nothing.
  QVERIFY(!next.CheckSingleInstance());
  QVERIFY(next.ListenForRaise());
  // And the new owner is now what a further start finds.
  SingleInstance another(kTitle, runtime.path());
  QVERIFY(another.CheckSingleInstance());
}

void SingleInstanceTest::markerIsFreeAgainAfterRelease() {
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  // Release gives the marker up while first still exists, so the next instance in the same process
  // finds it free.
  first.Release();
  SingleInstance next(kTitle, runtime.path());
  QVERIFY(!next.CheckSingleInstance());
  // A different title is a different marker.
  SingleInstance unrelated(QStringLiteral("Some Other Tool"), runtime.path());
  QVERIFY(!unrelated.CheckSingleInstance());
}

void SingleInstanceTest::onlyTheRaiseRequestIsUnderstood() {
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY(first.ListenForRaise());
  QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
  // Three messages on separate connections: an unknown word, 200 bytes with no newline, and the
  // one real request; only the last may emit RaiseRequested, and only once.
  for (const QByteArray& message : {QByteArray("quit\n"), QByteArray(200, 'x'), QByteArray("raise\n")}) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(first.SocketName());
    QVERIFY(socket.waitForConnected(2000));
    socket.write(message);
    QVERIFY(socket.waitForBytesWritten(2000));
    // Waits until the instance has either hung up or raised, so each message is dealt with before
    // the next connection is made.
    QTRY_VERIFY(socket.state() == QLocalSocket::UnconnectedState || raised.count() > 0);
  }
  QTRY_COMPARE(raised.count(), 1);
}

void SingleInstanceTest::anotherUserCannotRaiseTheWindow() {
  if (::geteuid() != 0) QSKIP("only root can knock as someone else");
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY(first.ListenForRaise());
  QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
  int knock = -1;
  {
    AsUserId other(kSomeoneElse);
    // Connected under the other user id so the kernel records those credentials for the peer; the
    // descriptor stays usable after switching back to 0.
    knock = AbstractSocket(first.SocketName().toLatin1(), false);
  }
  QVERIFY2(knock >= 0, "any local process can connect to an abstract socket");
  // MSG_NOSIGNAL keeps a hang-up by the instance from ending the test with SIGPIPE; the six bytes
  // are the whole request.
  QCOMPARE(::send(knock, "raise\n", 6, MSG_NOSIGNAL), ssize_t{6});
  // The instance hangs up on the stranger without reading a word.
  char reply = 0;
  // recv returns 0 once the instance has closed the connection; with MSG_DONTWAIT it returns -1
  // while nothing has happened yet, so QTRY keeps polling.
  QTRY_COMPARE(::recv(knock, &reply, 1, MSG_DONTWAIT), ssize_t{0});
  ::close(knock);
  // The short wait gives a late RaiseRequested the chance to arrive before the count is checked.
  QTest::qWait(200);
  QCOMPARE(raised.count(), 0);
}

void SingleInstanceTest::aSocketOfAnotherUserIsNotTalkedTo() {
  if (::geteuid() != 0) QSKIP("only root can listen as someone else");
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  // The name that first would publish, taken by another user: as after a crash, when
  // the name stays in the folder and anyone can read it from /proc/net/unix.
  const QByteArray name = "tarnwick-duomark-0-" + QByteArray(32, 'a');
  int taken = -1;
  {
    AsUserId other(kSomeoneElse);
    taken = AbstractSocket(name, true);
  }
  QVERIFY(taken >= 0);
  QFile address(first.AddressPath());
  QVERIFY(address.open(QIODevice::WriteOnly));
  address.write(name + "\n");
  address.close();

  SingleInstance next(kTitle, runtime.path());
  // next sees first's marker, so it is a second start; Raise must refuse this socket because its
  // listener is another user, and reports OtherUser.
  QVERIFY(next.CheckSingleInstance());
  QCOMPARE(next.Raise(), RaiseOutcome::OtherUser);
  int knocks = 0;
  // accept on the non-blocking socket returns -1 once no connection waits, which ends the loop;
  // every accepted connection must have carried no bytes, so next connected and left without
  // sending the request.
  for (int fd; (fd = ::accept(taken, nullptr, nullptr)) >= 0; ++knocks) {
    char received[16];
    const ssize_t n = ::recv(fd, received, sizeof received, MSG_DONTWAIT);
    ::close(fd);
    QVERIFY2(n == 0, "the raise request was sent to another user's socket");
  }
  ::close(taken);
  // At least one connection shows that next did reach the socket and refused it on seeing its
  // owner, rather than failing to connect at all.
  QVERIFY(knocks > 0);
}

void SingleInstanceTest::theMarkerLiesInAFolderOfTheUsersOwn() {
  SharedTemp temp;
  // TMPDIR points at the shared folder, so each fallback folder is made inside it, where the test
  // can inspect it.
  ScopedEnv tmp("TMPDIR", temp.dir.path().toLocal8Bit());
  const QString own = temp.OwnFolderOf(::geteuid());
  const QString user = QStringLiteral("-%1-").arg(::geteuid());
  QTemporaryDir sound;
  QTemporaryDir open;
  // sound keeps the owner-only mode of a temporary folder; open adds read and search for group and
  // others.
  QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
  const QString link = temp.dir.filePath(QStringLiteral("link-to-sound"));
  QVERIFY(QFile::link(sound.path(), link));
  const struct {
    const char* what;
    std::optional<QByteArray> runtime;
    QString folder;
  } cases[] = {
      {"a sound runtime folder", sound.path().toLocal8Bit(), sound.path()},
      {"no runtime folder", std::nullopt, own},
      {"a runtime folder others may read", open.path().toLocal8Bit(), own},
      {"a runtime folder that is a link", link.toLocal8Bit(), own},
  };
  // Each case sets or removes XDG_RUNTIME_DIR for its own iteration only; only the sound folder is
  // used as given, while a missing, readable or linked one gives way to the user's own folder
  // under TMPDIR.
  for (const auto& c : cases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    SingleInstance instance(kTitle);
    QVERIFY2(!instance.CheckSingleInstance(), c.what);
    // The user id between dashes in both file names keeps users who share a folder from meeting
    // each other's files.
    QVERIFY2(instance.MarkerPath().startsWith(c.folder + QStringLiteral("/tarnwick-duomark") + user), c.what);
    QVERIFY2(instance.AddressPath().startsWith(c.folder + QStringLiteral("/tarnwick-duomark") + user), c.what);
    QVERIFY2(QFile::exists(instance.MarkerPath()), c.what);
    // Whatever folder is chosen must be closed to group and others.
    QCOMPARE(ModeOf(c.folder) & 077, 0u);
  }
  // The own folder made by the fallback cases is owner-only, exactly.
  QCOMPARE(ModeOf(own), 0700u);
}

void SingleInstanceTest::aMarkerOrSocketOfSomeoneElseIsNoRunningInstance() {
  if (::geteuid() != 0) QSKIP("only root can give a marker to someone else");
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY(first.ListenForRaise());
  QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
  // The socket's name is followed only from a file of this user's own...
  QCOMPARE(::lchown(QFile::encodeName(first.AddressPath()).constData(), kSomeoneElse, kSomeoneElse), 0);
  SingleInstance next(kTitle, runtime.path());
  QVERIFY(next.CheckSingleInstance());
  QCOMPARE(next.Raise(), RaiseOutcome::NoAnswer);
  // ... and a marker of someone else's is no running instance at all.
  QCOMPARE(::lchown(QFile::encodeName(first.MarkerPath()).constData(), kSomeoneElse, kSomeoneElse), 0);
  SingleInstance another(kTitle, runtime.path());
  QVERIFY2(!another.CheckSingleInstance(), "a marker of someone else's was taken for a running instance");
  QCOMPARE(another.Raise(), RaiseOutcome::NotAsked);
  QTest::qWait(200);
  // Nothing reached first's listener in either step.
  QCOMPARE(raised.count(), 0);
}

void SingleInstanceTest::anotherUsersInstanceDoesNotBlockThisOne() {
  duomark::testing::OtherUser other;
  if (!other.Available()) QSKIP(qPrintable(QStringLiteral("needs a second user: ") + QString::fromStdString(other.Reason())));
  SharedTemp temp;
  // Neither user has XDG_RUNTIME_DIR, and the per-user runtime folders that Qt would
  // fall back to are taken by files, so nothing but the program's own choice of folder
  // keeps the two apart. The other user's own instance, started from a copy without the
  // bridge library, takes its marker, then waits at the failure box for ever.
  const passwd* me = ::getpwuid(::geteuid());
  QVERIFY(me != nullptr);
  const QString blocked = temp.dir.path() + QStringLiteral("/runtime-");
  // Both names are made as files, the one for this user and the one for the other user, so neither
  // can become a per-user runtime folder.
  QCOMPARE(other.Run("touch " + (blocked + QString::fromLocal8Bit(me->pw_name)).toStdString() + " " +
                     (blocked + QString::fromStdString(other.Name())).toStdString()),
           0);
  const QString copy = temp.dir.filePath(QStringLiteral("tarnwick-duomark"));
  QVERIFY(QFile::copy(QStringLiteral(DUOMARK_PROGRAM), copy));
  QProcess running;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  env.insert(QStringLiteral("TMPDIR"), temp.dir.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  running.setProcessEnvironment(env);
  // The command that runs as the other user is split on spaces into a program and its arguments,
  // and the copy is appended as the last argument.
  const QStringList asUser = QString::fromStdString(other.AsUser()).split(QLatin1Char(' '));
  running.start(asUser.front(), asUser.mid(1) << copy);
  QVERIFY(running.waitForStarted());
  // The other instance's marker may lie directly in the shared folder or in that user's own folder
  // within it; either shows it is running. Hidden is included so names starting with a dot match
  // too.
  const auto markerOfTheOther = [&] {
    for (const QString& folder : {temp.dir.path(), temp.OwnFolderOf(other.Uid())}) {
      if (!QDir(folder).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty()) return true;
    }
    return false;
  };
  QTRY_VERIFY_WITH_TIMEOUT(markerOfTheOther(), 20000);

  ScopedEnv tmp("TMPDIR", temp.dir.path().toLocal8Bit());
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  SingleInstance mine(kTitle);
  // Checked while the other instance still holds its marker; the result is verified only after the
  // kill, so a failure does not leave that process waiting at its box.
  const bool otherFound = mine.CheckSingleInstance();
  running.kill();
  running.waitForFinished();
  QVERIFY2(!otherFound, "another user's instance kept this one from starting");
  QVERIFY(mine.ListenForRaise());
}

void SingleInstanceTest::aFolderPlantedByAnotherUserIsNotUsed() {
  duomark::testing::OtherUser other;
  if (!other.Available()) QSKIP(qPrintable(QStringLiteral("needs a second user: ") + QString::fromStdString(other.Reason())));
  SharedTemp temp;
  ScopedEnv tmp("TMPDIR", temp.dir.path().toLocal8Bit());
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const QString planted = temp.OwnFolderOf(::geteuid());
  // Constructing mine already made the own folder, empty, as the rmdir below needs; MarkerPath
  // gives the path the other user will fill.
  SingleInstance mine(kTitle);
  // The folder this user would make, made first by the other one, with a marker in it.
  QVERIFY(QDir().rmdir(planted));
  QCOMPARE(other.Run("mkdir -m 777 " + planted.toStdString() + " && touch " + mine.MarkerPath().toStdString()), 0);

  // The folder is not this user's, so the marker in it is not taken for a running instance, and
  // listening from there is refused.
  QVERIFY2(!mine.CheckSingleInstance(), "a planted marker was taken for a running instance");
  QVERIFY(!mine.ListenForRaise());
  // Only the planted marker remains: mine made nothing of its own in that folder.
  QCOMPARE(QDir(planted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList{QFileInfo(mine.MarkerPath()).fileName()});
}

// QTEST_MAIN makes a full application object, which the window tests need.
QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

// The single-instance rule across real processes.
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/Program.h"
#include "app/platform/SingleInstance.h"
#include "ShellFakes.h"

using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

const QString kTitle = QStringLiteral("Tarnwick Duomark 2");

// Starts the real program as a second instance. It runs from a copy in a folder
// without the bridge library: were it to bind, it would stop at the failure box
// and never end.
struct SecondStart {
  QTemporaryDir bin;
  QProcess process;

  explicit SecondStart(const QString& runtimeDir) {
    const QString copy = bin.filePath(QStringLiteral("tarnwick-duomark"));
    QFile::copy(QStringLiteral(DUOMARK_PROGRAM), copy);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(copy, {});
  }
  bool Finished() { return process.state() == QProcess::NotRunning; }
};

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void secondStartRestoresAMinimisedFirst();
  void secondStartRaisesAVisibleFirst();
  void staleMarkerOfACrashedInstanceDoesNotBlock();
  void markerIsFreeAgainAfterRelease();
  void onlyTheRaiseRequestIsUnderstood();
};

void SingleInstanceTest::secondStartRestoresAMinimisedFirst() {
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY(first.ListenForRaise());
  FakeShell shell;
  const std::unique_ptr<TForm1> window = StartMainWindow(shell.Services());
  connect(&first, &SingleInstance::RaiseRequested, window.get(), &TForm1::RestoreOrRaise);
  window->showMinimized();
  QVERIFY(window->isMinimized());

  SecondStart second(runtime.path());
  QTRY_VERIFY_WITH_TIMEOUT(second.Finished(), 20000);
  QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.process.exitCode(), 0);
  QTRY_VERIFY(!window->isMinimized());
  QVERIFY(window->isVisible());
}

void SingleInstanceTest::secondStartRaisesAVisibleFirst() {
  QTemporaryDir runtime;
  SingleInstance first(kTitle, runtime.path());
  QVERIFY(!first.CheckSingleInstance());
  QVERIFY(first.ListenForRaise());
  FakeShell shell;
  const std::unique_ptr<TForm1> window = StartMainWindow(shell.Services());
  connect(&first, &SingleInstance::RaiseRequested, window.get(), &TForm1::RestoreOrRaise);
  QWidget other;
  other.show();
  other.activateWindow();
  QTRY_COMPARE(QApplication::activeWindow(), &other);

  SecondStart second(runtime.path());
  QTRY_VERIFY_WITH_TIMEOUT(second.Finished(), 20000);
  QCOMPARE(second.process.exitCode(), 0);
  QTRY_COMPARE(QApplication::activeWindow(), window.get());
}

void SingleInstanceTest::staleMarkerOfACrashedInstanceDoesNotBlock() {
  QTemporaryDir runtime;
  QProcess crashed;
  crashed.start(QStringLiteral(DUOMARK_CRASHING_INSTANCE), {runtime.path()});
  QVERIFY(crashed.waitForFinished(20000));
  QCOMPARE(crashed.exitStatus(), QProcess::CrashExit);

  SingleInstance next(kTitle, runtime.path());
  QVERIFY2(QFile::exists(next.MarkerPath()), "the crashed instance should have left its marker");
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
  for (const QByteArray& message : {QByteArray("quit\n"), QByteArray(200, 'x'), QByteArray("raise\n")}) {
    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    QVERIFY(socket.waitForConnected(2000));
    socket.write(message);
    QVERIFY(socket.waitForBytesWritten(2000));
    QTRY_VERIFY(socket.state() == QLocalSocket::UnconnectedState || raised.count() > 0);
  }
  QTRY_COMPARE(raised.count(), 1);
}

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

// Moving a frameless window by hand (the offscreen platform has no move of its own):
// which presses move it, and that the release ends the move.
#include <QFrame>
#include <QLabel>
#include <QtTest>

#include "app/window/WindowDrag.h"

using namespace duomark::app;

namespace {

void Send(QWidget* target, QEvent::Type type, QPoint local, QPoint by, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
  QMouseEvent event(type, local + by, target->mapToGlobal(local) + by, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A window whose left half is a background with a label on it; the right half is bare
// surface but for a label of its own.
struct DragWindow {
  QWidget window{nullptr, Qt::Window | Qt::FramelessWindowHint};
  QFrame* background = new QFrame(&window);
  QLabel* backgroundLabel = new QLabel(QStringLiteral("on the background"), background);
  QLabel* surfaceLabel = new QLabel(QStringLiteral("on the surface"), &window);
  DragWindow() {
    window.setGeometry(100, 100, 300, 200);
    background->setGeometry(0, 0, 150, 200);
    backgroundLabel->setGeometry(10, 10, 100, 20);
    surfaceLabel->setGeometry(200, 150, 90, 20);
    new WindowDrag(&window, {background});
    window.show();
  }
  QWidget* named(const QString& name) {
    if (name == QLatin1String("surface")) return &window;
    if (name == QLatin1String("background")) return background;
    return name == QLatin1String("background label") ? backgroundLabel : surfaceLabel;
  }
};

const QPoint kBy(37, -21);

}  // namespace

class WindowDragTest : public QObject {
  Q_OBJECT

 private slots:
  void pressesThatMoveTheWindow_data();
  void pressesThatMoveTheWindow();
  void theReleaseEndsTheMove();
};

void WindowDragTest::pressesThatMoveTheWindow_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::addColumn<bool>("doubleClick");
  QTest::addColumn<bool>("moves");
  QTest::newRow("surface, left button") << "surface" << QPoint(250, 50) << Qt::LeftButton << false << true;
  QTest::newRow("surface, left double click") << "surface" << QPoint(250, 50) << Qt::LeftButton << true << true;
  QTest::newRow("surface, right button") << "surface" << QPoint(250, 50) << Qt::RightButton << false << false;
  QTest::newRow("label on the surface") << "surface label" << QPoint(5, 5) << Qt::LeftButton << false << false;
  QTest::newRow("background, left button") << "background" << QPoint(50, 100) << Qt::LeftButton << false << true;
  QTest::newRow("background, right button") << "background" << QPoint(50, 100) << Qt::RightButton << false << true;
  QTest::newRow("label on the background") << "background label" << QPoint(5, 5) << Qt::LeftButton << false << false;
}

void WindowDragTest::pressesThatMoveTheWindow() {
  QFETCH(QString, target);
  QFETCH(QPoint, at);
  QFETCH(Qt::MouseButton, button);
  QFETCH(bool, doubleClick);
  QFETCH(bool, moves);
  DragWindow w;
  QWidget* widget = w.named(target);
  const QPoint before = w.window.pos();
  Send(widget, doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, {}, button, button);
  Send(widget, QEvent::MouseMove, at, kBy, Qt::NoButton, button);
  QCOMPARE(w.window.pos(), moves ? before + kBy : before);
  Send(widget, QEvent::MouseButtonRelease, at, kBy, button, Qt::NoButton);
  QCOMPARE(w.window.pos(), moves ? before + kBy : before);
}

void WindowDragTest::theReleaseEndsTheMove() {
  DragWindow w;
  const QPoint at(50, 100);
  const QPoint before = w.window.pos();
  Send(w.background, QEvent::MouseButtonPress, at, {}, Qt::LeftButton, Qt::LeftButton);
  Send(w.background, QEvent::MouseButtonRelease, at, {}, Qt::LeftButton, Qt::NoButton);
  // A move with a button down that the background did not see pressed (a move without
  // one never reaches a widget that does not track the mouse).
  Send(w.background, QEvent::MouseMove, at, kBy, Qt::NoButton, Qt::LeftButton);
  QCOMPARE(w.window.pos(), before);
}

QTEST_MAIN(WindowDragTest)
#include "WindowDragTest.moc"

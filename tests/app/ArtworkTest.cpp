// The window's artwork and frames, made at build time so that start-up loads neither
// the SVG module nor an image reader: every picture a control names is there and draws,
// as the SVG it was baked from draws it, and the group boxes' frames are the style's own.
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QtTest>

#include "ShellFakes.h"
#include "app/window/BakedArt.h"
#include "app/window/GroupFrameStyle.h"
#include "app/window/SkinPicture.h"
#include "ui_MainWindow.h"

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

QImage Grab(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The largest difference of any channel of any pixel.
int LargestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return largest;
}

}  // namespace

class ArtworkTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyPictureOfTheWindowDrawsItsSvg();
  void aPictureWithoutArtworkDrawsNothing();
  void groupBoxFramesAreTheStylesOwn_data();
  void groupBoxFramesAreTheStylesOwn();
};

void ArtworkTest::everyPictureOfTheWindowDrawsItsSvg() {
  FakeShell shell;
  MainWindow window(shell.Services());
  QStringList sources;
  for (const char* image : kViewButtonImages) sources << QString::fromLatin1(image);
  for (SkinPicture* picture : window.findChildren<SkinPicture*>()) sources << picture->source();
  sources.removeDuplicates();
  QCOMPARE(sources.size(), 7);  // background, close, minimise, two views in two states
  for (const QString& source : sources) {
    QVERIFY2(FindBakedPicture(source) != nullptr, qPrintable(source));
    SkinPicture picture;
    picture.resize(97, 65);
    picture.setSource(source);
    // The SVG itself, from the source folder, drawn as the control drew it before.
    QSvgRenderer svg(QStringLiteral(DUOMARK_ART_DIR "/") + source.mid(source.lastIndexOf(u'/') + 1));
    QVERIFY(svg.isValid());
    QImage expected(picture.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::Antialiasing);
      svg.render(&painter, QRectF(picture.rect()));
    }
    const QImage drawn = Grab(picture);
    QVERIFY2(drawn != QImage(picture.size(), QImage::Format_ARGB32_Premultiplied), qPrintable(source));
    // Colours and coordinates pass through the recording: a step of one at most.
    QVERIFY2(LargestDifference(drawn, expected) <= 1, qPrintable(source));
  }
}

void ArtworkTest::aPictureWithoutArtworkDrawsNothing() {
  SkinPicture picture;
  picture.resize(40, 30);
  picture.setSource(QStringLiteral(":/art/no-such-picture.svg"));
  QImage blank(picture.size(), QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  QCOMPARE(Grab(picture), blank);
}

void ArtworkTest::groupBoxFramesAreTheStylesOwn_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<bool>("checkable");
  QTest::newRow("no title") << QString() << false;
  QTest::newRow("a title") << QStringLiteral(" Raid Configuration") << false;
  QTest::newRow("checkable, no title") << QString() << true;
}

void ArtworkTest::groupBoxFramesAreTheStylesOwn() {
  QFETCH(QString, title);
  QFETCH(bool, checkable);
  GroupFrameStyle* style = GroupFrameStyle::ForApplication();
  if (style == nullptr) QSKIP("the application's style is not Fusion: its own frames are drawn");
  const std::unique_ptr<QStyle> owned(style);
  QImage drawn[2];
  for (int i = 0; i < 2; ++i) {
    QGroupBox box(title);
    box.setCheckable(checkable);
    box.resize(257, 91);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QRadioButton(QStringLiteral("Raid 1")));
    if (i == 1) box.setStyle(style);
    drawn[i] = Grab(box);
  }
  QCOMPARE(drawn[1], drawn[0]);
}

QTEST_MAIN(ArtworkTest)
#include "ArtworkTest.moc"

// One disk's controls: the room its size field leaves for the delete button, the age
// label, the red mark of a hot-swapped disk, and what is left with no enclosure.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/window/DiskPanel.h"

using namespace duomark;
using namespace duomark::app;

namespace {

// The controls at the form's sizes: full-width fields, and the size field as narrow
// as the form draws it.
struct Disk {
  QWidget host;
  QLineEdit* model = new QLineEdit(&host);
  QLineEdit* serial = new QLineEdit(&host);
  QLineEdit* mode = new QLineEdit(&host);
  QLineEdit* size = new QLineEdit(&host);
  QPushButton* deleteButton = new QPushButton(&host);
  QLabel* rebuildLabel = new QLabel(&host);
  QLabel* age = new QLabel(&host);
  QLineEdit* rebuildMode = new QLineEdit(&host);
  DiskPanel panel{{model, serial, mode, size, deleteButton, rebuildLabel, age, rebuildMode}};
  Disk() {
    for (QLineEdit* edit : {model, serial, mode}) edit->resize(187, 21);
    size->resize(110, 21);
    deleteButton->resize(90, 21);
  }
};

DiskStatus Present() {
  DiskStatus disk;
  disk.present = true;
  disk.model = "ALPHA500";
  disk.serial = "A0001";
  disk.modeText = "RAID 1 (Degrade)";
  disk.sizeText = "465 GB";
  disk.sectorModeName = "RAID 1";
  return disk;
}

}  // namespace

class DiskPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void theSizeFieldLeavesRoomForTheDeleteButton();
  void ageAndHotSwapMarks();
  void noDiskClearsWhatWasShown();
};

void DiskPanelTest::theSizeFieldLeavesRoomForTheDeleteButton() {
  Disk d;
  DiskStatus disk = Present();
  for (const bool deletable : {true, false, true}) {
    disk.deleteAllowed = deletable;
    d.panel.show(disk);
    QCOMPARE(d.deleteButton->isHidden(), !deletable);
    QCOMPARE(d.deleteButton->isEnabled(), deletable);
    QCOMPARE(d.size->width(), deletable ? 187 - 90 - 5 : 187);
    // The mode field keeps the whole width for the longest annotated mode.
    QCOMPARE(d.mode->width(), 187);
  }
  d.size->resize(110, 21);
  d.mode->resize(110, 21);
  d.panel.showNoDisk();
  QVERIFY(d.deleteButton->isHidden() && !d.deleteButton->isEnabled());
  QCOMPARE(d.size->width(), 187);
  QCOMPARE(d.mode->width(), 187);
}

void DiskPanelTest::ageAndHotSwapMarks() {
  Disk d;
  const QColor normal = d.rebuildLabel->palette().color(QPalette::Button);
  DiskStatus disk = Present();
  disk.ageText = "New";
  disk.inserted = true;
  d.panel.show(disk);
  QVERIFY(!d.age->isHidden());
  QCOMPARE(d.age->text(), QStringLiteral("New"));
  QCOMPARE(d.age->palette().color(QPalette::Window), QColor(Qt::yellow));
  QCOMPARE(d.rebuildLabel->palette().color(QPalette::Window), QColor(Qt::red));
  QCOMPARE(d.rebuildMode->text(), QStringLiteral("RAID 1"));

  disk.ageText.reset();
  disk.inserted = false;
  d.panel.show(disk);
  QVERIFY(d.age->isHidden());
  QCOMPARE(d.rebuildLabel->palette().color(QPalette::Window), normal);
}

void DiskPanelTest::noDiskClearsWhatWasShown() {
  Disk d;
  DiskStatus disk = Present();
  disk.model = std::string(80, 'M');  // too long for the field: the whole of it is the tooltip
  disk.inserted = true;
  disk.ageText = "Old";
  d.panel.show(disk);
  QVERIFY(!d.model->toolTip().isEmpty());
  d.panel.showNoDisk();
  for (QLineEdit* edit : {d.model, d.serial, d.mode, d.size}) QVERIFY(edit->text().isEmpty());
  QVERIFY(d.model->toolTip().isEmpty());
  QVERIFY(d.age->isHidden());
  QCOMPARE(d.rebuildLabel->palette().color(QPalette::Window), d.rebuildLabel->palette().color(QPalette::Button));
}

QTEST_MAIN(DiskPanelTest)
#include "DiskPanelTest.moc"

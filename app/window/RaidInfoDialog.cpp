#include "app/window/RaidInfoDialog.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "ui_RaidInfoDialog.h"

namespace duomark::app {

namespace {

// The longest line of a dump: "01F0h :" and sixteen bytes.
constexpr int kRowChars = 7 + 16 * 3;
constexpr int kMargin = 12;

}  // namespace

RaidInfoDialog::RaidInfoDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::RaidInfoDialog>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // A byte dump in columns: a fixed-width font, and boxes wide enough for a whole row.
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  QPlainTextEdit* boxes[2] = {ui_->disk1SectorDump, ui_->disk2SectorDump};
  int width = 0;
  for (QPlainTextEdit* box : boxes) {
    box->setFont(fixed);
    const int row = QFontMetrics(fixed).horizontalAdvance(QString(kRowChars, u'0'));
    width = std::max(width, row + 2 * (box->frameWidth() + static_cast<int>(box->document()->documentMargin())) +
                                box->verticalScrollBar()->sizeHint().width() + 4);
  }
  width = std::max(width, boxes[0]->width());
  for (std::size_t p = 0; p < 2; ++p) {
    QRect geometry = boxes[p]->geometry();
    geometry.setWidth(width);
    geometry.moveLeft(kMargin + static_cast<int>(p) * (width + 2 * kMargin));
    boxes[p]->setGeometry(geometry);
  }
  setFixedSize(std::max(kClientSize.width(), 4 * kMargin + 2 * width), kClientSize.height());
  setModal(true);
}

RaidInfoDialog::~RaidInfoDialog() = default;

void RaidInfoDialog::setSectorDump(std::array<std::vector<std::string>, 2> lines, std::array<QString, 2> diskNames) {
  lines_ = std::move(lines);
  diskNames_ = std::move(diskNames);
}

// The boxes are filled afresh every time the window opens.
void RaidInfoDialog::showEvent(QShowEvent* event) {
  QPlainTextEdit* boxes[2] = {ui_->disk1SectorDump, ui_->disk2SectorDump};
  for (std::size_t p = 0; p < 2; ++p) {
    QStringList text;
    for (const std::string& line : lines_[p]) text << QString::fromStdString(line);
    // The dump's heading counts the disks from 0; the window names them as its panels do.
    if (!text.isEmpty()) text[0] = diskNames_[p];
    boxes[p]->setPlainText(text.join(u'\n'));
    // It opens at offset 0.
    boxes[p]->moveCursor(QTextCursor::Start);
    boxes[p]->verticalScrollBar()->setValue(0);
    boxes[p]->horizontalScrollBar()->setValue(0);
  }
  QDialog::showEvent(event);
}

}  // namespace duomark::app

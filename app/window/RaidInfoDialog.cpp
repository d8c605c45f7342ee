#include "app/window/RaidInfoDialog.h"

#include <utility>

#include "ui_RaidInfoDialog.h"

namespace duomark::app {

RaidInfoDialog::RaidInfoDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::RaidInfoDialog>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientSize);
  setModal(true);
}

RaidInfoDialog::~RaidInfoDialog() = default;

void RaidInfoDialog::setSectorDump(std::array<std::vector<std::string>, 2> lines) { lines_ = std::move(lines); }

// The boxes are filled afresh every time the window opens.
void RaidInfoDialog::showEvent(QShowEvent* event) {
  QPlainTextEdit* boxes[2] = {ui_->disk1SectorDump, ui_->disk2SectorDump};
  for (std::size_t p = 0; p < 2; ++p) {
    boxes[p]->clear();
    for (const std::string& line : lines_[p]) boxes[p]->appendPlainText(QString::fromStdString(line));
  }
  QDialog::showEvent(event);
}

}  // namespace duomark::app

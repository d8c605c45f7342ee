/*
 * Fills the modal "Raid Info." dialog each time it is shown: the show event fetches the current
 * record through the supplied callback and writes the two groups of lines that ViewerLines makes
 * from it into the two memos.
 */
#include "app/window/TForm2.h"

#include "raid/SectorDump.h"
#include "ui_TForm2.h"

namespace duomark::app {

TForm2::TForm2(std::function<const DeviceRecord*()> record, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm2>()), record_(std::move(record)) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientSize);
  setModal(true);
}

TForm2::~TForm2() = default;

void TForm2::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TForm2::FormShow() {
  // Both memos are cleared first, so a null record opens the dialog empty.
  ui_->Memo1->clear();
  ui_->Memo2->clear();
  const DeviceRecord* record = record_();
  if (record == nullptr) return;
  const auto boxes = ViewerLines(*record);
  QPlainTextEdit* memos[2] = {ui_->Memo1, ui_->Memo2};
  for (int p = 0; p < 2; ++p) {
    for (const std::string& line : boxes[p]) memos[p]->appendPlainText(QString::fromStdString(line));
  }
}

}  // namespace duomark::app

// "Raid Info.": the raw configuration sectors of the selected enclosure's disks.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "devices/DeviceRecord.h"

namespace Ui {
class TForm2;
}

namespace duomark::app {

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  static constexpr QSize kClientSize{672, 290};

  // `record` names the record to show each time the window opens.
  TForm2(std::function<const DeviceRecord*()> record, QWidget* parent);
  ~TForm2() override;

  Ui::TForm2& ui() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();

  std::unique_ptr<Ui::TForm2> ui_;
  std::function<const DeviceRecord*()> record_;
};

}  // namespace duomark::app

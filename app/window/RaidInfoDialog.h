// "Raid Info.": the raw configuration sectors of the shown enclosure's disks.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class RaidInfoDialog;
}

namespace duomark::app {

class RaidInfoDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr QSize kClientSize{672, 290};

  explicit RaidInfoDialog(QWidget* parent);
  ~RaidInfoDialog() override;

  // The lines of disk 1 and disk 2, shown the next time the window opens, each under
  // the disk's name as the main window gives it.
  void setSectorDump(std::array<std::vector<std::string>, 2> lines, std::array<QString, 2> diskNames);

  Ui::RaidInfoDialog& ui() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::RaidInfoDialog> ui_;
  std::array<std::vector<std::string>, 2> lines_;
  std::array<QString, 2> diskNames_;
};

}  // namespace duomark::app

// One disk's controls, wherever the form puts them: its fields and delete button in the
// disk information box, and its name, age and mode on the rebuild page. The window has
// one for each disk; each shows its disk's part of a status.
#pragma once

#include "model/StatusSnapshot.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QString;

namespace duomark::app {

class DiskPanel {
 public:
  struct Controls {
    QLineEdit* modelEdit = nullptr;
    QLineEdit* serialEdit = nullptr;
    QLineEdit* modeEdit = nullptr;
    QLineEdit* sizeEdit = nullptr;
    QPushButton* deleteButton = nullptr;  // deletes this disk's own RAID information
    QLabel* rebuildLabel = nullptr;       // the disk's name on the rebuild page
    QLabel* ageLabel = nullptr;           // "Old" or "New"
    QLineEdit* rebuildModeEdit = nullptr;
  };
  // Room left beside the delete button.
  static constexpr int kDeleteButtonGap = 5;

  DiskPanel() = default;
  explicit DiskPanel(const Controls& controls);

  QPushButton* deleteButton() const { return c_.deleteButton; }

  void show(const DiskStatus& disk);
  // No enclosure: empty fields, no delete button, the label in its own colour.
  void showNoDisk();
  // The disk's RAID information was deleted; until the enclosure's return brings a
  // discovery, its mode fields say what it holds now.
  void showModeText(const QString& text);

 private:
  Controls c_;
};

}  // namespace duomark::app

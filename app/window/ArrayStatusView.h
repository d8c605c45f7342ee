// The RAID status box: the array's mode, or each disk's when the pair disagrees, and
// one capacity bar for the array or one per disk.
#pragma once

#include <array>

#include "model/StatusSnapshot.h"

class QFrame;
class QLabel;

namespace duomark::app {

class ArrayStatusView {
 public:
  struct Controls {
    QLabel* modeLabel = nullptr;
    std::array<QLabel*, 2> diskModeLabels{};
    std::array<QLabel*, 2> capacityLabels{};
    std::array<QFrame*, 2> capacityBars{};
  };

  ArrayStatusView() = default;
  explicit ArrayStatusView(const Controls& controls) : c_(controls) {}

  void show(const ArrayStatus& array);
  // No enclosure: the box is empty.
  void showNoEnclosure();
  // A discovery found enclosures: the array's mode is shown until their status says.
  void showMode();

 private:
  Controls c_;
};

}  // namespace duomark::app

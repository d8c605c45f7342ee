// The device tree of the information view. The tree control, and the item-view code it
// brings in (over a megabyte of memory), is made when the view is first shown, or asked
// for: many runs never open that view. Until then the nodes wait here.
#pragma once

#include <QWidget>
#include <vector>

#include "model/DeviceTree.h"

class QTreeWidget;

namespace duomark::app {

class DeviceTreeView : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceTreeView(QWidget* parent = nullptr);

  // The nodes to show, fully expanded; shown at once when the control exists.
  void setNodes(std::vector<TreeNode> nodes);
  // The control, made now if it was not yet: read only, indented 19 pixels, no header.
  QTreeWidget* tree();
  bool made() const { return tree_ != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fill();

  std::vector<TreeNode> nodes_;
  QTreeWidget* tree_ = nullptr;
};

}  // namespace duomark::app

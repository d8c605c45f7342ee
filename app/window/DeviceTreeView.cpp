/*
 * Holds the nodes and builds the QTreeWidget lazily: tree() makes it on first show or first
 * request, sized to the widget and filled from the stored nodes; later setNodes calls refill it at
 * once, and resizes keep it covering the widget.
 */
#include "app/window/DeviceTreeView.h"

#include <QTreeWidget>
#include <functional>
#include <utility>

#include "app/window/FieldText.h"

namespace duomark::app {

namespace {
constexpr int kIndentation = 19;
}  // namespace

DeviceTreeView::DeviceTreeView(QWidget* parent) : QWidget(parent) {}

void DeviceTreeView::setNodes(std::vector<TreeNode> nodes) {
  nodes_ = std::move(nodes);
  // Before the control exists the nodes are only kept; tree() fills them in.
  if (tree_ != nullptr) fill();
}

QTreeWidget* DeviceTreeView::tree() {
  if (tree_ == nullptr) {
    tree_ = new QTreeWidget(this);
    tree_->setGeometry(rect());
    tree_->setIndentation(kIndentation);
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setColumnCount(1);
    fill();
    tree_->show();
  }
  return tree_;
}

void DeviceTreeView::showEvent(QShowEvent* event) {
  tree();
  QWidget::showEvent(event);
}

void DeviceTreeView::resizeEvent(QResizeEvent* event) {
  if (tree_ != nullptr) tree_->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void DeviceTreeView::fill() {
  tree_->clear();
  // The recursive lambda needs std::function so it can name itself; it adds each child under its
  // parent item, at any depth.
  std::function<void(QTreeWidgetItem*, const TreeNode&)> add = [&add](QTreeWidgetItem* parent, const TreeNode& node) {
    auto* item = new QTreeWidgetItem(parent, QStringList(DeviceText(node.text)));
    for (const TreeNode& child : node.children) add(item, child);
  };
  for (const TreeNode& node : nodes_) {
    auto* item = new QTreeWidgetItem(tree_, QStringList(DeviceText(node.text)));
    for (const TreeNode& child : node.children) add(item, child);
  }
  tree_->expandAll();
}

}  // namespace duomark::app

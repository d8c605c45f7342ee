#include "app/window/GroupFrameStyle.h"

#include <QApplication>
#include <QGroupBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

#include "app/window/BakedArt.h"

namespace duomark::app {

namespace {

// How Fusion lays its frame: the margin above it, and the frame's corners and edges.
constexpr int kTopMargin = 3;
constexpr QMargins kFrameBorder(6, 6, 6, 6);
constexpr const char* kFusion = "fusion";

}  // namespace

GroupFrameStyle::GroupFrameStyle(QStyle* base, QPixmap frame) : QProxyStyle(base), frame_(std::move(frame)) {}

void GroupFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
  if (element != PE_FrameGroupBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // A box without a title or check box leaves no room for one above its frame.
  const auto* box = qobject_cast<const QGroupBox*>(widget);
  int top = kTopMargin;
  if (box == nullptr || box->isCheckable() || !box->title().isEmpty())
    top += qMax(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
  qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), kFrameBorder, frame_);
}

GroupFrameStyle* GroupFrameStyle::ForApplication() {
  if (QApplication::style()->name().compare(QLatin1String(kFusion), Qt::CaseInsensitive) != 0) return nullptr;
  const QImage frame = BakedGroupFrame();
  if (frame.isNull()) return nullptr;
  QStyle* fusion = QStyleFactory::create(QLatin1String(kFusion));
  if (fusion == nullptr) return nullptr;
  return new GroupFrameStyle(fusion, QPixmap::fromImage(frame));
}

}  // namespace duomark::app

#include "app/window/FieldText.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include "model/DeviceText.h"

namespace duomark::app {

namespace {

// The width a line edit draws its text in: inside its frame and text margins, less
// the two pixels it keeps on each side and one for the cursor.
int TextRoom(const QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->rect();
  option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
  const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
  return contents.marginsRemoved(field->textMargins()).width() - 5;
}

}  // namespace

QString DeviceText(std::string_view text) {
  return QString::fromStdString(VisibleDeviceText(text, DeviceTextView::Window));
}

void ShowFieldText(QLineEdit* field, std::string_view deviceText) {
  const QString text = DeviceText(deviceText);
  field->setText(text);
  field->setCursorPosition(0);
  const bool whole = field->fontMetrics().horizontalAdvance(text) <= TextRoom(field);
  field->setToolTip(whole ? QString() : text);
}

}  // namespace duomark::app

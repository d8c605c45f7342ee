// Text from the device (a label, a model, a serial) on its way into the window's
// controls, and the read-only fields that show it, whose text can be longer than any
// field has room for.
#pragma once

#include <QString>
#include <string_view>

class QLineEdit;

namespace duomark::app {

// Device text as the window shows it: controls, invisible format characters (a
// right-to-left override among them), line separators and bytes that are no UTF-8
// become visible escapes (VisibleDeviceText in model/DeviceText.h), so the text can
// neither pass for other text nor break an entry into two lines.
QString DeviceText(std::string_view text);

// Puts device text into a read-only field with its start in view. A text the field
// cannot show whole has the whole of it as the field's tooltip; one that fits has none.
void ShowFieldText(QLineEdit* field, std::string_view deviceText);

}  // namespace duomark::app

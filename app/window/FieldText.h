// Text for the window's read-only fields whose content comes from the disk, such as a
// model name, which can be longer than any field the window has room for.
#pragma once

#include <QString>

class QLineEdit;

namespace duomark::app {

// Puts `text` into a read-only field with its start in view. A text the field cannot
// show whole has the whole of it as the field's tooltip; one that fits has none.
void ShowFieldText(QLineEdit* field, const QString& text);

}  // namespace duomark::app

// What the main window tells assistive technology and the keyboard: the names of its
// controls in the window's language, the picture buttons as buttons, the activity line
// as a status line, the tab order as the screen reads, and the view shortcuts.
#pragma once

#include <QKeySequence>

#include "model/Texts.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace Ui {
class MainWindow;
}

namespace duomark::app {

// Switch the window to its configuration and information views.
inline constexpr QKeyCombination kConfigurationViewShortcut{Qt::CTRL | Qt::Key_1};
inline constexpr QKeyCombination kInformationViewShortcut{Qt::CTRL | Qt::Key_2};

// Lets assistive technology see pressable SkinPictures as buttons and status lines as
// such. Idempotent.
void InstallAccessibleFactory();

// Marks a label whose changes a reader should announce; before it is first shown.
void MarkStatusLine(QLabel* label);

// The bar's value as assistive technology reads it is the number in `edit`, with its
// decimals ("0.2"), rather than the bar's whole percent; before the bar is first shown.
void ReadValueFrom(QProgressBar* bar, QLineEdit* edit);

// "Disk1 Model" from "Disk1" and "Model", or a caption's own trailing colon left off:
// "SN:" names the field "Disk1 SN".
QString FieldName(const QString& disk, const QString& field);

// Names the controls in the language of `texts`, links captions to their fields, sets
// the tab order and the view buttons' tooltips. The captions are on the controls already.
void NameControls(const Texts& texts, Ui::MainWindow& u);

// Focus stays where the user was; when that control is gone, or it is on no control
// of the working area, it goes to the device list (Refresh while the list is off).
void KeepFocus(Ui::MainWindow& u);

}  // namespace duomark::app

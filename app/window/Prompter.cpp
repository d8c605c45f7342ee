/*
 * Shows blocking warning message boxes that the user must answer, as the Prompter the program
 * uses.
 */
#include "app/window/Prompter.h"

#include <QMessageBox>

namespace duomark::app {

bool MessageBoxPrompter::Ask(QWidget* owner, const QString& title, const QString& text,
                             const QuestionDetails& details) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setInformativeText(details.informative);
  // Return presses the default button, so with defaultNo, Return alone answers No.
  box.setDefaultButton(details.defaultNo ? QMessageBox::No : QMessageBox::Yes);
  // Any result other than Yes, such as closing the box, counts as No.
  return box.exec() == QMessageBox::Yes;
}

void MessageBoxPrompter::Tell(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace duomark::app

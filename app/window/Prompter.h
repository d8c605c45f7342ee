// Every modal question and notice of the windows goes through a Prompter, so
// that tests can answer them and the handlers stay free of message boxes.
#pragma once

#include <QString>

class QWidget;

namespace duomark::app {

// What a question adds to its text: a line under it that names what it is about, and
// whether No is the default answer, as for every question whose Yes loses data (Return
// alone must not destroy anything).
struct QuestionDetails {
  QString informative;
  bool defaultNo = false;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A Yes/No question with a warning icon; true means Yes.
  virtual bool Ask(QWidget* owner, const QString& title, const QString& text, const QuestionDetails& details) = 0;
  // A notice with a warning icon and an OK button.
  virtual void Tell(QWidget* owner, const QString& title, const QString& text) = 0;
};

// The real thing: application-modal message boxes owned by `owner`.
class MessageBoxPrompter : public Prompter {
 public:
  bool Ask(QWidget* owner, const QString& title, const QString& text, const QuestionDetails& details) override;
  void Tell(QWidget* owner, const QString& title, const QString& text) override;
};

}  // namespace duomark::app

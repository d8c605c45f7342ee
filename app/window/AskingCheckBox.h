// A check box that asks before it changes: every toggle that is not the handler's answer
// (a click, Space, its accessible press and toggle actions, toggle() or setChecked from
// elsewhere) is undone and goes to the handler instead, which asks and then sets the box
// with setAnswer.
#pragma once

#include <QCheckBox>
#include <QSignalBlocker>
#include <QTimer>
#include <functional>

namespace duomark::app {

class AskingCheckBox : public QCheckBox {
 public:
  explicit AskingCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
      if (answering_ || !handler_) return;
      // A change from outside a click, such as the accessible toggle action: undone,
      // and asked for once the caller is done.
      const QSignalBlocker blocker(this);
      setChecked(!checked);
      QTimer::singleShot(0, this, [this] { handler_(); });
    });
  }

  void setToggleHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  void setAnswer(bool checked) {
    answering_ = true;
    setChecked(checked);
    answering_ = false;
  }

 protected:
  void nextCheckState() override {
    if (handler_) {
      handler_();
    } else {
      QCheckBox::nextCheckState();
    }
  }

 private:
  std::function<void()> handler_;
  bool answering_ = false;
};

}  // namespace duomark::app

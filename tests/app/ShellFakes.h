// Fakes for the window's outside world: a prompter that records and answers,
// device-change sources the test can fire, and services that log what happens.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

#include "app/window/Prompter.h"
#include "app/window/MainWindow.h"

namespace duomark::app::testing {

struct PromptRecord {
  bool question = false;
  QString title;
  QString text;
  QuestionDetails details;
};

class RecordingPrompter : public Prompter {
 public:
  bool Ask(QWidget*, const QString& title, const QString& text, const QuestionDetails& details) override {
    prompts.push_back({true, title, text, details});
    if (whileOpen) whileOpen(prompts.back());
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Tell(QWidget*, const QString& title, const QString& text) override {
    prompts.push_back({false, title, text, {}});
    if (whileOpen) whileOpen(prompts.back());
  }
  QStringList Texts() const {
    QStringList texts;
    for (const PromptRecord& p : prompts) texts << p.text;
    return texts;
  }

  std::vector<PromptRecord> prompts;
  std::deque<bool> answers;  // answers to questions, in order; No when empty
  // Runs while a box is "open", as the message loop would run events under it.
  std::function<void(const PromptRecord&)> whileOpen;
};

// A source the test fires by hand; it logs its own destruction (unregistering).
class FakeSource : public DeviceChangeSource {
 public:
  explicit FakeSource(QStringList* log) : log_(log) {}
  ~FakeSource() override {
    if (log_ != nullptr) log_->append(QStringLiteral("unregister"));
  }
  void Fire(DeviceChange change) { Q_EMIT deviceChanged(change); }

 private:
  QStringList* log_;
};

// Services that bind nothing real: the handle is a dummy, texts come from
// `textFolder`, and every step is appended to `log`.
struct FakeShell {
  QStringList log;
  RecordingPrompter prompter;
  FakeSource* source = nullptr;  // owned by the window once registered
  int locale = 1033;
  QString textFolder = QStringLiteral("/nonexistent-folder");
  int dummy = 0;

  ShellServices Services() {
    ShellServices s;
    s.bindLibrary = [this]() -> void* {
      log.append(QStringLiteral("bind"));
      return &dummy;
    };
    s.unbindLibrary = [this](void*) {
      log.append(QStringLiteral("unbind"));
      return 1;
    };
    s.registerDiskNotification = [this](QWidget*) {
      log.append(QStringLiteral("register"));
      DeviceChangeSources sources;
      auto fake = std::make_unique<FakeSource>(&log);
      source = fake.get();
      sources.push_back(std::move(fake));
      return sources;
    };
    s.localeIdentifier = [this] {
      log.append(QStringLiteral("locale"));
      return locale;
    };
    s.releaseMarker = [this] { log.append(QStringLiteral("release")); };
    s.textFolder = textFolder;
    s.prompter = &prompter;
    return s;
  }
};

}  // namespace duomark::app::testing

// The progress of a rebuild on the rebuild page: the poll timer, the poll button's
// caption, the direction buttons and the indicators that cover them while a rebuild
// runs, the progress bar, and the percentage and LBA fields. The window starts and
// stops it; each tick of its timer is a poll for the window to run through the
// session, and the view shows what the poll read.
#pragma once

#include <QLocale>
#include <QObject>
#include <QTimer>
#include <array>
#include <optional>
#include <vector>

#include "model/RebuildPoll.h"
#include "model/RebuildRules.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace duomark::app {

class RebuildProgressView : public QObject {
  Q_OBJECT

 public:
  struct Controls {
    QPushButton* pollButton = nullptr;
    std::array<QPushButton*, 2> rebuildButtons{};   // from disk 1 to disk 2, and back
    std::array<QLabel*, 2> rebuildingIndicators{};  // over their buttons while a rebuild runs
    QProgressBar* progressBar = nullptr;
    QLineEdit* progressEdit = nullptr;  // the percentage to a tenth
    QLabel* progressLabel = nullptr;
    QLabel* progressUnitLabel = nullptr;
    QLineEdit* percentEdit = nullptr;  // the whole percentage
    QLineEdit* currentLbaEdit = nullptr;
    QLineEdit* maxLbaEdit = nullptr;
    std::vector<QWidget*> enabledOnClose;  // enabled again whenever the view closes
  };

  // What a poll leaves to the window once the view has shown it.
  enum class PollStep {
    Continue,       // the rebuild goes on
    MemberRemoved,  // a member left: end polling, then the hot-swap handling
    Failed,         // "Error" is shown: end polling
    Finished,       // the full bar is shown and the timer is off: the rebuild's end
  };

  explicit RebuildProgressView(Controls controls, QObject* parent = nullptr);

  QTimer& rebuildPollTimer() { return rebuildPollTimer_; }
  bool polling() const { return rebuildPollTimer_.isActive(); }

  // Starts the timer and shows the rebuild from disk `sourcePort` + 1, with the figures
  // last shown for this enclosure (`last`; none for one not followed yet): the fields
  // are shared by all enclosures. The first poll is the window's.
  void startPolling(int sourcePort, const std::optional<RebuildPollState>& last);
  void closePollingView();
  // The rebuild is over: the direction buttons as the enclosure allows them now, and the
  // view closes.
  void endPolling(RebuildButtons buttons);
  void setRebuildButtons(RebuildButtons buttons);
  // A status update: polling is offered while the enclosure rebuilds; otherwise the
  // figures of an earlier rebuild go.
  void showRebuilding(bool rebuilding);
  // No enclosure: nothing to poll or rebuild, and the view is closed.
  void showNoEnclosure();
  // The numbers' format: that of the window's language ("DEU", see LanguageCodeFor).
  void setLanguage(const char* languageCode);
  PollStep showPoll(const PollResult& poll);

 Q_SIGNALS:
  // The timer fell due: a poll needs the session.
  void pollDue();

 private:
  QString fractionText(float fraction) const;

  Controls c_;
  QLocale locale_ = QLocale::c();
  QTimer rebuildPollTimer_;
};

}  // namespace duomark::app

// The main window: a fixed-size, borderless, skinned window built from its
// Designer form. It shows what the session returns and passes the user's
// commands to the session; every flow itself lives in the session.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/DeviceChangeSource.h"
#include "app/texts/TextTable.h"
#include "app/window/ArrayStatusView.h"
#include "app/window/ChosenEnclosure.h"
#include "app/window/DeviceChangeTimer.h"
#include "app/window/DiskPanel.h"
#include "app/window/EventGate.h"
#include "app/window/MirrorWatch.h"
#include "app/window/ViewSwitch.h"
#include "session/Session.h"

namespace Ui {
class MainWindow;
}
class QPushButton;

namespace duomark::app {

class Prompter;
class RaidInfoDialog;
class RebuildProgressView;
class WindowNotices;
class WindowQuestions;
class WindowWait;

inline constexpr const char* kApplicationTitle = "Tarnwick Duomark 2";
inline constexpr const char* kBindingFailedMessage = "Initialize the API entries fail!";

// What the window needs from the outside world. The program passes the real
// ones; tests pass fakes that record what happens and when.
struct ShellServices {
  std::function<void*()> bindLibrary;
  std::function<int(void*)> unbindLibrary;
  std::function<DeviceChangeSources(QWidget* window)> registerDiskNotification;
  std::function<int()> localeIdentifier;
  std::function<void()> releaseMarker;
  QString textFolder;  // holds Language.ini and GUI.ini
  Prompter* prompter = nullptr;
};

// Opens the configuration-sector viewer, whose button is hidden.
inline constexpr QKeyCombination kViewerShortcut{Qt::CTRL | Qt::SHIFT | Qt::Key_D};

class MainWindow : public QWidget {
  Q_OBJECT
  // Not yet showing what it will: the first discovery is still to come, or the session's
  // worker is at work. The start-up measure waits for the first frame that is not busy.
  Q_PROPERTY(bool busy READ busy)

 public:
  static constexpr QSize kClientSize{713, 502};
  static constexpr QPoint kDesignPosition{188, 106};
  static constexpr int kCornerEllipse = 25;

  explicit MainWindow(const ShellServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // True when the bridge library could not be bound: the user has been told,
  // and the program ends without showing this window.
  bool bindingFailed() const { return bindingFailed_; }

  // The hidden viewer window, made on first use.
  void createViewer();
  RaidInfoDialog* viewer() const { return viewer_; }

  Ui::MainWindow& ui() { return *ui_; }
  const duomark::Texts& texts() const { return texts_; }
  // The session the window shows; it exists from the window's creation on, unless the
  // binding failed.
  duomark::Session& session() { return *session_; }
  // The enclosure the device list shows; empty while none is chosen.
  const std::string& shownKey() const { return key_; }
  ChosenEnclosure& chosen() { return chosen_; }
  MirrorWatch& mirrorWatch() { return mirrors_; }
  int localeIdentifier() const { return localeIdentifier_; }
  DeviceChangeTimer& changeTimer() { return changeTimer_; }
  View currentView() const { return views_.current(); }
  int discoveryCount() const { return discoveryCount_; }
  RebuildProgressView& rebuildProgress() { return *progress_; }
  QTimer& hotSwapTimer() { return hotSwapTimer_; }
  bool busy() const;
  // The session's worker is at work, and the window waits for it.
  bool waiting() const;
  // What the line under the working area tells while the window waits.
  QString activityText() const;

  // A second start asked for this window.
  void restoreOrRaise();

  // What the controls and timers run. Events reach them through the event gate;
  // they call one another directly.
  void refresh();
  void showSelectedStatus();
  void switchView(View view);
  // The rebuild page stays open only for an enclosure that can be rebuilt; a page
  // change by the user is told why it went back.
  void guardRebuildPage(bool fromUser);
  void modeChosen();
  void over2TBPressed();
  void applyMode();
  void deleteArray();
  void deleteDiskConfig(int port);
  void requestRebuild(int sourcePort);
  void warmBoot();
  void togglePolling();
  void updateRebuildButtons();
  void showSectorDump();
  void pollRebuild();
  void checkHotSwap();

  // Maps a status onto the controls: the display half of showSelectedStatus, without
  // its warning box, polling and hot-swap watch.
  void showStatus(const StatusSnapshot& status);

  // Shows the rebuild of the shown enclosure, and polls it once.
  void startPolling();

  // The timers' and the device-change timer's entry points; they pass the event gate.
  void onRebuildPollTick();
  void onHotSwapTick();
  void onDiscoveryDue();

  // A disk arrival or removal: re-arms the deferred discovery.
  void deviceChanged(DeviceChange change);

 Q_SIGNALS:
  void discoveryFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setUpControls();
  void connectHandlers();
  void onCreate();
  void onFirstShow();
  void onClose();
  void setActivePage(int index);
  // The list, the tree and the status after a discovery the session ran.
  void showDiscovery();
  // The list and the chosen enclosure's status, from what the session holds; `discovered`
  // when a discovery ran just before.
  void showListing(bool discovered);
  void showNoDevice();
  // The chosen enclosure is away for its restart, or nothing is chosen: nothing can be done.
  void showInoperable();
  void restartOverdue();
  // Each list entry's mark, as the enclosures stand now.
  void markEntries();
  // The mirrors not shown, on the hot-swap schedule: a new degrade is told by name.
  void checkOtherMirrors();
  // A disk was pulled or inserted, and the session has handled it and rediscovered.
  void showHotSwap();
  // Runs one operation of the session and reports its outcome. Once its first question
  // is answered Yes, `button` (if any) is disabled until the operation is done and, with
  // `stopsWatch`, the hot-swap watch stops. `shown` puts the outcome on the display
  // before it is reported.
  void runOperation(QPushButton* button, bool stopsWatch, const std::function<Outcome()>& operation,
                    const std::function<void(const Outcome&)>& shown = {});
  void report(const Outcome& outcome);
  int modeChoice() const;
  // The direction buttons as the shown enclosure allows them now.
  RebuildButtons rebuildButtons() const;

  std::unique_ptr<Ui::MainWindow> ui_;
  std::array<DiskPanel, 2> disks_;
  ArrayStatusView arrayStatus_;
  ShellServices services_;
  void* libraryHandle_ = nullptr;
  bool bindingFailed_ = false;
  int localeIdentifier_ = 0;
  duomark::Texts texts_ = EmptyTexts();
  QTranslator qtTranslator_;  // Qt's own texts in the language of texts_
  std::unique_ptr<WindowQuestions> questions_;
  std::unique_ptr<duomark::Session> session_;
  std::string key_;
  ChosenEnclosure chosen_;
  MirrorWatch mirrors_;
  DeviceChangeSources notifications_;
  DeviceChangeTimer changeTimer_;
  RaidInfoDialog* viewer_ = nullptr;  // a child of this window
  ViewSwitch views_;
  bool shownOnce_ = false;
  int discoveryCount_ = 0;
  std::unique_ptr<RebuildProgressView> progress_;
  QTimer hotSwapTimer_;
  // Every event of the message loop reaches its handler through the gate.
  EventGate gate_;
  // Closing waits for the worker's work to end: a write is never cut off half way.
  bool closeWhenDone_ = false;
  WindowWait* wait_ = nullptr;  // a child of this window
  WindowNotices* notices_ = nullptr;  // a child of this window
};

}  // namespace duomark::app

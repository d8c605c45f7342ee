// The main window: a fixed-size, borderless, skinned window built from its
// Designer form. Its handlers keep the names the form binds to its controls;
// the decisions they apply are computed elsewhere as plain data.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/DeviceChangeSource.h"
#include "app/texts/TextTable.h"
#include "app/window/DeviceChangeTimer.h"
#include "devices/DeviceRecord.h"
#include "raid/Apply.h"
#include "raid/Monitor.h"

namespace Ui {
class TForm1;
}
namespace duomark {
struct StatusView;
struct TreeNode;
}
class QMouseEvent;

namespace duomark::app {

class Prompter;
class SkinPicture;
class TForm2;

inline constexpr const char* kApplicationTitle = "Tarnwick Duomark 2";
inline constexpr const char* kBindingFailedMessage = "Initialize the API entries fail!";
inline constexpr const char* kWarmBootFailedMessage = "Warm Reboot Fail.";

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

enum class View { Configuration, Information };

// ImageList1: configuration button active and inactive, information button
// active and inactive.
inline constexpr const char* kImageList1[4] = {":/art/config-active.svg", ":/art/config-inactive.svg",
                                               ":/art/info-active.svg", ":/art/info-inactive.svg"};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kClientSize{713, 502};
  static constexpr QPoint kDesignPosition{188, 106};
  static constexpr int kCornerEllipse = 25;

  explicit TForm1(const ShellServices& services, QWidget* parent = nullptr);
  ~TForm1() override;

  // True when the bridge library could not be bound: the user has been told,
  // and the program ends without showing this window.
  bool BindingFailed() const { return bindingFailed_; }

  // The hidden viewer window, made once after this window exists.
  void CreateViewer();
  TForm2* Viewer() const { return viewer_; }

  Ui::TForm1& ui() { return *ui_; }
  const duomark::Texts& Texts() const { return texts_; }
  DeviceTable& Devices() { return *table_; }
  int LocaleIdentifier() const { return localeIdentifier_; }
  DeviceChangeTimer& ChangeTimer() { return changeTimer_; }
  View CurrentView() const { return view_; }
  int DiscoveryCount() const { return discoveryCount_; }
  QTimer& Timer1() { return timer1_; }
  QTimer& Raid1Timer() { return raid1Timer_; }


  // A second start asked for this window.
  void RestoreOrRaise();

  // Handlers bound to the form's controls. Events from the controls and the
  // timers reach them through Dispatch (below); they call one another directly.
  void RefreshBtnClick();
  void DeviceListChange();
  void ConfigImgMouseDown(SkinPicture* sender);
  void PageControl1Change(bool fromUser);
  void RadioGroup1Click();
  void Over2TBChkMouseDown();
  void ConfirmBtnClick();
  void ClearBtnClick();
  void ClearDisk1BtnClick(QWidget* sender);
  void AtoBBtnClick(QWidget* sender);
  void WarmBootBtnClick();
  void PollBtnClick(QWidget* sender);
  void ManualBuildChkClick();
  void ShowRaidSecBtnClick();
  void Timer1Timer();
  void Raid1TimerTimer();

  // Copies a computed status onto the controls: the widget half of DeviceListChange.
  void ApplyStatusView(const StatusView& view);

  // The progress view of a rebuild.
  void BeginPolling();
  void ClosePollingView();
  void EndPolling();

  // Runs a handler for an event of the message loop. While a handler runs (and a
  // modal box of it is open) timer ticks are dropped, as the timers tick again,
  // and a deferred discovery is held back and run once the handler is done, so
  // neither can rebuild the table under a handler that is still using it.
  void Dispatch(const std::function<void()>& handler);
  bool InHandler() const { return handlerDepth_ > 0; }
  // The timers' and the device-change timer's entry points.
  void OnTimer1Tick();
  void OnRaid1TimerTick();
  void OnDiscoveryDue();
  void Image2Click();
  void Image3Click();
  void FormMouseDown(QMouseEvent* event);
  void Image1MouseDown(QObject* sender, QMouseEvent* event);

  // The device-change message: re-arms the deferred discovery.
  void WMDeviceChange(DeviceChange change);

 Q_SIGNALS:
  void discoveryFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitialSetUp();
  void ConnectHandlers();
  void FormCreate();
  void FormShow();
  void FormClose();
  void ApplyCaptions();
  void ApplyView(View view, bool repaint);
  void SetActivePage(int index);
  void ShowEmptyDiscovery();
  void FillDeviceTree(const std::vector<TreeNode>& tree);
  DeviceRecord& CurrentRecord();
  RebuildPollState& PollStateOf(const DeviceRecord& record);
  // Forgets the poll state of every enclosure that the table does not show rebuilding.
  void ForgetIdlePollStates();
  // After a failed create or delete warm boot: the configuration is on the disks, but
  // the bridge still exports the old volume.
  void ReportWarmBoot(const OperationOutcome& outcome);
  // A member left while its rebuild was followed: the hot-swap handling at once.
  void HotSwapDuringRebuild();
  int ModeChoice() const;
  bool Ask(const std::string& text);
  void Tell(const std::string& text);
  void StartWindowMove(QObject* source, QMouseEvent* event);
  bool ContinueWindowMove(QObject* source, QEvent* event);

  std::unique_ptr<Ui::TForm1> ui_;
  ShellServices services_;
  void* libraryHandle_ = nullptr;
  bool bindingFailed_ = false;
  int localeIdentifier_ = 0;
  duomark::Texts texts_ = EmptyTexts();
  std::unique_ptr<DeviceTable> table_;
  DeviceChangeSources notifications_;
  DeviceChangeTimer changeTimer_;
  TForm2* viewer_ = nullptr;  // a child of this window
  View view_ = View::Configuration;
  bool shownOnce_ = false;
  int discoveryCount_ = 0;
  QTimer timer1_;
  QTimer raid1Timer_;
  // The rebuild poll's last values, per enclosure (by enclosure key); an entry goes when
  // its rebuild ends or the enclosure is seen not rebuilding.
  std::map<std::string, RebuildPollState> rebuildPolls_;
  int handlerDepth_ = 0;
  bool pendingDiscovery_ = false;

  // The manual move used where the platform cannot move the window itself.
  QObject* dragSource_ = nullptr;
  QPoint dragOffset_;
};

}  // namespace duomark::app

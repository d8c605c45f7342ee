// The main window: a fixed-size, borderless, skinned window built from its
// Designer form. Its handlers keep the names the form binds to its controls;
// the decisions they apply are computed elsewhere as plain data.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/platform/DeviceChangeSource.h"
#include "app/texts/TextTable.h"
#include "app/window/DeviceChangeTimer.h"
#include "devices/DeviceRecord.h"

namespace Ui {
class TForm1;
}
class QMouseEvent;

namespace duomark::app {

class Prompter;
class SkinPicture;
class TForm2;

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

  // A second start asked for this window.
  void RestoreOrRaise();

  // Handlers bound to the form's controls.
  void RefreshBtnClick();
  void ConfigImgMouseDown(SkinPicture* sender);
  void PageControl1Change(bool fromUser);
  void Image2Click();
  void Image3Click();
  void FormMouseDown(QMouseEvent* event);
  void Image1MouseDown(QObject* sender, QMouseEvent* event);

  // The device-change message: re-arms the deferred discovery.
  void WMDeviceChange(DeviceChange change);

 signals:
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
  void FormCreate();
  void FormShow();
  void FormClose();
  void ApplyCaptions();
  void ApplyView(View view, bool repaint);
  void SetActivePage(int index);
  void ShowEmptyDiscovery();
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

  // The manual move used where the platform cannot move the window itself.
  QObject* dragSource_ = nullptr;
  QPoint dragOffset_;
};

}  // namespace duomark::app

#include "app/window/TForm1.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QSignalBlocker>
#include <QWindow>

#include "app/window/Captions.h"
#include "app/window/Prompter.h"
#include "app/window/SkinPicture.h"
#include "app/window/TForm2.h"
#include "devices/StatusView.h"
#include "ui_TForm1.h"

// The artwork is compiled into this static library, so its registration has to
// be asked for explicitly; it is done once, outside any namespace.
static void InitArtResources() { Q_INIT_RESOURCE(art); }

namespace duomark::app {

namespace {

const QColor kPanelColor(195, 215, 215);
constexpr QSize kTreeViewSize{530, 350};

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The rounded rectangle of a window region: corners are quarters of an ellipse
// of the given size.
QRegion RoundedRegion(QSize size, int ellipse) {
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), ellipse / 2.0, ellipse / 2.0);
  return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace

TForm1::TForm1(const ShellServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui_(std::make_unique<Ui::TForm1>()),
      services_(services),
      table_(MakeDeviceTable()) {
  static const bool artReady = (InitArtResources(), true);
  (void)artReady;
  ui_->setupUi(this);
  setFixedSize(kClientSize);
  move(kDesignPosition);

  libraryHandle_ = services_.bindLibrary();
  if (libraryHandle_ == nullptr) {
    bindingFailed_ = true;
    services_.prompter->Tell(this, QString(), QString::fromLatin1(kBindingFailedMessage));
    return;
  }
  InitialSetUp();
  FormCreate();
}

TForm1::~TForm1() {
  if (libraryHandle_ != nullptr) services_.unbindLibrary(libraryHandle_);
}

void TForm1::InitialSetUp() {
  SetActivePage(0);
  for (QWidget* panel : {static_cast<QWidget*>(ui_->Panel1), static_cast<QWidget*>(ui_->Panel2),
                         static_cast<QWidget*>(ui_->Panel3), static_cast<QWidget*>(ui_->Panel4),
                         static_cast<QWidget*>(ui_->Panel5)}) {
    SetBackground(panel, kPanelColor);
  }
  ui_->TreeView1->resize(kTreeViewSize);
  // The rebuild indicators cover their buttons exactly.
  ui_->A2BPanel->setGeometry(ui_->AtoBBtn->x(), ui_->AtoBBtn->y(), ui_->AtoBBtn->width(), ui_->A2BPanel->height());
  ui_->B2APanel->setGeometry(ui_->BtoABtn->x(), ui_->BtoABtn->y(), ui_->BtoABtn->width(), ui_->B2APanel->height());
  // Separate labels beside the edits carry the captions.
  for (QLabel* label : {ui_->Disk0NameEditLabel, ui_->Disk0SNEditLabel, ui_->Disk0SizeEditLabel,
                        ui_->Disk1NameEditLabel, ui_->Disk1SNEditLabel, ui_->Disk1SizeEditLabel,
                        ui_->ProgressEditLabel}) {
    label->clear();
  }

  for (SkinPicture* picture : {ui_->ConfigImg, ui_->InfoImg}) {
    connect(picture, &SkinPicture::pressed, this, [this, picture] { ConfigImgMouseDown(picture); });
  }
  connect(ui_->Image2, &SkinPicture::clicked, this, &TForm1::Image2Click);
  connect(ui_->Image3, &SkinPicture::clicked, this, &TForm1::Image3Click);
  ui_->Image1->installEventFilter(this);
  ui_->Panel1->installEventFilter(this);
  connect(ui_->PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(true); });
  connect(ui_->RefreshBtn, &QPushButton::clicked, this, &TForm1::RefreshBtnClick);
  connect(&changeTimer_, &DeviceChangeTimer::discoveryDue, this, &TForm1::RefreshBtnClick);
}

void TForm1::FormCreate() {
  table_->ClearAll();
  notifications_ = services_.registerDiskNotification(this);
  for (const auto& source : notifications_) {
    connect(source.get(), &DeviceChangeSource::deviceChanged, this, &TForm1::WMDeviceChange);
  }
  localeIdentifier_ = services_.localeIdentifier();
  texts_ = LoadTexts(services_.textFolder, localeIdentifier_);
  ApplyCaptions();
  setMask(RoundedRegion(kClientSize, kCornerEllipse));
}

void TForm1::CreateViewer() {
  if (viewer_) return;
  viewer_ = new TForm2(
      [this]() -> const DeviceRecord* {
        const int index = ui_->DeviceList->currentIndex();
        return index >= 0 && index < kMaxDevices ? &table_->Records[static_cast<std::size_t>(index)] : nullptr;
      },
      this);
}

void TForm1::ApplyCaptions() {
  const Captions c = AssignCaptions(texts_, localeIdentifier_);
  auto& u = *ui_;
  u.RefreshBtn->setText(c.RefreshBtn);
  u.PageControl1->setTabText(0, c.TabSheet1);
  u.PageControl1->setTabText(1, c.TabSheet2);
  u.RadioGroup1->setTitle(c.RadioGroup1);
  u.ConfirmBtn->setText(c.ConfirmBtn);
  u.ClearBtn->setText(c.ClearBtn);
  u.ClearDisk1Btn->setText(c.ClearDisk1Btn);
  u.ClearDisk2Btn->setText(c.ClearDisk2Btn);
  u.RaidStatusLabel->setText(c.RaidStatusLabel);
  u.DiskInfoLabel->setText(c.DiskInfoLabel);
  u.Disk0NameLabel->setText(c.Disk0NameLabel);
  u.Disk1NameLabel->setText(c.Disk1NameLabel);
  u.PortALabel->setText(c.PortALabel);
  u.PortBLabel->setText(c.PortBLabel);
  u.Disk0SNLabel->setText(c.DiskSNLabel);
  u.Disk1SNLabel->setText(c.DiskSNLabel);
  u.Disk0ModeLabel->setText(c.DiskModeLabel);
  u.Disk1ModeLabel->setText(c.DiskModeLabel);
  u.Disk0SizeLabel->setText(c.DiskSizeLabel);
  u.Disk1SizeLabel->setText(c.DiskSizeLabel);
  u.ProgressLabel->setText(c.ProgressLabel);
  u.AtoBBtn->setText(c.AtoBBtn);
  u.BtoABtn->setText(c.BtoABtn);
  u.A2BPanel->setText(c.A2BPanel);
  u.B2APanel->setText(c.B2APanel);
  u.Over2TBChk->setText(c.Over2TBChk);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_ && !event->spontaneous()) {
    shownOnce_ = true;
    FormShow();
  }
}

void TForm1::FormShow() {
  ApplyView(View::Configuration, false);
  RefreshBtnClick();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

void TForm1::FormClose() {
  notifications_.clear();
  if (services_.releaseMarker) services_.releaseMarker();
}

void TForm1::RestoreOrRaise() {
  if (!isVisible()) return;
  if (isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
  } else {
    raise();
    activateWindow();
  }
}

void TForm1::ApplyView(View view, bool repaint) {
  view_ = view;
  const bool configuration = view == View::Configuration;
  auto& u = *ui_;
  for (QWidget* w : {static_cast<QWidget*>(u.DeviceList), static_cast<QWidget*>(u.RefreshBtn),
                     static_cast<QWidget*>(u.PageControl1), static_cast<QWidget*>(u.Panel5),
                     static_cast<QWidget*>(u.GroupBox1)}) {
    w->setVisible(configuration);
  }
  u.TreeView1->setVisible(!configuration);
  u.ConfigImg->setSource(QString::fromLatin1(kImageList1[configuration ? 0 : 1]));
  u.InfoImg->setSource(QString::fromLatin1(kImageList1[configuration ? 3 : 2]));
  if (repaint) {
    u.ConfigImg->repaint();
    u.InfoImg->repaint();
  }
}

void TForm1::ConfigImgMouseDown(SkinPicture* sender) {
  ApplyView(sender->tag() == 0 ? View::Configuration : View::Information, true);
}

void TForm1::SetActivePage(int index) {
  // Only a page change by the user runs the guard.
  const QSignalBlocker blocker(ui_->PageControl1);
  ui_->PageControl1->setCurrentIndex(index);
}

void TForm1::PageControl1Change(bool fromUser) {
  if (QualifiesForRebuild(table_->Selected())) return;
  SetActivePage(0);
  if (fromUser) services_.prompter->Tell(this, ToQString(texts_.WarningMsg), ToQString(texts_.CannotRebuild));
}

void TForm1::Image2Click() { close(); }

void TForm1::Image3Click() { showMinimized(); }

void TForm1::WMDeviceChange(DeviceChange change) { changeTimer_.OnDeviceChange(change); }

void TForm1::RefreshBtnClick() {
  table_->ClearRecords();
  ShowEmptyDiscovery();
  ++discoveryCount_;
  emit discoveryFinished();
}

void TForm1::ShowEmptyDiscovery() {
  auto& u = *ui_;
  u.DeviceList->clear();
  u.DeviceList->addItem(QStringLiteral("No available device!!!"));
  u.DeviceList->setCurrentIndex(0);
  u.DeviceList->setEnabled(false);
  for (QLineEdit* edit : {u.Disk0NameEdit, u.Disk0SNEdit, u.Disk1NameEdit, u.Disk1SNEdit, u.Disk0ModeEdit,
                          u.Disk1ModeEdit, u.Disk0SizeEdit, u.Disk1SizeEdit, u.PercentEdit, u.ProgressEdit}) {
    edit->clear();
  }
  for (QWidget* w : {u.ClearDisk1Btn, u.ClearDisk2Btn, u.ConfirmBtn, u.ClearBtn, u.ShowRaidSecBtn, u.PollBtn,
                     u.AtoBBtn, u.BtoABtn, u.WarmBootBtn}) {
    w->setEnabled(false);
  }
  u.PollBtn->setText(QStringLiteral("Start Polling"));
  for (QWidget* w : {static_cast<QWidget*>(u.ProgressBar1), static_cast<QWidget*>(u.ProgressEdit),
                     static_cast<QWidget*>(u.ProgressLabel), static_cast<QWidget*>(u.Label5),
                     static_cast<QWidget*>(u.A2BPanel), static_cast<QWidget*>(u.B2APanel)}) {
    w->hide();
  }
  for (QWidget* w : {u.TabSheet1, u.TabSheet2, static_cast<QWidget*>(u.RefreshBtn)}) w->setEnabled(true);
  for (QWidget* w : {u.PortATime, u.PortBTime, u.CurModeEdit, u.Disk1Mode, u.Disk2Mode, u.Disk1CapEdit,
                     u.Disk2CapEdit}) {
    w->hide();
  }
  for (QWidget* w : {static_cast<QWidget*>(u.Shape1), static_cast<QWidget*>(u.Shape2),
                     static_cast<QWidget*>(u.ClearDisk1Btn), static_cast<QWidget*>(u.ClearDisk2Btn)}) {
    w->hide();
  }
  for (QLineEdit* edit : {u.Disk0ModeEdit, u.Disk0SizeEdit, u.Disk1ModeEdit, u.Disk1SizeEdit}) {
    edit->resize(u.Disk0NameEdit->width(), edit->height());
  }
  u.TreeView1->clear();
}

// Moving the window: the platform's own move where it has one, else by hand
// while the button stays down on the pressed control.
void TForm1::StartWindowMove(QObject* source, QMouseEvent* event) {
  dragSource_ = nullptr;
  if (QWindow* handle = windowHandle(); handle != nullptr && handle->startSystemMove()) return;
  dragSource_ = source;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

bool TForm1::ContinueWindowMove(QObject* source, QEvent* event) {
  if (dragSource_ == nullptr || dragSource_ != source) return false;
  if (event->type() == QEvent::MouseMove) {
    move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease) dragSource_ = nullptr;
  return false;
}

void TForm1::FormMouseDown(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) StartWindowMove(this, event);
}

void TForm1::Image1MouseDown(QObject* sender, QMouseEvent* event) { StartWindowMove(sender, event); }

void TForm1::mousePressEvent(QMouseEvent* event) {
  if (childAt(event->position().toPoint()) == nullptr) FormMouseDown(event);
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
  if (!ContinueWindowMove(this, event)) QWidget::mouseMoveEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
  if (!ContinueWindowMove(this, event)) QWidget::mouseReleaseEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == ui_->Image1 || watched == ui_->Panel1) && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only a press on the panel itself, not one passed up from a control on it.
    if (watched == ui_->Panel1 && ui_->Panel1->childAt(mouse->position().toPoint()) != nullptr) return false;
    Image1MouseDown(watched, mouse);
    return false;
  }
  if (ContinueWindowMove(watched, event)) return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace duomark::app

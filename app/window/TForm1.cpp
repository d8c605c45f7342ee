/*
 * Runs the main frameless window. It binds the library through the shell services, discovers
 * enclosures into a device table and shows each one's status on the configuration and rebuild
 * pages. It also applies and deletes RAID modes, starts rebuilds, follows their progress with
 * timer1_ and watches for member hot-swaps with raid1Timer_. User handlers run inside Dispatch,
 * which counts nesting in handlerDepth_. Timer ticks that arrive during a handler are dropped, and
 * a discovery requested then waits until the outermost handler returns. Rebuild figures are kept
 * per enclosure in rebuildPolls_, so the shared progress fields can be refilled when polling
 * restarts.
 */
#include "app/window/TForm1.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QThread>
#include <QPainterPath>
#include <QRegion>
#include <QSignalBlocker>
#include <QWindow>
#include <cstring>

#include "app/window/Captions.h"
#include "app/window/Prompter.h"
#include "app/window/SkinPicture.h"
#include "app/window/TForm2.h"
#include "bridge/Commands.h"
#include "devices/Discovery.h"
#include "devices/StatusView.h"
#include "raid/Apply.h"
#include "raid/Delete.h"
#include "raid/Rebuild.h"
#include "raid/SectorDump.h"
#include "ui_TForm1.h"

// The artwork is compiled into this static library, so its registration has to
// be asked for explicitly; it is done once, outside any namespace.
static void InitArtResources() { Q_INIT_RESOURCE(art); }

namespace duomark::app {

namespace {

const QColor kPanelColor(195, 215, 215);
constexpr QSize kTreeViewSize{530, 350};

// Without autoFillBackground a child widget does not paint its Window colour, and the panel would
// stay transparent.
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
  // The radius is half the ellipse size; an ellipse of 20 gives 10-pixel corners.
  path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), ellipse / 2.0, ellipse / 2.0);
  // The region is built from an integer polygon, so the mask's edge is hard rather than blended.
  return QRegion(path.toFillPolygon().toPolygon());
}

void SetLabelColour(QLabel* label, bool red) {
  QPalette palette = label->palette();
  // When not red, the label takes its palette's Button colour, so it goes back to the button face
  // colour.
  palette.setColor(QPalette::Window, red ? QColor(Qt::red) : label->palette().color(QPalette::Button));
  label->setPalette(palette);
  label->setAutoFillBackground(true);
}

}  // namespace

TForm1::TForm1(const ShellServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui_(std::make_unique<Ui::TForm1>()),
      services_(services),
      table_(MakeDeviceTable()) {
  // The static local runs InitArtResources once per process, however many windows are built; the
  // comma expression gives it a value to hold.
  static const bool artReady = (InitArtResources(), true);
  (void)artReady;
  ui_->setupUi(this);
  setFixedSize(kClientSize);
  move(kDesignPosition);
  timer1_.setInterval(kPollIntervalStartMs);
  raid1Timer_.setInterval(kHotSwapIntervalMs);

  libraryHandle_ = services_.bindLibrary();
  // If binding fails, the window keeps only its size and position. No handlers are connected and
  // no captions are set, and the destructor skips unbinding.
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
  // Goes through SetActivePage, whose signal blocker keeps the rebuild guard from running at
  // start-up.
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
    // Any mouse button on either image switches the view; ConfigImgMouseDown reads the picture's
    // tag.
    connect(picture, &SkinPicture::pressed, this, [this, picture] { ConfigImgMouseDown(picture); });
  }
  connect(ui_->Image2, &SkinPicture::clicked, this, &TForm1::Image2Click);
  connect(ui_->Image3, &SkinPicture::clicked, this, &TForm1::Image3Click);
  // Both filters feed eventFilter, which starts a window drag from a press on the image or on the
  // bare panel.
  ui_->Image1->installEventFilter(this);
  ui_->Panel1->installEventFilter(this);
  ConnectHandlers();
}

void TForm1::ConnectHandlers() {
  auto& u = *ui_;
  // Every user handler is wrapped in Dispatch, so handlerDepth_ counts it while it runs and any
  // prompt it opens.
  auto on = [this](auto* sender, auto signal, std::function<void()> handler) {
    connect(sender, signal, this, [this, handler] { Dispatch(handler); });
  };
  on(u.PageControl1, &QTabWidget::currentChanged, [this] { PageControl1Change(true); });
  on(u.RefreshBtn, &QPushButton::clicked, [this] { RefreshBtnClick(); });
  // Only a pick by the user: filling the list during discovery is no change event.
  on(u.DeviceList, &QComboBox::activated, [this] { DeviceListChange(); });
  auto* modes = new QButtonGroup(this);
  const QRadioButton* items[] = {u.RadioGroup1Item0, u.RadioGroup1Item1, u.RadioGroup1Item2, u.RadioGroup1Item3};
  // The button ids 0 to 3 follow the same order ModeChoice uses.
  for (int i = 0; i < 4; ++i) modes->addButton(const_cast<QRadioButton*>(items[i]), i);
  on(modes, &QButtonGroup::idClicked, [this] { RadioGroup1Click(); });
  // The check box's mouse input is handled in eventFilter rather than through a signal, so the
  // question comes before the toggle.
  u.Over2TBChk->installEventFilter(this);
  on(u.ConfirmBtn, &QPushButton::clicked, [this] { ConfirmBtnClick(); });
  on(u.ClearBtn, &QPushButton::clicked, [this] { ClearBtnClick(); });
  // Both delete buttons share one handler, which picks the port from the sender's "tag" property.
  on(u.ClearDisk1Btn, &QPushButton::clicked, [this] { ClearDisk1BtnClick(ui_->ClearDisk1Btn); });
  on(u.ClearDisk2Btn, &QPushButton::clicked, [this] { ClearDisk1BtnClick(ui_->ClearDisk2Btn); });
  on(u.AtoBBtn, &QPushButton::clicked, [this] { AtoBBtnClick(ui_->AtoBBtn); });
  on(u.BtoABtn, &QPushButton::clicked, [this] { AtoBBtnClick(ui_->BtoABtn); });
  on(u.WarmBootBtn, &QPushButton::clicked, [this] { WarmBootBtnClick(); });
  // Passing the button, not nullptr, lets PollBtnClick tell a user click from the restart
  // ApplyStatusView asks for.
  on(u.PollBtn, &QPushButton::clicked, [this] { PollBtnClick(ui_->PollBtn); });
  on(u.ManualBuildChk, &QCheckBox::clicked, [this] { ManualBuildChkClick(); });
  on(u.ShowRaidSecBtn, &QPushButton::clicked, [this] { ShowRaidSecBtnClick(); });
  // Timers connect directly: their slots check InHandler() themselves before dispatching.
  connect(&timer1_, &QTimer::timeout, this, &TForm1::OnTimer1Tick);
  connect(&raid1Timer_, &QTimer::timeout, this, &TForm1::OnRaid1TimerTick);
  connect(&changeTimer_, &DeviceChangeTimer::discoveryDue, this, &TForm1::OnDiscoveryDue);
}

void TForm1::Dispatch(const std::function<void()>& handler) {
  ++handlerDepth_;
  handler();
  --handlerDepth_;
  // A discovery deferred during nested handlers runs only once the outermost handler returns. It
  // runs inside Dispatch itself, so a request arriving during it is deferred again rather than
  // nested.
  if (handlerDepth_ == 0 && pendingDiscovery_) {
    pendingDiscovery_ = false;
    Dispatch([this] { RefreshBtnClick(); });
  }
}

void TForm1::OnTimer1Tick() {
  // A tick during a handler, such as under a prompt, is dropped; the repeating timer fires again
  // after its interval.
  if (!InHandler()) Dispatch([this] { Timer1Timer(); });
}

void TForm1::OnRaid1TimerTick() {
  if (!InHandler()) Dispatch([this] { Raid1TimerTimer(); });
}

void TForm1::OnDiscoveryDue() {
  if (InHandler()) {
    // Unlike ticks, discovery is remembered, and several requests during one handler collapse into
    // a single refresh.
    pendingDiscovery_ = true;
    return;
  }
  Dispatch([this] { RefreshBtnClick(); });
}

bool TForm1::Ask(const std::string& text) {
  return services_.prompter->Ask(this, ToQString(texts_.WarningMsg), ToQString(text));
}

void TForm1::Tell(const std::string& text) {
  services_.prompter->Tell(this, ToQString(texts_.WarningMsg), ToQString(text));
}

DeviceRecord& TForm1::CurrentRecord() {
  // An empty list (index -1) maps to record 0, and an index past the table maps to its last
  // record.
  const int index = std::clamp(ui_->DeviceList->currentIndex(), 0, kMaxDevices - 1);
  return table_->Record(index);
}

RebuildPollState& TForm1::PollStateOf(const DeviceRecord& record) {
  // operator[] creates a default state the first time an enclosure is seen. strnlen keeps the key
  // within the path buffer even when it has no terminator.
  return rebuildPolls_[EnclosureKey(std::string_view(record.DevicePath, strnlen(record.DevicePath, kDevicePathSize)))];
}

void TForm1::ForgetIdlePollStates() {
  // Only enclosures still rebuilding after the fresh discovery keep their figures; every other
  // entry is dropped, so a later rebuild starts from a fresh state.
  std::map<std::string, RebuildPollState> rebuilding;
  for (int t = 0; t < table_->DeviceCount; ++t) {
    const DeviceRecord& record = table_->Record(t);
    if (!record.RebuildActive) continue;
    const std::string key = EnclosureKey(std::string_view(record.DevicePath, strnlen(record.DevicePath, kDevicePathSize)));
    if (auto found = rebuildPolls_.find(key); found != rebuildPolls_.end()) rebuilding.insert(*found);
  }
  rebuildPolls_ = std::move(rebuilding);
}

int TForm1::ModeChoice() const {
  const QRadioButton* items[] = {ui_->RadioGroup1Item0, ui_->RadioGroup1Item1, ui_->RadioGroup1Item2,
                                 ui_->RadioGroup1Item3};
  for (int i = 0; i < 4; ++i) {
    if (items[i]->isChecked()) return i;
  }
  // None of the four is checked.
  return -1;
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
  // The window has no frame, so the mask alone gives it rounded corners.
  setMask(RoundedRegion(kClientSize, kCornerEllipse));
}

void TForm1::CreateViewer() {
  if (viewer_) return;
  viewer_ = new TForm2(
      [this]() -> const DeviceRecord* {
        const int index = ui_->DeviceList->currentIndex();
        return index >= 0 && index < kMaxDevices ? &table_->Record(index) : nullptr;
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
  // The label grows with its text, leaving its place where it is.
  u.ProgressLabel->adjustSize();
  u.AtoBBtn->setText(c.AtoBBtn);
  u.BtoABtn->setText(c.BtoABtn);
  u.A2BPanel->setText(c.A2BPanel);
  u.B2APanel->setText(c.B2APanel);
  u.Over2TBChk->setText(c.Over2TBChk);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first programmatic show counts; a show coming from the window system, such as a
  // restore, does not run FormShow again.
  if (!shownOnce_ && !event->spontaneous()) {
    shownOnce_ = true;
    FormShow();
  }
}

void TForm1::FormShow() {
  ApplyView(View::Configuration, false);
  // The first discovery runs through Dispatch like any user refresh, so device changes during it
  // are deferred.
  Dispatch([this] { RefreshBtnClick(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

void TForm1::FormClose() {
  notifications_.clear();
  // releaseMarker is optional and is called only when it is set.
  if (services_.releaseMarker) services_.releaseMarker();
}

void TForm1::RestoreOrRaise() {
  // A window that has never been shown is left alone.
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
  // The two images swap artwork between the views: entries 0 and 3 for configuration, 1 and 2 for
  // information.
  u.ConfigImg->setSource(QString::fromLatin1(kImageList1[configuration ? 0 : 1]));
  u.InfoImg->setSource(QString::fromLatin1(kImageList1[configuration ? 3 : 2]));
  // setSource only schedules a paint; repaint draws the new artwork before the handler returns.
  if (repaint) {
    u.ConfigImg->repaint();
    u.InfoImg->repaint();
  }
}

void TForm1::ConfigImgMouseDown(SkinPicture* sender) {
  // A tag of 0 selects the configuration view, and any other tag the information view.
  ApplyView(sender->tag() == 0 ? View::Configuration : View::Information, true);
}

void TForm1::SetActivePage(int index) {
  // Only a page change by the user runs the guard.
  const QSignalBlocker blocker(ui_->PageControl1);
  ui_->PageControl1->setCurrentIndex(index);
}

void TForm1::PageControl1Change(bool fromUser) {
  // The guard looks at the selected record; a qualifying enclosure keeps whatever page was chosen.
  if (QualifiesForRebuild(table_->Selected())) return;
  SetActivePage(0);
  // A programmatic return to page 0 happens silently; only the user's own page change gets the
  // warning.
  if (fromUser) services_.prompter->Tell(this, ToQString(texts_.WarningMsg), ToQString(texts_.CannotRebuild));
}

void TForm1::Image2Click() { close(); }

void TForm1::Image3Click() { showMinimized(); }

// The change timer gathers change notices and emits discoveryDue later, which arrives at
// OnDiscoveryDue.
void TForm1::WMDeviceChange(DeviceChange change) { changeTimer_.OnDeviceChange(change); }

void TForm1::RefreshBtnClick() {
  const DiscoveryResult result = RunDiscovery(*table_, texts_);
  // The count rises with every discovery; ApplyStatusView compares it to notice a nested
  // rediscovery.
  ++discoveryCount_;
  ForgetIdlePollStates();
  if (result.Empty()) {
    ShowEmptyDiscovery();
    // discoveryFinished is emitted on both the empty and the filled path.
    Q_EMIT discoveryFinished();
    return;
  }
  auto& u = *ui_;
  u.DeviceList->clear();
  for (const std::string& label : result.labels) u.DeviceList->addItem(ToQString(label));
  FillDeviceTree(result.tree);
  // The first device is selected, and DeviceListChange is called directly because activated only
  // fires on a user pick.
  u.DeviceList->setCurrentIndex(0);
  u.DeviceList->setEnabled(true);
  for (QWidget* w : {u.ConfirmBtn, u.ClearBtn, u.ShowRaidSecBtn, u.PollBtn, u.WarmBootBtn}) w->setEnabled(true);
  u.CurModeEdit->show();
  DeviceListChange();
  Q_EMIT discoveryFinished();
}

void TForm1::FillDeviceTree(const std::vector<TreeNode>& tree) {
  QTreeWidget* view = ui_->TreeView1;
  view->clear();
  // The lambda refers to itself through the std::function it is stored in, so it can recurse to
  // any depth.
  std::function<void(QTreeWidgetItem*, const TreeNode&)> add = [&add](QTreeWidgetItem* parent, const TreeNode& node) {
    auto* item = new QTreeWidgetItem(parent, QStringList(ToQString(node.text)));
    for (const TreeNode& child : node.children) add(item, child);
  };
  for (const TreeNode& node : tree) {
    auto* item = new QTreeWidgetItem(view, QStringList(ToQString(node.text)));
    for (const TreeNode& child : node.children) add(item, child);
  }
  view->expandAll();
}

void TForm1::ShowEmptyDiscovery() {
  auto& u = *ui_;
  u.DeviceList->clear();
  u.DeviceList->addItem(QString::fromLatin1(kNoDeviceText));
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
  // Both timers stop, since with no device there is nothing to poll or watch.
  timer1_.stop();
  u.PollBtn->setText(QString::fromLatin1(kStartPollingCaption));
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
    // The mode and size fields go back to the full name width that ApplyStatusView may have
    // narrowed.
    edit->resize(u.Disk0NameEdit->width(), edit->height());
  }
  SetLabelColour(u.PortALabel, false);
  SetLabelColour(u.PortBLabel, false);
  raid1Timer_.stop();
  u.TreeView1->clear();
}

void TForm1::DeviceListChange() {
  StatusChoices choices;
  choices.modeChoice = ModeChoice();
  choices.over2TB = ui_->Over2TBChk->isChecked();
  const std::optional<StatusView> view =
      RunStatusUpdate(*table_, ui_->DeviceList->currentIndex(), choices, texts_);
  // With no view returned, the controls keep what they showed.
  if (view) ApplyStatusView(*view);
}

// Copies the computed status onto the controls, in the order the user sees it
// happen: the degrade warning comes up over the disk panels, before polling and
// the hot-swap watch change.
void TForm1::ApplyStatusView(const StatusView& view) {
  auto& u = *ui_;
  u.ConfirmBtn->setEnabled(view.confirmEnabled);
  u.PollBtn->setEnabled(view.pollEnabled);
  if (view.clearProgressTexts) {
    for (QLineEdit* edit : {u.CurLBAEdit, u.MaxLBAEdit, u.PercentEdit, u.ProgressEdit}) edit->clear();
  }
  // Index 0 holds port A's controls and index 1 port B's, matching view.disks.
  struct DiskControls {
    QLineEdit *name, *serial, *mode, *size, *pageMode;
    QLabel *time, *label;
    QPushButton* clear;
  };
  const DiskControls disks[2] = {
      {u.Disk0NameEdit, u.Disk0SNEdit, u.Disk0ModeEdit, u.Disk0SizeEdit, u.PortAEdit, u.PortATime, u.PortALabel,
       u.ClearDisk1Btn},
      {u.Disk1NameEdit, u.Disk1SNEdit, u.Disk1ModeEdit, u.Disk1SizeEdit, u.PortBEdit, u.PortBTime, u.PortBLabel,
       u.ClearDisk2Btn}};
  for (int p = 0; p < 2; ++p) {
    const DiskPanelView& d = view.disks[p];
    disks[p].name->setText(ToQString(d.name));
    disks[p].serial->setText(ToQString(d.serial));
    disks[p].mode->setText(ToQString(d.mode));
    disks[p].size->setText(ToQString(d.size));
    disks[p].pageMode->setText(ToQString(d.rebuildPageMode));
    disks[p].time->setVisible(d.timeVisible);
    if (d.timeVisible) disks[p].time->setText(ToQString(d.timeText));
    SetLabelColour(disks[p].label, d.labelRed);
  }
  // When no button states are given, the direction buttons keep their current state.
  if (view.rebuildButtons) {
    u.AtoBBtn->setEnabled(view.rebuildButtons->aToB);
    u.BtoABtn->setEnabled(view.rebuildButtons->bToA);
  }
  // The page switch comes first, so the degrade warning appears over the rebuild page.
  if (view.switchToRebuildPage) SetActivePage(kRebuildPage);
  if (view.degradeWarning) Tell(texts_.DegradeMsg);

  // The check box is always hidden, but its state is still read by the delete handlers.
  u.MBRChk->hide();
  u.MBRChk->setChecked(view.mbrChecked);
  u.ClearBtn->setVisible(view.clearVisible);
  u.CurModeEdit->setVisible(view.middle.visible);
  if (view.middle.visible) u.CurModeEdit->setText(ToQString(view.middle.text));
  QLabel* modeLabels[2] = {u.Disk1Mode, u.Disk2Mode};
  QLabel* capacities[2] = {u.Disk1CapEdit, u.Disk2CapEdit};
  QFrame* bars[2] = {u.Shape1, u.Shape2};
  for (int p = 0; p < 2; ++p) {
    modeLabels[p]->setVisible(view.perDisk[p].visible);
    if (view.perDisk[p].visible) modeLabels[p]->setText(ToQString(view.perDisk[p].text));
    bars[p]->setVisible(view.bars[p].visible);
    capacities[p]->setVisible(view.bars[p].visible);
    if (view.bars[p].visible) capacities[p]->setText(ToQString(view.bars[p].text));
  }

  if (view.polling == PollingChange::Start) {
    // The first poll may find the rebuild over, or a member gone, and rediscover: the
    // nested refresh has then shown the live state, and nothing of this view may follow.
    const int discoveries = discoveryCount_;
    // A nullptr sender with an active rebuild makes PollBtnClick start polling again, even if
    // timer1_ is already running.
    PollBtnClick(nullptr);
    if (discoveryCount_ != discoveries) return;
  } else {
    ClosePollingView();
  }
  if (view.hotSwapWatch) {
    raid1Timer_.start();
  } else {
    raid1Timer_.stop();
  }

  for (int p = 0; p < 2; ++p) {
    // A delete button is shown only while enabled, and the mode and size fields narrow to leave
    // room for it.
    disks[p].clear->setEnabled(view.disks[p].deleteEnabled);
    disks[p].clear->setVisible(view.disks[p].deleteEnabled);
    const int width = DiskFieldWidth(u.Disk0NameEdit->width(), disks[p].clear->width(), view.disks[p].NarrowFields());
    for (QLineEdit* edit : {disks[p].mode, disks[p].size}) edit->resize(width, edit->height());
  }
  if (u.Panel1->isVisible()) u.Panel1->setFocus();
  // This comes after the focus change, so a page that is not allowed is left last of all.
  if (!view.rebuildPageAllowed) SetActivePage(kConfigurationPage);
}

void TForm1::RadioGroup1Click() {
  // Confirm stays off unless CanApplyMode accepts the current choice, the 2 TB box and the
  // selected record.
  ui_->ConfirmBtn->setEnabled(false);
  if (CanApplyMode(table_->DeviceCount, ModeChoice(), ui_->Over2TBChk->isChecked(), table_->Selected()))
    ui_->ConfirmBtn->setEnabled(true);
}

void TForm1::Over2TBChkMouseDown() {
  auto& u = *ui_;
  // Confirm follows the box only for the JBOD choice when a device exists.
  const bool jbodWithDevice = table_->DeviceCount != 0 && ModeChoice() == kJbodChoice;
  if (!u.Over2TBChk->isChecked()) {
    // The answer is final for this press: the check box does not toggle again.
    if (!Ask(texts_.OSNotSupport2TB)) return;
    u.Over2TBChk->setChecked(true);
    if (jbodWithDevice) u.ConfirmBtn->setEnabled(true);
  } else {
    if (jbodWithDevice) u.ConfirmBtn->setEnabled(false);
    u.Over2TBChk->setChecked(false);
  }
}

void TForm1::ConfirmBtnClick() {
  DeviceRecord& record = CurrentRecord();
  if (!Ask(ChangeQuestion(record, texts_))) return;
  // The hot-swap watch stops before the write, so it cannot fire while sectors are being changed.
  raid1Timer_.stop();
  ui_->ConfirmBtn->setEnabled(false);
  const OperationOutcome outcome = ApplyRaidMode(record, ModeForChoice(ModeChoice()), ui_->Over2TBChk->isChecked());
  if (!outcome.written) Tell(texts_.CreateRaidFail);
  ReportWarmBoot(outcome);
  ui_->ConfirmBtn->setEnabled(true);
}

void TForm1::ReportWarmBoot(const OperationOutcome& outcome) {
  // Without the restart the bridge keeps exporting the old volume; saying nothing would
  // report a change that has not taken effect.
  if (outcome.written && !outcome.warmBooted)
    services_.prompter->Tell(this, QString(), QString::fromLatin1(kWarmBootFailedMessage));
}

void TForm1::ClearBtnClick() {
  DeviceRecord& record = CurrentRecord();
  if (!Ask(ChangeQuestion(record, texts_))) return;
  raid1Timer_.stop();
  ui_->ClearBtn->setEnabled(false);
  // Whether the MBR is cleared too comes from the hidden MBRChk, which ApplyStatusView sets.
  const OperationOutcome outcome = DeleteArray(record, ui_->MBRChk->isChecked());
  if (!outcome.written) Tell(texts_.DeleteRaidFail);
  ReportWarmBoot(outcome);
  ui_->ClearBtn->setEnabled(true);
}

void TForm1::ClearDisk1BtnClick(QWidget* sender) {
  if (!Ask(texts_.ConfirmRAIDChange)) return;
  sender->setEnabled(false);
  DeviceRecord& record = CurrentRecord();
  // The port comes from the sender's "tag" property: 0 for the first disk, 1 for the second.
  const int port = sender->property("tag").toInt();
  // Presence is read before the delete; a port outside 0 and 1 counts as absent.
  const bool present = port >= 0 && port < 2 && record.Ports[port].Present != 0;
  const OperationOutcome outcome = DeleteDiskRaidInfo(record, port, ui_->MBRChk->isChecked());
  if (!outcome.written) {
    Tell(texts_.DeleteRaidFail);
    sender->setEnabled(true);
    return;
  }
  // Both of that disk's mode fields read "not configured" only when a disk was there.
  if (present) {
    const QString notConfig = ToQString(texts_.szNotConfig);
    (port == 0 ? ui_->Disk0ModeEdit : ui_->Disk1ModeEdit)->setText(notConfig);
    (port == 0 ? ui_->PortAEdit : ui_->PortBEdit)->setText(notConfig);
  }
  ReportWarmBoot(outcome);
  sender->setEnabled(true);
}

void TForm1::AtoBBtnClick(QWidget* sender) {
  DeviceRecord& record = CurrentRecord();
  const int source = sender->property("tag").toInt();
  if (!Ask(RebuildQuestion(source, texts_))) return;
  raid1Timer_.stop();
  // The size check comes after the watch stops, and writing starts only once both questions are
  // answered yes.
  if (SourceLargerThanTarget(record, source) && !Ask(texts_.FromBigToSmall)) return;
  if (StartRebuild(record, source)) {
    // A started rebuild is followed by a bridge restart.
    WarmBootBtnClick();
  } else {
    Tell(texts_.CreateRaidFail);
  }
}

void TForm1::WarmBootBtnClick() {
  raid1Timer_.stop();
  // A return of 0 from WarmBootBridge counts as failure and gets the notice.
  if (WarmBootBridge(CurrentRecord().DevicePath) == 0)
    services_.prompter->Tell(this, QString(), QString::fromLatin1(kWarmBootFailedMessage));
}

void TForm1::PollBtnClick(QWidget* sender) {
  auto& u = *ui_;
  // For example, a click while timer1_ is off starts polling and a click while it runs stops it,
  // but a nullptr sender with the selection rebuilding always starts.
  const bool start = (table_->SelectedRebuildActive != 0 && sender == nullptr) || !timer1_.isActive();
  u.PollBtn->setText(QString::fromLatin1(start ? kStopPollingCaption : kStartPollingCaption));
  if (start) {
    timer1_.start();
    BeginPolling();
  } else {
    timer1_.stop();
    // Stopping by hand re-enables the controls that may have been disabled while polling.
    for (QWidget* w : {static_cast<QWidget*>(u.GroupBox1), u.TabSheet1, static_cast<QWidget*>(u.Panel1),
                       static_cast<QWidget*>(u.WarmBootBtn)}) {
      w->setEnabled(true);
    }
    ClosePollingView();
  }
}

void TForm1::BeginPolling() {
  auto& u = *ui_;
  u.A2BPanel->hide();
  u.B2APanel->hide();
  (table_->Selected().RebuildSourcePort == 0 ? u.A2BPanel : u.B2APanel)->show();
  u.AtoBBtn->setEnabled(false);
  u.BtoABtn->setEnabled(false);
  for (QWidget* w : {static_cast<QWidget*>(u.ProgressBar1), static_cast<QWidget*>(u.ProgressEdit),
                     static_cast<QWidget*>(u.ProgressLabel), static_cast<QWidget*>(u.Label5)}) {
    w->show();
  }
  // The fields show what was last shown for this enclosure: they are shared by all.
  const RebuildPollState& state = PollStateOf(table_->Selected());
  // An empty ShownPercent empties the field, and a negative fraction means none has been shown
  // yet.
  u.PercentEdit->setText(state.ShownPercent ? QString::number(*state.ShownPercent) : QString());
  u.ProgressEdit->setText(state.LastRebuildFraction >= 0.0f ? ToQString(FormatFraction(state.LastRebuildFraction))
                                                            : QString());
  u.ProgressBar1->setValue(state.ShownPercent.value_or(0));
  // The first poll runs now rather than one interval later.
  Timer1Timer();
}

void TForm1::ClosePollingView() {
  auto& u = *ui_;
  timer1_.stop();
  u.PollBtn->setText(QString::fromLatin1(kStartPollingCaption));
  for (QWidget* w : {static_cast<QWidget*>(u.ProgressBar1), static_cast<QWidget*>(u.ProgressEdit),
                     static_cast<QWidget*>(u.ProgressLabel), static_cast<QWidget*>(u.Label5)}) {
    w->hide();
  }
  for (QWidget* w : {u.TabSheet1, u.TabSheet2, static_cast<QWidget*>(u.RefreshBtn)}) w->setEnabled(true);
  // The direction buttons are not touched here; EndPolling sets them.
  u.A2BPanel->hide();
  u.B2APanel->hide();
}

void TForm1::EndPolling() {
  // Both are enabled first, then ManualBuildChkClick narrows them to what the selected record
  // allows.
  ui_->AtoBBtn->setEnabled(true);
  ui_->BtoABtn->setEnabled(true);
  ManualBuildChkClick();
  ClosePollingView();
}

void TForm1::ManualBuildChkClick() {
  const RebuildButtons buttons = RebuildButtonStates(table_->Selected());
  ui_->AtoBBtn->setEnabled(buttons.aToB);
  ui_->BtoABtn->setEnabled(buttons.bToA);
}

void TForm1::ShowRaidSecBtnClick() {
  RereadRaidInfoSectors(table_->Selected());
  viewer_->exec();
}

void TForm1::Timer1Timer() {
  auto& u = *ui_;
  DeviceRecord& record = CurrentRecord();
  RebuildPollState& state = PollStateOf(record);
  const PollResult poll = state.Poll(record);
  // An ended rebuild resets the enclosure's state, so the next one starts without old figures.
  if (poll.Ended()) state.Reset();
  if (poll.removedPort) {
    EndPolling();
    // Polling ends before the hot-swap check runs.
    HotSwapDuringRebuild();
    return;
  }
  if (poll.failed) {
    u.PercentEdit->setText(QStringLiteral("Error"));
    u.ProgressEdit->setText(QStringLiteral("Error"));
    EndPolling();
    return;
  }
  u.CurLBAEdit->setText(ToQString(poll.currentLbaText));
  u.MaxLBAEdit->setText(ToQString(poll.maxLbaText));
  if (poll.finished) {
    timer1_.stop();
    u.ProgressEdit->setText(QStringLiteral("100.0"));
    u.ProgressBar1->setValue(100);
    // Let the full bar be seen before the notice covers it.
    repaint();
    // This blocks the event loop for kFinishPauseMs; the repaint just before it makes the full bar
    // visible during the pause.
    QThread::msleep(kFinishPauseMs);
    Tell(texts_.RebuildFinished);
    EndPolling();
    // FinishRebuild runs after the notice is closed and before the rediscovery.
    FinishRebuild(record);
    // The rediscovery shows the live state; this poll's figures are stale after it.
    RefreshBtnClick();
    return;
  }
  if (poll.percent) {
    u.PercentEdit->setText(QString::number(*poll.percent));
    u.ProgressBar1->setValue(*poll.percent);
  }
  // The new interval applies from the next tick.
  if (poll.nextIntervalMs) timer1_.setInterval(*poll.nextIntervalMs);
  if (poll.fractionText) u.ProgressEdit->setText(ToQString(*poll.fractionText));
}

void TForm1::Raid1TimerTimer() {
  // With no IDs listed there is nothing to compare, so the check is skipped.
  if (table_->IdListCount == 0) return;
  if (!HotSwapCheck(*table_)) return;
  // The watch is off before the notice is up, so it cannot fire again under it.
  raid1Timer_.stop();
  Tell(texts_.HotSwapMsg);
  // The rediscovery decides, through the status view, whether the watch is armed again.
  RefreshBtnClick();
}

void TForm1::HotSwapDuringRebuild() {
  // The watch is off while a rebuild is followed; the check it would make runs now, so
  // the member's sectors are settled, the notice shows once and the rediscovery re-arms
  // the watch.
  if (HotSwapCheck(*table_)) {
    raid1Timer_.stop();
    Tell(texts_.HotSwapMsg);
    RefreshBtnClick();
    return;
  }
  // The member came back between the poll and the check: watch from now on.
  raid1Timer_.start();
}

// Moving the window: the platform's own move where it has one, else by hand
// while the button stays down on the pressed control.
void TForm1::StartWindowMove(QObject* source, QMouseEvent* event) {
  // The source is cleared first, so a system move that takes over leaves no stale manual drag
  // behind.
  dragSource_ = nullptr;
  if (QWindow* handle = windowHandle(); handle != nullptr && handle->startSystemMove()) return;
  dragSource_ = source;
  // For example, a press at global (500,300) with the window at (400,250) stores (100,50); the
  // cursor at (600,320) then moves the window to (500,270).
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

bool TForm1::ContinueWindowMove(QObject* source, QEvent* event) {
  // Only events from the control that began the drag count.
  if (dragSource_ == nullptr || dragSource_ != source) return false;
  if (event->type() == QEvent::MouseMove) {
    move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
    return true;
  }
  // A release ends the drag but is not consumed, so the control still sees it.
  if (event->type() == QEvent::MouseButtonRelease) dragSource_ = nullptr;
  return false;
}

void TForm1::FormMouseDown(QMouseEvent* event) {
  // On the bare window only the left button starts a move; on the image or panel any button does.
  if (event->button() == Qt::LeftButton) StartWindowMove(this, event);
}

void TForm1::Image1MouseDown(QObject* sender, QMouseEvent* event) { StartWindowMove(sender, event); }

void TForm1::mousePressEvent(QMouseEvent* event) {
  // A press over a child widget belongs to that child and does not move the window.
  if (childAt(event->position().toPoint()) == nullptr) FormMouseDown(event);
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
  if (!ContinueWindowMove(this, event)) QWidget::mouseMoveEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
  if (!ContinueWindowMove(this, event)) QWidget::mouseReleaseEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Over2TBChk) {
    // Any mouse button runs the question; the press and its release are used up,
    // so the box does not toggle a second time. The keyboard toggles without it.
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      Dispatch([this] { Over2TBChkMouseDown(); });
      return true;
    }
    // The keyboard and other events still reach the check box.
    return type == QEvent::MouseButtonRelease;
  }
  if ((watched == ui_->Image1 || watched == ui_->Panel1) && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only a press on the panel itself, not one passed up from a control on it.
    if (watched == ui_->Panel1 && ui_->Panel1->childAt(mouse->position().toPoint()) != nullptr) return false;
    Image1MouseDown(watched, mouse);
    // The press is not consumed, so the image or panel still receives it after the drag begins.
    return false;
  }
  // Moves from the control that began the drag are consumed so it does not react to them.
  if (ContinueWindowMove(watched, event)) return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace duomark::app

#include "app/window/MainWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QShortcut>
#include <QSignalBlocker>

#include "app/texts/QtTranslations.h"
#include "app/window/AskingCheckBox.h"
#include "app/window/Captions.h"
#include "app/window/DeviceListMarks.h"
#include "app/window/FieldText.h"
#include "app/window/Prompter.h"
#include "app/window/RaidInfoDialog.h"
#include "app/window/RebuildProgressView.h"
#include "app/window/SkinPicture.h"
#include "app/window/WindowAccessibility.h"
#include "app/window/WindowDrag.h"
#include "app/window/WindowNotices.h"
#include "app/window/WindowQuestions.h"
#include "app/window/WindowSkin.h"
#include "app/window/WindowWait.h"
#include "model/ApplyRules.h"
#include "model/Identifiers.h"
#include "platform/LanguageCode.h"
#include "ui_MainWindow.h"

namespace duomark::app {

namespace {

constexpr QSize kTreeViewSize{530, 350};
constexpr int kConfigurationPage = 0;
constexpr int kRebuildPage = 1;
// How long an operation waits for another program's lock on the enclosure.
constexpr std::int64_t kLockWaitMs = 5000;

}  // namespace

MainWindow::MainWindow(const ShellServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui_(std::make_unique<Ui::MainWindow>()),
      services_(services),
      gate_([this] { refresh(); }, {[this] { pollRebuild(); }, [this] { return progress_->polling(); }},
            {[this] { checkHotSwap(); }, [this] { return hotSwapTimer_.isActive(); }}) {
  InstallAccessibleFactory();
  ui_->setupUi(this);
  auto& u = *ui_;
  MarkStatusLine(u.activityLabel);
  ReadValueFrom(u.progressBar, u.progressEdit);
  disks_[0] = DiskPanel({u.disk1ModelEdit, u.disk1SerialEdit, u.disk1ModeEdit, u.disk1SizeEdit, u.disk1DeleteButton,
                         u.rebuildDisk1Label, u.disk1AgeLabel, u.rebuildDisk1ModeEdit});
  disks_[1] = DiskPanel({u.disk2ModelEdit, u.disk2SerialEdit, u.disk2ModeEdit, u.disk2SizeEdit, u.disk2DeleteButton,
                         u.rebuildDisk2Label, u.disk2AgeLabel, u.rebuildDisk2ModeEdit});
  arrayStatus_ = ArrayStatusView({u.arrayModeLabel,
                                  {u.disk1StatusLabel, u.disk2StatusLabel},
                                  {u.disk1CapacityLabel, u.disk2CapacityLabel},
                                  {u.disk1CapacityBar, u.disk2CapacityBar}});
  views_ = ViewSwitch({{u.deviceList, u.refreshButton, u.pages, u.raidStatusArea, u.diskInformationBox},
                       u.deviceTree,
                       u.configurationViewButton,
                       u.informationViewButton});
  setFixedSize(kClientSize);
  move(kDesignPosition);
  progress_ = std::make_unique<RebuildProgressView>(RebuildProgressView::Controls{
      u.pollButton, {u.rebuild1To2Button, u.rebuild2To1Button}, {u.rebuilding1To2Indicator, u.rebuilding2To1Indicator},
      u.progressBar, u.progressEdit, u.progressLabel, u.progressUnitLabel, u.percentEdit, u.currentLbaEdit,
      u.maxLbaEdit, {u.configurationPage, u.rebuildPage, u.refreshButton}});
  hotSwapTimer_.setInterval(kHotSwapIntervalMs);

  libraryHandle_ = services_.bindLibrary();
  if (libraryHandle_ == nullptr) {
    bindingFailed_ = true;
    services_.prompter->Tell(this, QString(), QString::fromLatin1(kBindingFailedMessage));
    return;
  }
  setUpControls();
  onCreate();
}

MainWindow::~MainWindow() {
  if (libraryHandle_ != nullptr) services_.unbindLibrary(libraryHandle_);
}

void MainWindow::setUpControls() {
  auto& u = *ui_;
  setActivePage(kConfigurationPage);
  DressMainWindow(*this, u);
  u.deviceTree->resize(kTreeViewSize);

  for (SkinPicture* picture : {u.closeButton, u.minimiseButton, u.configurationViewButton, u.informationViewButton})
    picture->makeButton();
  connect(u.configurationViewButton, &SkinPicture::pressed, this, [this] { switchView(View::Configuration); });
  connect(u.informationViewButton, &SkinPicture::pressed, this, [this] { switchView(View::Information); });
  connect(u.closeButton, &SkinPicture::clicked, this, &QWidget::close);
  connect(u.minimiseButton, &SkinPicture::clicked, this, &QWidget::showMinimized);
  // The window moves by its background and by the working area's panel.
  new WindowDrag(this, {u.backgroundPicture, u.workingArea});
  connectHandlers();
}

void MainWindow::connectHandlers() {
  auto& u = *ui_;
  // While the window waits for the session's worker, nothing new is started.
  auto on = [this](auto* sender, auto signal, std::function<void()> handler) {
    connect(sender, signal, this, [this, handler] {
      if (!waiting()) gate_.dispatch(handler);
    });
  };
  on(u.pages, &QTabWidget::currentChanged, [this] { guardRebuildPage(true); });
  on(u.refreshButton, &QPushButton::clicked, [this] { refresh(); });
  // Only a pick by the user: filling the list during discovery is no change event.
  on(u.deviceList, &QComboBox::activated, [this] {
    const std::vector<Enclosure> enclosures = session_->Enclosures();
    const int index = ui_->deviceList->currentIndex();
    // The restarting enclosure's own entry chooses nothing new.
    if (index >= 0 && index < static_cast<int>(enclosures.size()))
      chosen_.choose(enclosures[static_cast<std::size_t>(index)]);
    showListing(false);
  });
  auto* modes = new QButtonGroup(this);
  for (QRadioButton* item : {u.raid0Choice, u.raid1Choice, u.spanChoice, u.jbodChoice}) modes->addButton(item);
  on(modes, &QButtonGroup::buttonClicked, [this] { modeChosen(); });
  // Every way of toggling the box asks its question: Space, the accessible press action
  // and the mouse below.
  u.over2TBCheck->setToggleHandler([this] {
    if (!waiting()) gate_.dispatch([this] { over2TBPressed(); });
  });
  u.over2TBCheck->installEventFilter(this);
  on(u.applyButton, &QPushButton::clicked, [this] { applyMode(); });
  on(u.deleteArrayButton, &QPushButton::clicked, [this] { deleteArray(); });
  for (int port : {0, 1}) {
    on(disks_[port].deleteButton(), &QPushButton::clicked, [this, port] { deleteDiskConfig(port); });
  }
  on(u.rebuild1To2Button, &QPushButton::clicked, [this] { requestRebuild(0); });
  on(u.rebuild2To1Button, &QPushButton::clicked, [this] { requestRebuild(1); });
  on(u.warmBootButton, &QPushButton::clicked, [this] { warmBoot(); });
  on(u.pollButton, &QPushButton::clicked, [this] { togglePolling(); });
  on(u.manualModeCheck, &QCheckBox::clicked, [this] { updateRebuildButtons(); });
  on(u.sectorViewerButton, &QPushButton::clicked, [this] { showSectorDump(); });
  // The viewer's button stays hidden; its shortcut presses it, and does nothing while
  // the button is disabled (no enclosure).
  auto* viewerShortcut = new QShortcut(kViewerShortcut, this);
  connect(viewerShortcut, &QShortcut::activated, u.sectorViewerButton, &QPushButton::click);
  connect(new QShortcut(kConfigurationViewShortcut, this), &QShortcut::activated, u.configurationViewButton,
          &SkinPicture::press);
  connect(new QShortcut(kInformationViewShortcut, this), &QShortcut::activated, u.informationViewButton,
          &SkinPicture::press);
  connect(progress_.get(), &RebuildProgressView::pollDue, this, &MainWindow::onRebuildPollTick);
  connect(&hotSwapTimer_, &QTimer::timeout, this, &MainWindow::onHotSwapTick);
  connect(&changeTimer_, &DeviceChangeTimer::discoveryDue, this, &MainWindow::onDiscoveryDue);
  // A tick that falls due while the window is at work is left to the next one.
  connect(&mirrors_, &MirrorWatch::due, this, [this] {
    if (!waiting() && !gate_.inHandler()) gate_.dispatch([this] { checkOtherMirrors(); });
  });
  connect(&chosen_, &ChosenEnclosure::restartOverdue, this, [this] { gate_.dispatch([this] { restartOverdue(); }); });
}

void MainWindow::onRebuildPollTick() { gate_.pollDue(); }

void MainWindow::onHotSwapTick() { gate_.hotSwapCheckDue(); }

void MainWindow::onDiscoveryDue() { gate_.discoveryDue(); }

bool MainWindow::waiting() const { return wait_ != nullptr && wait_->waiting(); }

bool MainWindow::busy() const { return discoveryCount_ == 0 || waiting(); }

QString MainWindow::activityText() const {
  if (closeWhenDone_) return ToQString(texts_.CloseWhenDone);
  if (questions_->asking()) return QString();
  return ToQString(DescribeActivity(session_->CurrentActivity(), texts_));
}

int MainWindow::modeChoice() const {
  const QRadioButton* items[] = {ui_->raid0Choice, ui_->raid1Choice, ui_->spanChoice, ui_->jbodChoice};
  for (int i = 0; i < 4; ++i) {
    if (items[i]->isChecked()) return i;
  }
  return -1;
}

void MainWindow::onCreate() {
  notifications_ = services_.registerDiskNotification(this);
  for (const auto& source : notifications_) {
    connect(source.get(), &DeviceChangeSource::deviceChanged, this, &MainWindow::deviceChanged);
  }
  localeIdentifier_ = services_.localeIdentifier();
  texts_ = LoadTexts(services_.textFolder, localeIdentifier_);
  // The buttons of the message boxes speak the language of the texts.
  if (LoadQtTranslation(qtTranslator_, platform::LanguageCodeFor(localeIdentifier_), QtTranslationFolders()))
    QCoreApplication::installTranslator(&qtTranslator_);
  questions_ = std::make_unique<WindowQuestions>(this, *services_.prompter, texts_);
  progress_->setLanguage(platform::LanguageCodeFor(localeIdentifier_));
  notices_ = new WindowNotices(this, *services_.prompter, texts_,
                               [this](const std::function<void()>& handler) { gate_.dispatch(handler); });
  LockPolicy locks;
  locks.program = "tarnwick-duomark";
  // The user waits for the operation meanwhile: a short wait, then the busy box.
  locks.waitMs = kLockWaitMs;
  wait_ = new WindowWait(this, {ui_->workingArea}, ui_->activityLabel, [this] { return activityText(); });
  connect(wait_, &WindowWait::finished, this, [this] {
    if (closeWhenDone_) QTimer::singleShot(0, this, &QWidget::close);
  });
  // Every library call goes to the session's worker thread; the window waits for it
  // with its events going on.
  session_ = std::make_unique<Session>(texts_, *questions_, locks, wait_);
  ApplyCaptions(AssignCaptions(texts_, localeIdentifier_), *ui_);
  NameControls(texts_, *ui_);
  setMask(RoundedRegion(kClientSize, kCornerEllipse));
}

void MainWindow::createViewer() {
  if (viewer_ == nullptr) viewer_ = new RaidInfoDialog(this);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_ && !event->spontaneous()) {
    shownOnce_ = true;
    onFirstShow();
  }
}

void MainWindow::onFirstShow() {
  views_.show(View::Configuration, false);
  KeepFocus(*ui_);
  notices_->awaitScreen();
  // Once the window is on screen: it draws while the first discovery runs.
  QTimer::singleShot(0, this, [this] { gate_.dispatch([this] { refresh(); }); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (waiting()) {
    closeWhenDone_ = true;
    wait_->showLineNow();
    event->ignore();
    return;
  }
  onClose();
  QWidget::closeEvent(event);
}

void MainWindow::onClose() {
  notifications_.clear();
  if (services_.releaseMarker) services_.releaseMarker();
}

void MainWindow::restoreOrRaise() {
  if (!isVisible()) return;
  if (isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
  } else {
    raise();
    activateWindow();
  }
}

void MainWindow::switchView(View view) { views_.show(view, true); }

void MainWindow::setActivePage(int index) {
  // Only a page change by the user runs the guard.
  const QSignalBlocker blocker(ui_->pages);
  ui_->pages->setCurrentIndex(index);
}

void MainWindow::guardRebuildPage(bool fromUser) {
  // The enclosure as it is now: an operation since its status may have changed it.
  const std::optional<DeviceRecord> record = session_->RecordOf(key_);
  if (record.has_value() && QualifiesForRebuild(*record)) return;
  setActivePage(kConfigurationPage);
  if (fromUser) notices_->tell(texts_.CannotRebuild);
}

void MainWindow::deviceChanged(DeviceChange change) { changeTimer_.OnDeviceChange(change); }

void MainWindow::refresh() {
  session_->Refresh();
  showDiscovery();
}

void MainWindow::showDiscovery() {
  ++discoveryCount_;
  showListing(true);
  if (!mirrors_.timer().isActive()) {
    // What is degraded at the start is marked in the list, not told as news.
    mirrors_.check(*session_, chosen_.key());
    markEntries();
    mirrors_.timer().start();
  }
  Q_EMIT discoveryFinished();
}

void MainWindow::showListing(bool discovered) {
  const std::vector<Enclosure>& enclosures = session_->Enclosures();
  // The choice stays where it is as enclosures come and go (see ChosenEnclosure).
  const int current = chosen_.place(enclosures, discovered);
  if (enclosures.empty() && !chosen_.restarting()) {
    key_.clear();
    showNoDevice();
    return;
  }
  auto& u = *ui_;
  u.deviceList->clear();
  for (const Enclosure& enclosure : enclosures) u.deviceList->addItem(DeviceText(enclosure.label));
  if (current == static_cast<int>(enclosures.size())) u.deviceList->addItem(DeviceText(chosen_.enclosure().label));
  markEntries();
  u.deviceTree->setNodes(session_->Tree());
  u.deviceList->setCurrentIndex(current);
  u.deviceList->setEnabled(true);
  if (!chosen_.operable()) {
    key_ = chosen_.restarting() ? chosen_.key() : std::string();
    showInoperable();
    return;
  }
  for (QWidget* w : {u.applyButton, u.deleteArrayButton, u.sectorViewerButton, u.pollButton, u.warmBootButton}) {
    w->setEnabled(true);
  }
  arrayStatus_.showMode();
  showSelectedStatus();
}

void MainWindow::showInoperable() {
  auto& u = *ui_;
  for (QWidget* w : {u.applyButton, u.deleteArrayButton, u.sectorViewerButton, u.warmBootButton}) w->setEnabled(false);
  for (DiskPanel& disk : disks_) disk.deleteButton()->setEnabled(false);
  progress_->showNoEnclosure();
  setActivePage(kConfigurationPage);
  hotSwapTimer_.stop();
  arrayStatus_.showNoEnclosure();
  if (chosen_.restarting()) {
    // The status area says why nothing can be done; the disks show what they held.
    u.arrayModeLabel->setText(ToQString(texts_.szRestarting));
    u.arrayModeLabel->show();
  } else {
    for (DiskPanel& disk : disks_) disk.showNoDisk();
  }
}

void MainWindow::markEntries() {
  QComboBox& list = *ui_->deviceList;
  const std::vector<Enclosure> enclosures = session_->Enclosures();
  for (int i = 0; i < list.count(); ++i) {
    const bool known = i < static_cast<int>(enclosures.size());
    const std::string key = known ? enclosures[static_cast<std::size_t>(i)].key : chosen_.key();
    EntryState state = EntryState::Plain;
    if (key == chosen_.key() && chosen_.restarting()) {
      state = EntryState::Restarting;
    } else if (const std::optional<DeviceRecord> record = session_->RecordOf(key)) {
      state = EntryStateOf(*record);
    }
    MarkEntry(list, i, state, texts_);
  }
}

void MainWindow::checkOtherMirrors() {
  const std::vector<Enclosure> newly = mirrors_.check(*session_, chosen_.key());
  if (ui_->deviceList->isEnabled()) markEntries();
  for (const Enclosure& enclosure : newly)
    notices_->tell(FillInText(texts_.DegradeElsewhere, {DeviceText(enclosure.label).toStdString()}));
}

void MainWindow::restartOverdue() {
  if (!chosen_.restarting()) return;
  const std::string serial = chosen_.enclosure().serial;
  chosen_.giveUp();
  showListing(false);
  notices_->tell(FillInText(texts_.RestartNotBack, {serial}));
}

void MainWindow::showNoDevice() {
  auto& u = *ui_;
  u.deviceList->clear();
  u.deviceList->addItem(QString::fromLatin1(kNoDeviceText));
  u.deviceList->setCurrentIndex(0);
  u.deviceList->setEnabled(false);
  for (DiskPanel& disk : disks_) disk.showNoDisk();
  for (QWidget* w : {u.applyButton, u.deleteArrayButton, u.sectorViewerButton, u.warmBootButton}) w->setEnabled(false);
  progress_->showNoEnclosure();
  arrayStatus_.showNoEnclosure();
  hotSwapTimer_.stop();
  u.deviceTree->setNodes({});
}

void MainWindow::showSelectedStatus() {
  if (!chosen_.operable()) return;
  key_ = chosen_.key();
  const std::optional<EnclosureState> state = session_->Settle(key_, {modeChoice(), ui_->over2TBCheck->isChecked()});
  if (!state) return;
  const StatusSnapshot* status = &state->display;
  showStatus(*status);
  if (status->rebuilding) {
    // The first poll may find the rebuild over, or a member gone, and rediscover: the
    // nested display has then shown the live state, and nothing of this one may follow.
    const int discoveries = discoveryCount_;
    startPolling();
    if (discoveryCount_ != discoveries) return;
  } else {
    progress_->closePollingView();
  }
  if (status->watchHotSwap) {
    hotSwapTimer_.start();
  } else {
    hotSwapTimer_.stop();
  }
  // The warning comes up over the whole new view, polling and all; a box has only OK,
  // so nothing waits for it.
  if (status->degradeWarning) notices_->hold(texts_.DegradeMsg);
  notices_->tellHeld();
}

void MainWindow::showStatus(const StatusSnapshot& status) {
  auto& u = *ui_;
  u.applyButton->setEnabled(status.allowed.apply);
  progress_->showRebuilding(status.rebuilding);
  for (std::size_t p = 0; p < 2; ++p) disks_[p].show(status.disks[p]);
  if (status.allowed.rebuild) progress_->setRebuildButtons(*status.allowed.rebuild);
  if (status.showRebuildPage) setActivePage(kRebuildPage);

  u.includeMbrCheck->hide();
  u.includeMbrCheck->setChecked(status.allowed.includeMbr);
  u.deleteArrayButton->setVisible(status.allowed.deleteArray);
  arrayStatus_.show(status.array);
  KeepFocus(u);
  if (!status.allowed.rebuildPage) setActivePage(kConfigurationPage);
}

void MainWindow::modeChosen() {
  ui_->applyButton->setEnabled(false);
  if (!chosen_.operable()) return;
  const std::optional<DeviceRecord> record = session_->RecordOf(key_);
  const int deviceCount = static_cast<int>(session_->Enclosures().size());
  if (record.has_value() && CanApplyMode(deviceCount, modeChoice(), ui_->over2TBCheck->isChecked(), *record))
    ui_->applyButton->setEnabled(true);
}

void MainWindow::over2TBPressed() {
  auto& u = *ui_;
  const bool jbodWithDevice = chosen_.operable() && modeChoice() == kJbodChoice;
  if (!u.over2TBCheck->isChecked()) {
    // The answer is final for this press: the check box does not toggle again.
    if (!session_->ConfirmOver2TB()) return;
    u.over2TBCheck->setAnswer(true);
    if (jbodWithDevice) u.applyButton->setEnabled(true);
  } else {
    if (jbodWithDevice) u.applyButton->setEnabled(false);
    u.over2TBCheck->setAnswer(false);
  }
}

void MainWindow::runOperation(QPushButton* button, bool stopsWatch, const std::function<Outcome()>& operation,
                              const std::function<void(const Outcome&)>& shown) {
  // A click that waited in the event gate while the enclosure went away does nothing.
  if (!chosen_.operable()) return;
  bool running = false;
  questions_->OnFirstYes([&] {
    if (stopsWatch) hotSwapTimer_.stop();
    if (button != nullptr) button->setEnabled(false);
    running = true;
  });
  const Outcome outcome = operation();
  questions_->EndOperation();
  if (shown) shown(outcome);
  if (running && button != nullptr) button->setEnabled(true);
  report(outcome);
}

void MainWindow::report(const Outcome& outcome) {
  // The enclosure is away for its restart from now on, until a discovery finds it back.
  if (outcome.kind == OutcomeKind::Done) {
    chosen_.restart();
    showListing(false);
  }
  // What is shown now is what is there.
  if (notices_->tellOutcome(outcome)) refresh();
}

void MainWindow::applyMode() {
  runOperation(ui_->applyButton, true,
               [this] { return session_->Apply(key_, modeChoice(), ui_->over2TBCheck->isChecked()); });
}

void MainWindow::deleteArray() {
  runOperation(ui_->deleteArrayButton, true, [this] { return session_->DeleteArray(key_); });
}

void MainWindow::deleteDiskConfig(int port) {
  // The hot-swap watch goes on: the other disk stays configured.
  runOperation(
      disks_[port].deleteButton(), false, [this, port] { return session_->DeleteDisk(key_, port); },
      [this, port](const Outcome& outcome) {
        if (outcome.kind != OutcomeKind::Done && outcome.kind != OutcomeKind::WarmBootFailed) return;
        disks_[port].showModeText(ToQString(texts_.szNotConfig));
      });
}

void MainWindow::requestRebuild(int sourcePort) {
  // The watch stops once the direction is confirmed, and stays off when the size
  // question is then declined.
  runOperation(nullptr, true, [this, sourcePort] { return session_->RequestRebuild(key_, sourcePort); });
}

void MainWindow::warmBoot() {
  if (!chosen_.operable()) return;
  hotSwapTimer_.stop();
  const Outcome outcome = session_->WarmBoot(key_);
  questions_->EndOperation();
  report(outcome);
}

void MainWindow::startPolling() {
  const std::optional<DeviceRecord> record = session_->RecordOf(key_);
  progress_->startPolling(record ? record->RebuildSourcePort : 0, session_->PollState(key_));
  pollRebuild();
}

void MainWindow::togglePolling() {
  if (!progress_->polling()) {
    startPolling();
    return;
  }
  auto& u = *ui_;
  for (QWidget* w : {static_cast<QWidget*>(u.diskInformationBox), u.configurationPage,
                     static_cast<QWidget*>(u.workingArea), static_cast<QWidget*>(u.warmBootButton)}) {
    w->setEnabled(true);
  }
  progress_->closePollingView();
}

RebuildButtons MainWindow::rebuildButtons() const {
  const std::optional<DeviceRecord> record = session_->RecordOf(key_);
  return record.has_value() ? RebuildButtonStates(*record) : RebuildButtons{};
}

void MainWindow::updateRebuildButtons() { progress_->setRebuildButtons(rebuildButtons()); }

void MainWindow::showSectorDump() {
  createViewer();
  viewer_->setSectorDump(session_->ReadSectorDump(key_),
                        {ToQString(texts_.szDisk) + QStringLiteral("1"), ToQString(texts_.szDisk) + QStringLiteral("2")});
  viewer_->exec();
}

void MainWindow::pollRebuild() {
  const PollOutcome outcome = session_->Poll(key_);
  switch (progress_->showPoll(outcome.poll)) {
    case RebuildProgressView::PollStep::Continue:
      break;
    case RebuildProgressView::PollStep::MemberRemoved:
      progress_->endPolling(rebuildButtons());
      if (outcome.hotSwap && outcome.hotSwap->changed) {
        showHotSwap();
      } else {
        // The member came back between the poll and the check: the watch takes over.
        hotSwapTimer_.start();
      }
      break;
    case RebuildProgressView::PollStep::Failed:
      progress_->endPolling(rebuildButtons());
      break;
    case RebuildProgressView::PollStep::Finished:
      // Let the full bar be seen before the notice covers it.
      wait_->Pause(kFinishPauseMs);
      notices_->tell(texts_.RebuildFinished);
      progress_->endPolling(rebuildButtons());
      // The session has cleared the members' rebuild state and rediscovered: this poll's
      // figures are stale, the new discovery shows the live state.
      showDiscovery();
      break;
  }
}

void MainWindow::checkHotSwap() {
  if (session_->CheckHotSwap(key_).changed) showHotSwap();
}

void MainWindow::showHotSwap() {
  hotSwapTimer_.stop();
  // The notice comes over the new status, before that status's own warning.
  notices_->hold(texts_.HotSwapMsg);
  showDiscovery();
  notices_->tellHeld();  // when no status was shown, no enclosure being left
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->over2TBCheck) {
    // Any mouse button runs the question at its press; the press and its release are
    // used up, so the box does not toggle a second time.
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      gate_.dispatch([this] { over2TBPressed(); });
      return true;
    }
    return type == QEvent::MouseButtonRelease;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace duomark::app

// The real window on emulated enclosures: its own emulator state folder with a
// fake clock, the real binding of the built stand-in library, the real disk
// notifications, and a prompter that the test answers.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ShellFakes.h"
#include "app/Program.h"
#include "app/window/RebuildProgressView.h"
#include "bridge/BridgeLibrary.h"
#include "emulator/ControlTool.h"
#include "emulator/StateStore.h"
#include "protocol/CommandBytes.h"
#include "protocol/TimeStamp.h"
#include "tests/support/LocalTime.h"
#include "ui_MainWindow.h"

namespace duomark::app::testing {

inline constexpr std::uint64_t k500GB = 976773168;  // sectors of a 500 GB disk: "465 GB"
inline constexpr int kBootDelayMs = 1500;

// Which threads call the library, and in what order, while a window runs: the five
// called entries are wrapped once the window has bound them. The test's own set-up
// calls, made under OwnCalls, are not counted.
class LibraryCalls {
 public:
  struct Call {
    std::string entry;
    std::thread::id thread;
    int atacbRegister = -1;  // the register a register read asks for
    int cdbOpcode = -1;      // the first CDB byte of a pass-through
  };

  static void Install() {
    std::lock_guard lock(mutex_);
    real_ = Bridge();
    calls_.clear();
    overlapped_ = false;
    Bridge().GetUsbIdList = &GetUsbIdList;
    Bridge().KVGetModelNameEx = &ModelName;
    Bridge().KVInquiryEx = &Inquiry;
    Bridge().ATACBExecuteEx = &Atacb;
    Bridge().KVScsiCdbPassThroughEx = &PassThrough;
  }
  static std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Every call the window made came from one thread, not the window's own, and no two
  // calls were under way at once; empty when so, else what was seen.
  static QString ThreadFault(std::thread::id windowThread) {
    std::lock_guard lock(mutex_);
    std::set<std::thread::id> threads;
    for (const Call& call : calls_) threads.insert(call.thread);
    if (overlapped_) return QStringLiteral("two calls were under way at once");
    if (threads.count(windowThread) != 0) return QStringLiteral("the window's own thread called the library");
    if (threads.size() > 1) return QStringLiteral("%1 threads called the library").arg(threads.size());
    return QString();
  }

  // The test's own calls, while it lives.
  class OwnCalls {
   public:
    OwnCalls() { own_ = true; }
    ~OwnCalls() { own_ = false; }
  };

 private:
  class Inside {
   public:
    explicit Inside(const char* entry, int atacbRegister = -1, int cdbOpcode = -1) {
      if (own_) return;
      std::lock_guard lock(mutex_);
      if (++inside_ > 1) overlapped_ = true;
      calls_.push_back({entry, std::this_thread::get_id(), atacbRegister, cdbOpcode});
      counted_ = true;
    }
    ~Inside() {
      if (!counted_) return;
      std::lock_guard lock(mutex_);
      --inside_;
    }

   private:
    bool counted_ = false;
  };
  static int BRIDGE_CALL GetUsbIdList(char* list, int maxCount) {
    Inside inside("GetUsbIdList");
    return real_.GetUsbIdList(list, maxCount);
  }
  static int BRIDGE_CALL ModelName(const char* device, char* name) {
    Inside inside("KVGetModelNameEx");
    return real_.KVGetModelNameEx(device, name);
  }
  static int BRIDGE_CALL Inquiry(const char* device, unsigned char* data, int length) {
    Inside inside("KVInquiryEx");
    return real_.KVInquiryEx(device, data, length);
  }
  static int BRIDGE_CALL Atacb(const char* device, unsigned char* block, unsigned char* data, unsigned int length,
                               int reserved) {
    const bool registerRead = block != nullptr && block[AtacbBlock::kCommand] == ata::kBridgeRegisterRead;
    const int address = registerRead ? block[AtacbBlock::kAddressHigh] << 8 | block[AtacbBlock::kAddressLow] : -1;
    Inside inside("ATACBExecuteEx", address);
    return real_.ATACBExecuteEx(device, block, data, length, reserved);
  }
  static int BRIDGE_CALL PassThrough(const char* device, int direction, unsigned char* cdb, int cdbLength,
                                     unsigned char* data, unsigned int length, int reserved) {
    Inside inside("KVScsiCdbPassThroughEx", -1, cdb != nullptr ? cdb[0] : -1);
    return real_.KVScsiCdbPassThroughEx(device, direction, cdb, cdbLength, data, length, reserved);
  }

  static inline std::mutex mutex_;
  static inline BridgeLibrary real_;
  static inline std::vector<Call> calls_;
  static inline int inside_ = 0;
  static inline bool overlapped_ = false;
  static inline thread_local bool own_ = false;
};

class EmulatedWindow {
 public:
  EmulatedWindow() {
    qputenv("DUOMARK_EMU_DIR", folder_.path().toLocal8Bit());
    // The enclosure locks of this test, apart from those of tests running beside it.
    QDir(folder_.path()).mkdir(QStringLiteral("run"));
    QFile::setPermissions(folder_.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", folder_.filePath(QStringLiteral("run")).toLocal8Bit());
    // Stamps written in one test carry one time unless the test moves it.
    SetStampTime(2015, 6, 7, 8, 9, 10);
    SetClock();
    Emu("init");
  }
  ~EmulatedWindow() {
    window.reset();
    qunsetenv("DUOMARK_EMU_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    SetLocalClock({});
  }

  // Runs the control tool on this test's folder; false (with the reason printed)
  // when it refused.
  bool Emu(const std::string& args, std::string* out = nullptr) {
    std::vector<std::string> words = {"duomark-emu", "--dir", folder_.path().toStdString()};
    std::istringstream in(args);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    std::ostringstream o, e;
    const int code = emu::RunControlTool(static_cast<int>(argv.size()), argv.data(), o, e);
    if (out != nullptr) *out = o.str();
    if (code != 0) qWarning("duomark-emu %s: %s", args.c_str(), e.str().c_str());
    return code == 0;
  }
  nlohmann::json Disk(int disk) {
    std::string out;
    Emu("show --json", &out);
    return nlohmann::json::parse(out)["enclosures"][0]["disks"][disk - 1];
  }

  // A USB enclosure with two blank 500 GB disks, restarting in 1.5 s: the first is TST0001.
  bool AddEnclosureWithTwoDisks(const std::string& serial = "TST0001") {
    std::string number;
    if (!Emu("add-enclosure --name Duomark --serial " + serial, &number)) return false;
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    return Emu("add-disk " + number + " 1 --sectors " + std::to_string(k500GB) + " --model ALPHA500 --serial A0001") &&
           Emu("add-disk " + number + " 2 --sectors " + std::to_string(k500GB) + " --model BETA500 --serial B0002") &&
           Emu("set " + number + " --boot-delay " + std::to_string(kBootDelayMs) + " --rebuild-rate 100000000");
  }

  void Start() {
    ShellServices s;
    s.bindLibrary = [] {
      void* handle = BindBridgeLibrary();
      if (handle != nullptr) LibraryCalls::Install();
      return handle;
    };
    s.unbindLibrary = [](void* handle) { return UnbindBridgeLibrary(handle); };
    s.registerDiskNotification = [](QWidget* w) { return RegisterDiskNotification(w); };
    s.localeIdentifier = [this] { return locale; };
    s.releaseMarker = [] {};
    s.textFolder = textFolder.isEmpty() ? folder_.filePath(QStringLiteral("no-texts")) : textFolder;
    s.prompter = &prompter;
    window = StartMainWindow(s);
    if (window == nullptr) return;
    QVERIFY(WaitForFirstDiscovery(*window));
    // The user acts on a window that is on screen; what the first discovery had to
    // tell comes up then.
    if (QTest::qWaitForWindowExposed(window.get())) QCoreApplication::processEvents();
  }

  // The local time the configuration stamps are written with.
  static void SetStampTime(int year, int month, int day, int hour, int minute, int second) {
    const std::tm time = duomark::testing::ClockAt(year, month, day, hour, minute, second);
    SetLocalClock([time] { return time; });
  }

  void Advance(qint64 ms) {
    now_ += ms;
    SetClock();
  }

  // After a warm boot or a disk arrival: the enclosure's events reach the window,
  // the last (an arrival) arms the deferred discovery, and its expiry runs it.
  bool DiscoverAfterArrival() {
    const bool armed = QTest::qWaitFor(
        [&] { return window->changeTimer().IsArmed() && window->changeTimer().ArmedDelay() == 2000; }, 10000);
    if (!armed) return false;
    const int before = window->discoveryCount();
    window->changeTimer().Expire();
    return window->discoveryCount() == before + 1;
  }
  bool ReturnAfterWarmBoot() {
    Advance(kBootDelayMs + 500);
    return DiscoverAfterArrival();
  }
  // A disk pulled or inserted by hand: its event defers a discovery.
  bool DiscoverAfterRemoval() {
    const bool armed = QTest::qWaitFor([&] { return window->changeTimer().IsArmed(); }, 10000);
    if (!armed) return false;
    window->changeTimer().Expire();
    return true;
  }

  // The window on a fresh RAID 1, made through the window and back from its restart.
  bool StartWithMirror() {
    if (!AddEnclosureWithTwoDisks()) return false;
    Start();
    prompter.answers = {true};
    QTest::mouseClick(window->ui().applyButton, Qt::LeftButton);
    prompter.prompts.clear();
    if (!ReturnAfterWarmBoot()) return false;
    const std::optional<DeviceRecord> record = window->session().RecordOf(window->shownKey());
    return record && record->Mode == kModeRaid1;
  }

  // A mirror whose disk 2 was pulled (the watch noticed) and put back as a stranger to
  // disk 1: degraded, with both members holding a RAID 1 sector.
  bool StartWithDegradedPair() {
    if (!StartWithMirror() || !Emu("pull 1 2")) return false;
    window->onHotSwapTick();
    if (!Emu("insert 1 2")) return false;
    QTest::mouseClick(window->ui().refreshButton, Qt::LeftButton);
    prompter.prompts.clear();
    const QString degraded = QStringLiteral("RAID 1 (Degrade)");
    return window->ui().disk1ModeEdit->text() == degraded && window->ui().disk2ModeEdit->text() == degraded;
  }

  RecordingPrompter prompter;
  std::unique_ptr<MainWindow> window;
  // The language the window is started in, and the folder of its translation files
  // (none: the English defaults).
  int locale = 1033;
  QString textFolder;

 private:
  void SetClock() {
    std::string error;
    if (!emu::SetFakeClock(folder_.path().toStdString(), now_, error)) QTest::qFail(error.c_str(), __FILE__, __LINE__);
  }

  QTemporaryDir folder_;
  qint64 now_ = 1'700'000'000'000;
};

}  // namespace duomark::app::testing

// The built libKVUsbDll.so as the program loads it: every name is there, the
// five calls work on the folder named by DUOMARK_EMU_DIR, and a warm boot ends
// on its own.
#include <poll.h>

#include <cstring>

#include <gtest/gtest.h>

#include "EmulatorTestSupport.h"
#include "emulator/Control.h"
#include "emulator/EventChannel.h"

namespace duomark::emu {
namespace {

using test::EmuOk;

// Each test gets a fresh temporary folder, named by DUOMARK_EMU_DIR, with the library loaded while
// that variable is set.
class LibraryTest : public ::testing::Test {
 protected:
  // Runs after every member is built, so the folder's fake clock is set at now_ once the library
  // is already loaded.
  LibraryTest() { test::SetFakeClock(dir_, now_); }

  test::TempFolder folder_;
  // Members are built in declaration order. dir_ needs folder_, and env_ must be set before
  // library_ loads, so these lines must keep their order.
  std::string dir_ = folder_.Path();
  test::ScopedEnv env_{"DUOMARK_EMU_DIR", dir_};
  // The fixed start time, in milliseconds, written to the fake clock; the warm-boot test advances
  // it by the boot delay.
  std::int64_t now_ = 1'700'000'000'000;
  test::LoadedLibrary library_;
};

TEST_F(LibraryTest, ExportsEveryNameOfTheBindingAndOnlyFiveWork) {
  ASSERT_NE(library_.Handle(), nullptr) << ::dlerror();
  // Every binding name must resolve. Any name outside the five working calls is called with no
  // arguments and must return 0.
  for (int i = 0; i < kBridgeEntryCount; ++i) {
    const char* name = BridgeEntryName(i);
    void* entry = ::dlsym(library_.Handle(), name);
    ASSERT_NE(entry, nullptr) << name;
    const bool called = std::strcmp(name, "GetUsbIdList") == 0 || std::strcmp(name, "KVGetModelNameEx") == 0 ||
                        std::strcmp(name, "KVInquiryEx") == 0 || std::strcmp(name, "ATACBExecuteEx") == 0 ||
                        std::strcmp(name, "KVScsiCdbPassThroughEx") == 0;
    if (!called) {
      EXPECT_EQ(reinterpret_cast<UncalledEntryFn>(entry)(), 0) << name;
    }
  }
}

TEST_F(LibraryTest, AnswersListModelNameAndInquiry) {
  EmuOk(dir_, "add-enclosure --name Box1 --chip k656");
  EmuOk(dir_, "add-enclosure --transport 1394 --chip k635");
  auto list = library_.Get<GetUsbIdListFn>("GetUsbIdList");
  auto modelName = library_.Get<KVGetModelNameExFn>("KVGetModelNameEx");
  auto inquiry = library_.Get<KVInquiryExFn>("KVInquiryEx");
  ASSERT_TRUE(list && modelName && inquiry);

  std::vector<char> buffer(256 * 64, 0);
  // Identifiers come in 64-byte slots, so the second starts at offset 64. The identifier of a 1394
  // enclosure starts with 1394\.
  ASSERT_EQ(list(buffer.data(), 256), 2);
  const std::string usb(buffer.data());
  const std::string firewire(buffer.data() + 64);
  EXPECT_EQ(firewire.rfind("1394\\", 0), 0u);

  char name[512] = {};
  EXPECT_EQ(modelName(usb.c_str(), name), 1);
  EXPECT_STREQ(name, "Box1");
  unsigned char data[40] = {};
  EXPECT_EQ(inquiry(usb.c_str(), data, 40), 1);
  // Bytes 36 to 39 of the inquiry data hold the chip given to add-enclosure, for both the USB and
  // the 1394 enclosure.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 36), 4), "k656");
  EXPECT_EQ(inquiry(firewire.c_str(), data, 40), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 36), 4), "k635") << "other chips answer too";
  // An identifier that no enclosure has is answered with 0.
  EXPECT_EQ(inquiry("usb\\vid_d3e7&pid_2b52\\NOSUCH", data, 40), 0);
}

TEST_F(LibraryTest, ListStopsAtTheCallersMaximum) {
  {
    // 257 enclosures in one go; the control tool would take one call each.
    StateStore store(dir_);
    std::vector<DiskEvent> events;
    // The session and everything built on it end with this block, before the library reads the
    // folder.
    StoreSession session(store, StateStore::WhenMissing::CreateEmpty);
    ASSERT_TRUE(session.Ok());
    Firmware firmware(store, events);
    Control control(store, firmware);
    for (int i = 0; i < 257; ++i) {
      int number = 0;
      ASSERT_TRUE(control.AddEnclosure({}, number).Ok());
    }
  }
  auto list = library_.Get<GetUsbIdListFn>("GetUsbIdList");
  // The buffer has room for 257 slots, and the last slot stays 'x' as a sentinel that any write
  // past the 256 allowed would change.
  std::vector<char> buffer(257 * 64, 'x');
  std::fill(buffer.begin(), buffer.begin() + 256 * 64, 0);
  EXPECT_EQ(list(buffer.data(), 256), 256);
  EXPECT_EQ(std::string(buffer.data() + 255 * 64).substr(0, 4), "usb\\");
  EXPECT_EQ(buffer[256 * 64], 'x') << "written past the caller's 256 slots";
  // A smaller maximum caps the count the same way, and a null buffer yields 0.
  EXPECT_EQ(list(buffer.data(), 3), 3);
  EXPECT_EQ(list(nullptr, 256), 0);
}

TEST_F(LibraryTest, AWarmBootEndsOnItsOwn) {
  EmuOk(dir_, "add-enclosure");
  EmuOk(dir_, "add-disk 1 1 --sectors 20000");
  const std::string device = test::Show(dir_)["enclosures"][0]["identifier"];
  EventListener listener;
  ASSERT_TRUE(listener.Open(dir_));

  auto pass = library_.Get<KVScsiCdbPassThroughExFn>("KVScsiCdbPassThroughEx");
  unsigned char warmBoot[12] = {0xFF, 0x05, 0x40};
  // A warm boot takes the enclosure away at once, which the listener hears as a Removal.
  ASSERT_EQ(pass(device.c_str(), 1, warmBoot, 12, nullptr, 0, 0), 1);
  auto removal = listener.ReadPending();
  ASSERT_TRUE(removal.has_value());
  EXPECT_EQ(removal->kind, DiskEvent::Kind::Removal);

  // Nobody calls the library now; its own timer must notice that the delay passed.
  test::SetFakeClock(dir_, now_ + kDefaultBootDelayMs);
  // Waits up to ten seconds for the arrival that the library sends on its own once the clock
  // passes the boot delay.
  pollfd fd{listener.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 10'000), 1) << "no arrival came";
  auto arrival = listener.ReadPending();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->kind, DiskEvent::Kind::Arrival);
  // The arrival must name the same enclosure that was warm-booted.
  EXPECT_EQ(arrival->device, device);
}

TEST_F(LibraryTest, TheFirstUseOfAMissingFolderCreatesTheDemoSet) {
  // Names a subfolder that does not exist yet; it overrides the fixture's folder until the end of
  // this test.
  test::ScopedEnv missing("DUOMARK_EMU_DIR", dir_ + "/new");
  auto list = library_.Get<GetUsbIdListFn>("GetUsbIdList");
  std::vector<char> buffer(256 * 64, 0);
  // Listing from a missing folder creates the demo set, which lists four enclosures.
  EXPECT_EQ(list(buffer.data(), 256), 4);
}

// The window starts listening before its first discovery, and listening makes the
// folder; the first use still finds the demo set.
TEST_F(LibraryTest, AFolderMadeOnlyByAListenerStillGetsTheDemoSet) {
  const std::string fresh = dir_ + "/heard";
  test::ScopedEnv missing("DUOMARK_EMU_DIR", fresh);
  EventListener listener;
  // Opening the listener creates the folder before any list call is made.
  ASSERT_TRUE(listener.Open(fresh));
  auto list = library_.Get<GetUsbIdListFn>("GetUsbIdList");
  std::vector<char> buffer(256 * 64, 0);
  EXPECT_EQ(list(buffer.data(), 256), 4);
  // A second list still finds four, so no second demo set was added.
  EXPECT_EQ(list(buffer.data(), 256), 4) << "the demo set is made once";
}

}  // namespace
}  // namespace duomark::emu

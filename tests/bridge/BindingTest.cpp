// The binding's group walk, through an injected module loader: one case per name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/BridgeLibrary.h"

namespace duomark {
namespace {

// The library's export names by group, with the line written when one is missing.
struct Group {
  // Export names in the order the binding's entry table must list them; a group's position in
  // kExpectedGroups plus one is the group number that BridgeEntryGroup reports.
  std::vector<std::string> names;
  std::string message;
};
// Ten groups holding 4+2+6+12+12+11+11+2+2+1 = 63 names. Flattened in this order they give entry
// indexes 0 to 62, and each message is compared character for character, spacing included.
const std::vector<Group> kExpectedGroups = {
    {{"GetDriveList", "GetUsbIdList", "ATACBExecute", "ATACBExecuteEx"},
     "KV63x DLL APIs function pointers get fail!"},
    {{"KVSafeRemove", "KVSafeRemoveEx"}, "KV63x  DLL APIs Safe Remove function pointers get fail!"},
    {{"KV635CHWReset", "KV635CHWResetEx", "KV639CHWReset", "KV639CHWResetEx", "KV639BHWReset",
      "KV639BHWResetEx"},
     "KV63x DLL APIs Hardware Reset function pointers get fail!"},
    {{"KVGetChipInfo", "KVGetButtonLayout", "KVGetButtonStatus", "KVParallelFlashCommandCode",
      "KVParallelFlashErase", "KVParallelFlashRead", "KVParallelFlashProgramming",
      "KVParallelFlahStatus", "KVChange2InRom", "KVGetSATAInfo", "KVATAPassThrough",
      "KVSMARTReturnStatus"},
     "KV636 DLL APIs function pointers get fail!"},
    {{"KVGetChipInfoEx", "KVGetButtonLayoutEx", "KVGetButtonStatusEx",
      "KVParallelFlashCommandCodeEx", "KVParallelFlashEraseEx", "KVParallelFlashReadEx",
      "KVParallelFlashProgrammingEx", "KVParallelFlahStatusEx", "KVChange2InRomEx",
      "KVGetSATAInfoEx", "KVATAPassThroughEx", "KVSMARTReturnStatusEx"},
     "KV636 DLL APIs Ex function pointers get fail!"},
    {{"KVInquiry", "KVSerialFlashRead", "KVSerialFlashProgramming", "KVSerialFlashStatus",
      "KVSerialFlashChipErase", "KVSerialFlashSectorErase", "KVSerialFlashReadID",
      "KVSerialFlashVenderWrCMD", "KVSerialFlashVenderReadData", "KVSerialFlashVenderWriteData",
      "KVSerialFlashType"},
     "KV635 Ver. C DLL APIs function pointers get fail!"},
    {{"KVInquiryEx", "KVSerialFlashReadEx", "KVSerialFlashProgrammingEx", "KVSerialFlashStatusEx",
      "KVSerialFlashChipEraseEx", "KVSerialFlashSectorEraseEx", "KVSerialFlashReadIDEx",
      "KVSerialFlashVenderWrCMDEx", "KVSerialFlashVenderReadDataEx",
      "KVSerialFlashVenderWriteDataEx", "KVSerialFlashTypeEx"},
     "KV635 Ver. C DLL APIs Ex function pointers get fail!"},
    {{"KV635HDDStandbyTimer", "KV635HDDStandbyTimerEx"},
     "KV635 Ver. C HDD Standby Timer DLL APIs function pointers get fail!"},
    {{"KVScsiCdbPassThrough", "KVScsiCdbPassThroughEx"},
     "SCSI CDB Pass Through DLL APIs function pointers get fail!"},
    {{"KVGetModelNameEx"}, "GetModelName DLL APIs function pointers get fail!"},
};

// A module that exports every name except `missing`, and notes each lookup.
struct FakeModule {
  // Name for which resolve returns null. It is compared as an exact string before the export table
  // is searched.
  std::string missing;
  // Every name passed to resolve, in call order, so a test can see exactly where the group walk
  // stopped.
  std::vector<std::string> lookups;
  // Counts close calls; the unbind tests check that only a real handle is released.
  int closes = 0;
  // One byte per entry. The address of exports[i] is the pointer handed out for entry i, so a test
  // can check that slot i holds &exports[i].
  char exports[kBridgeEntryCount] = {};
  // When false, open returns null, which simulates a library that cannot be found.
  bool loads = true;

  // The lambdas capture this, so the FakeModule must outlive every use of the returned loader. The
  // module handle is the FakeModule's own address.
  ModuleLoader Loader() {
    ModuleLoader loader;
    loader.open = [this]() -> void* { return loads ? this : nullptr; };
    // Checks that resolve is given the same handle that open returned.
    loader.resolve = [this](void* module, const char* name) -> void* {
      EXPECT_EQ(module, this);
      lookups.emplace_back(name);
      // The missing name is rejected before the table lookup, so it fails even though
      // BridgeEntryName lists it.
      if (name == missing) return nullptr;
      for (int i = 0; i < kBridgeEntryCount; ++i) {
        // Linear search by name; a name outside the table also returns null.
        if (name == std::string(BridgeEntryName(i))) return &exports[i];
      }
      return nullptr;
    };
    loader.close = [this](void*) { ++closes; };
    return loader;
  }
};

// Bridge() is used as a shared BridgeLibrary returned by reference. SetUp copies it and TearDown
// writes the copy back, so slots filled or poisoned by one test do not carry into the next.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Bridge(); }
  void TearDown() override { Bridge() = saved_; }

  // Stdout is captured around the binding so the failure line it prints can be compared. The
  // handle it returns is written to the out parameter.
  std::string BindCapturingStdout(FakeModule& module, void*& handle) {
    ::testing::internal::CaptureStdout();
    handle = BindBridgeLibraryWith(module.Loader());
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  BridgeLibrary saved_;
};

TEST_F(Binding, EntryTableMatchesTheLibraryExports) {
  int index = 0;
  // index runs on across groups, which checks that the table is the groups concatenated in order.
  for (std::size_t g = 0; g < kExpectedGroups.size(); ++g) {
    // Group numbers start at 1.
    const int group = static_cast<int>(g) + 1;
    EXPECT_EQ(BridgeGroupMessage(group), kExpectedGroups[g].message);
    for (const std::string& name : kExpectedGroups[g].names) {
      // Stops before BridgeEntryName is asked for an index past the table if the table is shorter
      // than expected.
      ASSERT_LT(index, kBridgeEntryCount);
      EXPECT_EQ(BridgeEntryName(index), name);
      EXPECT_EQ(BridgeEntryGroup(index), group) << name;
      ++index;
    }
  }
  // No extra entries after the last group.
  EXPECT_EQ(index, kBridgeEntryCount);
}

// Every one of the 63 names, whether called or not, fails the binding with its
// group's line; groups after it are never looked up and stay null.
TEST_F(Binding, EachMissingNameFailsWithItsGroupMessage) {
  // One full binding attempt for each of the 63 entry indexes, each time with only that name
  // missing.
  for (int missing = 0; missing < kBridgeEntryCount; ++missing) {
    SCOPED_TRACE(BridgeEntryName(missing));
    const int group = BridgeEntryGroup(missing);
    // Slots left over from an earlier binding must not survive a failed one.
    for (auto& slot : Bridge().entries) slot = &slot;

    FakeModule module;
    module.missing = BridgeEntryName(missing);
    // Starts non-null so that the later check proves the failed binding wrote null.
    void* handle = &module;
    const std::string out = BindCapturingStdout(module, handle);

    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(out, std::string(BridgeGroupMessage(group)) + "\n");
    EXPECT_EQ(module.closes, 0);  // the module stays loaded
    std::vector<std::string> expectedLookups;
    // BridgeEntryGroup rises with the index, so this collects every name up to the end of the
    // failing group. The rest of that group is still looked up after the missing name. For
    // example, with KVSafeRemove (index 4, group 2) missing, the expected lookups are indexes 0 to
    // 5, ending with KVSafeRemoveEx.
    for (int i = 0; i < kBridgeEntryCount && BridgeEntryGroup(i) <= group; ++i) {
      expectedLookups.emplace_back(BridgeEntryName(i));
    }
    EXPECT_EQ(module.lookups, expectedLookups);
    for (int i = 0; i < kBridgeEntryCount; ++i) {
      // Only groups before the failing one keep their pointers. For group 2 that is indexes 0 to
      // 3; the whole failing group is null too, not just the missing slot.
      EXPECT_EQ(Bridge().entries[i] != nullptr, BridgeEntryGroup(i) < group) << BridgeEntryName(i);
    }
  }
}

TEST_F(Binding, CompleteLibraryFillsAllSlotsAndPrintsNothing) {
  FakeModule module;
  void* handle = nullptr;
  const std::string out = BindCapturingStdout(module, handle);

  // A successful bind returns the handle from open and prints nothing.
  EXPECT_EQ(handle, &module);
  EXPECT_EQ(out, "");
  const BridgeLibrary& lib = Bridge();
  for (int i = 0; i < kBridgeEntryCount; ++i) EXPECT_EQ(lib.entries[i], &module.exports[i]);
  // Checks that a sample of named members, across early, middle and last groups, hold the same
  // pointer as entries at their kEntry_ index.
  EXPECT_EQ(reinterpret_cast<void*>(lib.GetUsbIdList), &module.exports[kEntry_GetUsbIdList]);
  EXPECT_EQ(reinterpret_cast<void*>(lib.ATACBExecuteEx), &module.exports[kEntry_ATACBExecuteEx]);
  EXPECT_EQ(reinterpret_cast<void*>(lib.KVInquiryEx), &module.exports[kEntry_KVInquiryEx]);
  EXPECT_EQ(reinterpret_cast<void*>(lib.KVScsiCdbPassThroughEx),
            &module.exports[kEntry_KVScsiCdbPassThroughEx]);
  EXPECT_EQ(reinterpret_cast<void*>(lib.KVGetModelNameEx), &module.exports[kEntry_KVGetModelNameEx]);
}

// With open failing, only the load line is printed and resolve is never called.
TEST_F(Binding, NoModuleWritesLoadFailureAndResolvesNothing) {
  FakeModule module;
  module.loads = false;
  void* handle = &module;
  const std::string out = BindCapturingStdout(module, handle);

  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(out, "DLL file loading fail!\n");
  EXPECT_TRUE(module.lookups.empty());
}

TEST_F(Binding, UnbindReleasesOnlyARealHandleAndAlwaysReturnsOne) {
  FakeModule module;
  const ModuleLoader loader = module.Loader();
  // A null handle gives 1 and no close.
  EXPECT_EQ(UnbindBridgeLibraryWith(loader, nullptr), 1);
  EXPECT_EQ(module.closes, 0);
  EXPECT_EQ(UnbindBridgeLibraryWith(loader, &module), 1);
  EXPECT_EQ(module.closes, 1);
}

// Unbinding releases the module but does not clear the function pointers.
TEST_F(Binding, UnbindKeepsTheSlots) {
  FakeModule module;
  void* handle = nullptr;
  BindCapturingStdout(module, handle);
  ASSERT_NE(handle, nullptr);
  UnbindBridgeLibraryWith(module.Loader(), handle);
  EXPECT_NE(Bridge().KVScsiCdbPassThroughEx, nullptr);
  EXPECT_EQ(Bridge().entries[kEntry_KVSafeRemove], &module.exports[kEntry_KVSafeRemove]);
}

}  // namespace
}  // namespace duomark

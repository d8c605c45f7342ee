// Status evaluation, the status update and the RAID operations over whatever presence
// registers, IDENTIFY data, configuration sectors and capacities the bridge reports.
//
// Input: four control bytes, then the bridge's answers (see ScriptedBridge.h).
//   byte 0  bit 0 a 1394 bridge, bit 1 the position's hot-swap flag, bits 2-3 the
//           snapshot's presence of ports 0 and 1, bit 4 the Over 2TB option,
//           bit 5 the status update may write sectors
//   byte 1  the mode choice of the configuration page (signed)
//   byte 2  the operation that follows the status update (see RunOperation)
//   byte 3  its argument: a mode, a port or a choice
#include <cstring>
#include <memory>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ScriptedBridge.h"
#include "model/ApplyRules.h"
#include "model/RebuildRules.h"
#include "model/SectorDump.h"
#include "ops/ConfigWriter.h"
#include "ops/Discovery.h"
#include "ops/Monitor.h"
#include "ops/Operations.h"
#include "ops/StatusUpdate.h"

using namespace duomark;

namespace {

constexpr const char* kUsbPath = "usb\\vid_1e4e&pid_5678\\FUZZ0001";
constexpr const char* k1394Path = "1394\\TARNWICK&DUOMARK\\0011223344556677";

bool IsFlag(std::int32_t value) { return value == 0 || value == 1; }

bool SectorIsBlank(const RaidInfoSector& sector) {
  for (std::uint8_t byte : sector.bytes)
    if (byte != 0) return false;
  return true;
}

void CheckEvaluation(const DeviceRecord& r) {
  FUZZ_CHECK(r.DiskCount == r.Ports[0].Present + r.Ports[1].Present);
  FUZZ_CHECK(r.BothDisksPresent == (r.DiskCount >= 2 ? 1 : 0));
  int valid = 0;
  for (const RaidInfoSector& sector : r.Sectors) {
    FUZZ_CHECK(IsFlag(sector.Valid()));
    if (!sector.Valid()) continue;
    ++valid;
    FUZZ_CHECK(std::memcmp(sector.bytes, "KV", 2) == 0);
  }
  FUZZ_CHECK(r.ValidSectorCount == valid);
  // A rebuild is only followed between two members that still know each other.
  if (r.RebuildActive) FUZZ_CHECK(r.ValidSectorCount >= 2 && !r.MemberMismatch);
  FUZZ_CHECK(r.RebuildSourcePort >= 0 && r.RebuildSourcePort < kDisks);
  // A lone disk shows as a mirror half or as JBOD, never as a whole array.
  if (r.DiskCount == 1) FUZZ_CHECK(r.Mode == kModeRaid1 || r.Mode == kModeJbod);
}

void CheckStatus(const DeviceTable& table, const StatusSnapshot& status) {
  const DeviceRecord& r = table.Record(0);
  FUZZ_CHECK(table.HotSwapFlags[0] == 0);
  for (int p = 0; p < 2; ++p) {
    const DiskStatus& disk = status.disks[static_cast<std::size_t>(p)];
    FUZZ_CHECK(disk.present == (r.Ports[p].Present != 0));
    if (!disk.present) {
      FUZZ_CHECK(disk.model.empty() && disk.modeText.empty());
      FUZZ_CHECK(!disk.deleteAllowed && !disk.readError);
    }
  }
  if (status.watchHotSwap) FUZZ_CHECK(r.Mode == kModeRaid1 && !r.RebuildActive);
  FUZZ_CHECK(status.rebuilding == (r.RebuildActive != 0));
  FUZZ_CHECK(!status.array.mode.shown || (!status.array.diskModes[0].shown && !status.array.diskModes[1].shown));
  const auto boxes = ViewerLines(r);
  for (int p = 0; p < 2; ++p) {
    const std::size_t lines = boxes[static_cast<std::size_t>(p)].size();
    FUZZ_CHECK(r.Ports[p].Present ? (lines == 3 || lines == 34) : lines == 0);
  }
}

void RunOperation(DeviceTable& table, std::uint8_t operation, std::uint8_t argument, bool over2TB) {
  DeviceRecord& r = table.Record(0);
  const int port = argument & 0x01;
  switch (operation % 8) {
    case 1: {
      const int mode = ModeForChoice(argument % 4);
      if (ApplyRaidMode(r, mode, over2TB) && mode != kModeJbod) {
        for (int p = 0; p < 2; ++p)
          if (r.Ports[p].Present) FUZZ_CHECK(r.Sectors[p].Valid() && r.Sectors[p].RaidMode() == mode);
      }
      break;
    }
    case 2:
      if (DeleteArray(r, IncludeMbrFor(r))) {
        for (int p = 0; p < 2; ++p)
          if (r.Ports[p].Present) FUZZ_CHECK(SectorIsBlank(r.Sectors[p]));
      }
      break;
    case 3:
      if (DeleteDiskRaidInfo(r, port, IncludeMbrFor(r)) && r.Ports[port].Present)
        FUZZ_CHECK(SectorIsBlank(r.Sectors[port]));
      break;
    case 4:
      (void)CanRebuildFrom(r, port);
      (void)SourceLargerThanTarget(r, port);
      if (RequestRebuild(r, port) && r.Ports[port].Present) {
        FUZZ_CHECK(r.Sectors[port].IsRebuildSource());
        FUZZ_CHECK(!r.Sectors[1 - port].IsRebuildSource());
      }
      break;
    case 5:
      FUZZ_CHECK(FinishRebuild(r) <= r.DiskCount);
      break;
    case 6:
      table.IdListCount = 1;
      if (HotSwapCheck(table, 0)) FUZZ_CHECK(table.HotSwapFlags[0] == 1);
      break;
    case 7:
      RereadRaidInfoSectors(r);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<DeviceTable> table = MakeDeviceTable();
  static const Texts texts;
  if (size < 4) return 0;
  const std::uint8_t flags = data[0];
  const auto modeChoice = static_cast<std::int8_t>(data[1]);
  const std::uint8_t operation = data[2];
  const std::uint8_t argument = data[3];

  table->ClearAll();
  table->DeviceCount = 1;
  table->IdListCount = 1;
  DeviceRecord& record = table->Record(0);
  const bool is1394 = flags & 0x01;
  std::strcpy(record.DevicePath, is1394 ? k1394Path : kUsbPath);
  record.Is1394 = is1394 ? 1 : 0;
  record.ChipFamily = kChipK652;
  table->HotSwapFlags[0] = (flags >> 1) & 0x01;
  table->PortSnapshots[0][0].Present = (flags >> 2) & 0x01;
  table->PortSnapshots[0][1].Present = (flags >> 3) & 0x01;
  const bool over2TB = flags & 0x10;
  const bool writeSectors = flags & 0x20;

  fuzz::ByteStream stream(data + 4, size - 4);
  fuzz::ScriptedBridge bridge(stream);
  const bool hotSwapped = table->HotSwapFlags[0] != 0;
  ExaminePorts(*table, 0);
  CheckEvaluation(record);
  FUZZ_CHECK(table->HotSwapFlags[0] == (hotSwapped ? 1 : 0));

  const StatusSnapshot status =
      UpdateStatus(*table, 0, {modeChoice, over2TB}, texts, writeSectors ? Writes::Allowed : Writes::None);
  CheckStatus(*table, status);
  FUZZ_CHECK(record.DiskCount == record.Ports[0].Present + record.Ports[1].Present);

  RunOperation(*table, operation, argument, over2TB);
  return 0;
}

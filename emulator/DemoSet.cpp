#include "emulator/DemoSet.h"

#include "emulator/Control.h"
#include "emulator/Firmware.h"

namespace duomark::emu {

namespace {

constexpr std::uint64_t k500GB = 976773168;
constexpr std::uint64_t k1TB = 1953525168;
constexpr std::uint64_t k3TB = 5860533168;
constexpr std::uint64_t kReservedTail = 16;

struct DemoDisk {
  const char* model;
  const char* serial;
  std::uint64_t sectors;
};

// Writes the sectors the host would have written for `mode` over both disks of
// `e`; a partner given without a disk stands for a member that has gone missing.
void Configure(Firmware& firmware, Enclosure& e, int mode, std::uint64_t arraySize, const DemoDisk* missingPartner,
               const std::string& stamp) {
  for (int p = 0; p < kPorts; ++p) {
    const auto& disk = e.disks[static_cast<std::size_t>(p)];
    if (!disk) continue;
    std::optional<MemberIdentity> partner;
    if (const auto& other = e.disks[static_cast<std::size_t>(1 - p)]) {
      partner = MemberIdentity{other->model, other->serial};
    } else if (missingPartner != nullptr) {
      partner = MemberIdentity{missingPartner->model, missingPartner->serial};
    }
    SectorBytes bytes = BuildConfigSector(mode, p, false, arraySize, partner, stamp);
    firmware.WriteMember(e, p, *firmware.ConfigLba(e, p), 1, bytes.data());
  }
}

int AddEnclosure(Control& control, bool is1394, const char* chip, const char* name,
                 std::initializer_list<DemoDisk> disks) {
  int number = 0;
  EnclosureOptions options;
  options.is1394 = is1394;
  options.chip = chip;
  options.name = name;
  control.AddEnclosure(options, number);
  int slot = 1;
  for (const DemoDisk& d : disks) {
    DiskOptions disk;
    disk.sectors = d.sectors;
    disk.model = d.model;
    disk.serial = d.serial;
    control.AddDisk(number, slot++, disk);
  }
  return number;
}

}  // namespace

void BuildDemoSet(StateStore& store, std::vector<DiskEvent>& events) {
  Firmware firmware(store, events);
  Control control(store, firmware);
  auto& list = store.State().enclosures;
  const std::string stamp = LocalStamp(firmware.NowMs());

  int n = AddEnclosure(control, false, "k652", "Dual Bay RAID Enclosure",
                       {{"CORVANE CV500A", "CV5A00000101", k500GB}, {"CORVANE CV500A", "CV5A00000102", k500GB}});
  Configure(firmware, list[static_cast<std::size_t>(n - 1)], kModeRaid1, k500GB - kReservedTail, nullptr, stamp);

  n = AddEnclosure(control, false, "k656", "Dual Bay RAID Enclosure",
                   {{"CORVANE CV1000B", "CV1B00000201", k1TB}, {"CORVANE CV1000B", "CV1B00000202", k1TB}});
  Configure(firmware, list[static_cast<std::size_t>(n - 1)], kModeRaid0, 2 * (k1TB - kReservedTail), nullptr, stamp);

  AddEnclosure(control, true, "k751", "FireWire RAID Enclosure", {{"CORVANE CV3000C", "CV3C00000301", k3TB}});

  const DemoDisk missing{"CORVANE CV500A", "CV5A00000402", k500GB};
  n = AddEnclosure(control, false, "k652", "Dual Bay RAID Enclosure", {{"CORVANE CV500A", "CV5A00000401", k500GB}});
  Configure(firmware, list[static_cast<std::size_t>(n - 1)], kModeRaid1, k500GB - kReservedTail, &missing, stamp);

  // The firmware reads the sectors just written, so the arrays are exported.
  for (auto& e : list) firmware.PowerOn(e);
}

}  // namespace duomark::emu

/*
 * Rebuilds the device table from the platform's identifier list. KeepBridges clears every record
 * and keeps one record per enclosure for bridges of the accepted chip families; RunDiscovery then
 * labels each kept record and examines its ports before building the device tree. ExaminePorts
 * reads the gate register first, and only a bridge that answers has its disks read by ReadDisk.
 * The evaluation runs with Mode set to JBOD, and the ports it settles are copied into the table's
 * snapshot that later presence checks compare against. Product identifiers are queried last, only
 * for records the tree shows as bridges.
 */
#include "ops/Discovery.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "model/Identifiers.h"
#include "ops/Channel.h"

namespace duomark {

namespace {

// ProductIdsText reads into a buffer one byte longer than this and zeroed, so the text always ends
// within it.
constexpr std::size_t kProductIdsLength = 24;
constexpr int kRegisterLength = 4;
constexpr std::int32_t kCapacity16Threshold = 2047;
// One byte of SerialText is kept for the terminating zero.
constexpr std::size_t kSerialTextChars = kSerialTextSize - 1;

// Zero-fills dest, then copies at most destSize - 1 characters, so the result is always terminated
// and longer text is cut. For example, destSize 22 and a 30-character text keep 21 characters.
// destSize must be at least 1.
void CopyText(char* dest, std::size_t destSize, std::string_view text) {
  std::memset(dest, 0, destSize);
  std::memcpy(dest, text.data(), std::min(text.size(), destSize - 1));
}

// The disk is counted and marked present before IDENTIFY. A failed IDENTIFY leaves it present with
// DiskReadFailed set, and Sectors[p] is not touched.
void ReadDisk(DeviceRecord& record, int p) {
  PortState& port = record.Ports[p];
  record.DiskCount += 1;
  port.Present = true;
  port.PacketDevice = false;

  std::uint8_t identify[kIdentifySize] = {};
  if (!ChannelOf(record).Identify(p, identify, port.PacketDevice)) {
    record.DiskReadFailed[p] = 1;
    return;
  }
  std::memcpy(record.Identify[p].data(), identify, kIdentifySize);
  port.Lba48 = IdentifyLba48(identify);
  // Whole GB by integer division: 953869 MiB gives 931.
  record.DiskCapacityGB[p] = IdentifyCapacityMiB(identify) / 1024;
  record.DiskMaxLba[p] = IdentifyMaxLba(identify);
  std::memcpy(record.DiskModel[p].data(), identify + identify::kModel, kModelSize);
  std::memcpy(record.DiskSerial[p].data(), identify + identify::kSerial, kSerialSize);

  std::uint8_t raw[sector::kSize] = {};
  // Whatever a failed read left behind is not a sector.
  if (!ChannelOf(record).ReadRaidInfo(p, raw)) {
    std::memset(raw, 0, sizeof raw);
    record.DiskReadFailed[p] = 1;
  }
  AcceptRaidInfoSector(raw, record.Sectors[p]);
}

std::string ProductIdsText(const char* devicePath) {
  char ids[kProductIdsLength + 1] = {};
  QueryProductIds(devicePath, ids);
  return std::string(ids, strnlen(ids, kProductIdsLength));
}

}  // namespace

// Capacity10() / 1024 gives GB. Trace: Over 2TB set and 2096128 / 1024 = 2047, which is not below
// the threshold, so READ CAPACITY(16) is used. Its value goes through uint32 before int32.
std::int32_t VolumeCapacityGB(const DeviceRecord& record, int over2TB) {
  const EnclosureChannel channel = ChannelOf(record);
  const auto gb = static_cast<std::int32_t>(channel.Capacity10() / 1024);
  if (over2TB == 0 || gb < kCapacity16Threshold) return gb;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(channel.Capacity16() / 1024));
}

// The rule holds the record by reference, so it must not be called after the record is gone.
CapacityRule CapacityRuleFor(const DeviceRecord& record) {
  return [&record](int over2TB) { return VolumeCapacityGB(record, over2TB); };
}

void KeepBridges(DeviceTable& table, const IdentifierList& list) {
  table.IdListCount = list.count;
  table.UnansweredIds.clear();
  table.ClearRecords();
  // A look-up instead of comparing with every record kept: 256 bridges would take
  // 32,000 comparisons per discovery.
  std::unordered_set<std::string> kept;
  std::vector<std::string> unanswered;
  for (const auto& slot : list.slots) {
    // No terminating zero: no call may be made with it. An empty slot names no bridge.
    if (!slot || slot->empty()) continue;
    const std::string& identifier = *slot;
    bool answered = true;
    const int code = QueryChipFamily(identifier.c_str(), &answered);
    // Silence is not a foreign chip: a monitor must not count the enclosure as gone.
    if (!answered) unanswered.push_back(identifier);
    if (code != kChipK652 && code != kChipK656 && code != kChipK751) continue;
    if (!kept.insert(EnclosureKey(identifier)).second) continue;  // the first one listed wins
    // The next free record is filled before DeviceCount grows, so records stay in list order
    // without gaps.
    DeviceRecord& record = table.Record(table.DeviceCount);
    CopyText(record.DevicePath, kDevicePathSize, identifier);
    record.Is1394 = Is1394Identifier(identifier) ? 1 : 0;
    record.ChipFamily = code;
    table.DeviceCount += 1;
  }
  // Runs after the whole list, so an enclosure kept through a later identifier gets no note.
  // Inserting into kept also notes each unanswered enclosure only once.
  for (const std::string& identifier : unanswered)
    if (kept.insert(EnclosureKey(identifier)).second) table.UnansweredIds.push_back(identifier);
}

std::string LabelRecord(DeviceRecord& record) {
  const std::string path = PathOf(record);
  std::optional<std::string> name = ModelNameWanted(path);
  // A model name is queried only when ModelNameWanted gives one, and the query's answer replaces
  // it.
  if (name) name = QueryModelName(record.DevicePath, *name);
  // The label shows the whole serial; the record keeps what its 21 characters hold.
  CopyText(record.SerialText, kSerialTextSize, IdentifierSerial(path).substr(0, kSerialTextChars));
  return DeviceLabel(path, name);
}

void ExaminePorts(DeviceTable& table, int t) {
  DeviceRecord& record = table.Record(t);
  std::uint8_t gate[kRegisterLength] = {};
  // Without an answer, BridgeAnswered, Mode, ports and snapshot are left as they are.
  if (!ReadBridgeRegister(record.DevicePath, gate, kRegisterGate, kRegisterLength)) return;
  record.BridgeAnswered = true;

  const EnclosureChannel channel = ChannelOf(record);
  // A failed presence read counts as an empty port.
  const bool present0 = channel.Presence(0).value_or(false);
  const bool present1 = channel.Presence(1).value_or(false);
  if (present0) ReadDisk(record, 0);
  if (present1) ReadDisk(record, 1);

  record.Mode = kModeJbod;
  EvaluateRaidState(record, table.HotSwapFlags[static_cast<std::size_t>(t)] != 0, CapacityRuleFor(record));
  // Taken after the evaluation; PresenceChanged compares the registers with this copy.
  std::copy(std::begin(record.Ports), std::end(record.Ports), table.PortSnapshots[static_cast<std::size_t>(t)].begin());
}

DiscoveryResult RunDiscovery(DeviceTable& table, const Texts& texts) {
  const IdentifierList list = ReadIdentifierList();
  KeepBridges(table, list);
  DiscoveryResult result;
  result.listingFailed = list.failed;
  // listingFailed is already set, so a failed listing is told apart from none attached; labels and
  // tree stay empty.
  if (table.DeviceCount == 0) return result;
  for (int t = 0; t < table.DeviceCount; ++t) {
    result.labels.push_back(LabelRecord(table.Record(t)));
    ExaminePorts(table, t);
  }
  // Indexed like the records; an entry stays empty for a record the tree does not show as a
  // bridge.
  std::vector<std::string> productIds(static_cast<std::size_t>(table.DeviceCount));
  for (int d = 0; d < table.DeviceCount; ++d) {
    const DeviceRecord& record = table.Record(d);
    if (TreeShowsBridge(record)) productIds[static_cast<std::size_t>(d)] = ProductIdsText(record.DevicePath);
  }
  result.tree = BuildDeviceTree(table, texts, productIds);
  return result;
}

}  // namespace duomark

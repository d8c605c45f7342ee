/*
 * Fills the device table with the supported bridges the bridge library lists, one record per
 * enclosure. RunDiscovery sets the order. KeepBridges refills the records from the identifier
 * list, and for each record LabelRecord builds its label and stores its serial. ExaminePorts then
 * reads the port registers and each present disk's identify data and RAID info sector, evaluates
 * the RAID state and snapshots the ports. Last, BuildDeviceTree turns the table into the tree
 * shown to the user.
 */
#include "devices/Discovery.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "bridge/BridgeLibrary.h"
#include "bridge/Commands.h"
#include "bridge/DiskIdentity.h"
#include "devices/RaidStatus.h"

namespace duomark {

namespace {

constexpr std::string_view k1394Prefix = "1394";
// ParseUsbSerial skips this many characters from where "pid" starts, so "pid_1234\AB12" yields
// "AB12".
constexpr std::size_t kUsbSerialOffset = 9;  // "pid_XXXX\" before the serial
constexpr std::size_t kProductIdsLength = 24;
constexpr int kRegisterLength = 4;
constexpr std::size_t kSerialTextChars = kSerialTextSize - 1;

bool Is1394Identifier(std::string_view identifier) {
  return identifier.substr(0, k1394Prefix.size()) == k1394Prefix;
}

// The text inside a buffer that should hold a zero-terminated string, never past its end.
std::string BoundedText(const char* buffer, std::size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

void CopyText(char* dest, std::size_t destSize, std::string_view text) {
  std::memset(dest, 0, destSize);
  // destSize must be at least 1. The copy stops one byte short, and the memset leaves the
  // terminating zero.
  std::memcpy(dest, text.data(), std::min(text.size(), destSize - 1));
}

std::string ModelText(const DeviceRecord& record, int port) {
  char text[kModelSize + 1];
  AtaStringToText(record.DiskModel[port], text, kModelSize);
  return text;
}

// "P0: <model>" or "M1: <model>". Built by appending: GCC 12 at -O3 reports a false
// overlap (-Wrestrict) for a literal added to a temporary string.
std::string PortLine(char letter, int p, const DeviceRecord& record) {
  std::string line(1, letter);
  line += std::to_string(p);
  line += ": ";
  line += ModelText(record, p);
  return line;
}

bool RegisterSaysPresent(const char* devicePath, std::uint16_t address) {
  std::uint8_t value[kRegisterLength] = {};
  // A failed read counts as no disk, the same as a zero first byte.
  return ReadBridgeRegister(devicePath, value, address, kRegisterLength) && value[0] != 0;
}

void ReadDisk(DeviceRecord& record, int p) {
  PortState& port = record.Ports[p];
  // The disk is counted as present before the identify, so a disk that will not identify still
  // shows, marked by DiskReadFailed.
  record.DiskCount += 1;
  port.Present = 1;
  port.PacketDevice = 0;

  std::uint8_t identify[kIdentifySize] = {};
  if (!IdentifyDisk(record.DevicePath, identify, p, port.PacketDevice)) {
    record.DiskReadFailed[p] = 1;
    return;
  }
  std::memcpy(record.Identify[p], identify, kIdentifySize);
  // This is word 86 of the identify data, built little-endian from its two bytes. Its LBA48 bit
  // picks the addressing that the sector read below is given.
  const std::uint16_t word86 = static_cast<std::uint16_t>(
      identify[identify::kCommandSetEnabled2] | (identify[identify::kCommandSetEnabled2 + 1] << 8));
  port.Lba48 = word86 & identify::kLba48Bit;
  // The result is in whole GB, rounded down: 953869 MiB gives 931.
  record.DiskCapacityGB[p] = IdentifyCapacityMiB(identify) / 1024;
  record.DiskMaxLba[p] = IdentifyMaxLba(identify);
  std::memcpy(record.DiskModel[p], identify + identify::kModel, kModelSize);
  std::memcpy(record.DiskSerial[p], identify + identify::kSerial, kSerialSize);

  std::uint8_t raw[sector::kSize] = {};
  // Whatever a failed read left behind is not a sector.
  if (!ReadRaidInfoSector(record.DevicePath, raw, sector::kSize, record.DiskMaxLba[p], p,
                          record.Is1394, port.Lba48)) {
    std::memset(raw, 0, sizeof raw);
    record.DiskReadFailed[p] = 1;
  }
  // After a failed read, the sector handed to AcceptRaidInfoSector is all zeros.
  AcceptRaidInfoSector(raw, record.Sectors[p]);
}

std::string ProductIdsText(const char* devicePath) {
  // The buffer is one byte longer than the length read, so BoundedText finds at most 24
  // characters.
  char ids[kProductIdsLength + 1] = {};
  QueryProductIds(devicePath, ids);
  return BoundedText(ids, kProductIdsLength);
}

}  // namespace

IdentifierList ReadIdentifierList() {
  IdentifierList list;
  std::vector<char> buffer(static_cast<std::size_t>(kIdListSlots) * kIdSlotSize, 0);
  const auto getList = Bridge().GetUsbIdList;
  // Without that entry point in the library, the list is empty.
  const int answered = getList ? getList(buffer.data(), kIdListSlots) : 0;
  // A count outside 0..256 cannot describe the buffer; hold it to what the buffer has.
  list.count = std::clamp(answered, 0, kIdListSlots);
  for (int i = 0; i < list.count; ++i) {
    const char* slot = buffer.data() + static_cast<std::size_t>(i) * kIdSlotSize;
    const std::size_t length = strnlen(slot, kIdSlotSize);
    // A slot filled to its end with no zero becomes nullopt, and KeepBridges skips it.
    if (length == kIdSlotSize)
      list.slots.emplace_back(std::nullopt);
    else
      list.slots.emplace_back(std::string(slot, length));
  }
  return list;
}

bool SameEnclosure(std::string_view a, std::string_view b) {
  // Two 1394 identifiers match on the text after their last backslash, so "1394\VEND&MOD\00A1" and
  // "1394\OTHER\00A1" are the same enclosure. Any other pair must match in full.
  if (Is1394Identifier(a) && Is1394Identifier(b)) {
    const auto unique = [](std::string_view id) {
      const auto slash = id.rfind('\\');
      return slash == std::string_view::npos ? id : id.substr(slash + 1);
    };
    return unique(a) == unique(b);
  }
  return a == b;
}

std::string EnclosureKey(std::string_view identifier) {
  // The first byte keeps the unique part of a 1394 identifier apart from a whole
  // identifier of another kind: the two are never the same enclosure.
  if (!Is1394Identifier(identifier)) return '\0' + std::string(identifier);
  const auto slash = identifier.rfind('\\');
  // For "1394\VEND&MOD\00A1" the key is the byte 1 followed by "00A1".
  return '\1' + std::string(slash == std::string_view::npos ? identifier : identifier.substr(slash + 1));
}

std::string ParseUsbSerial(std::string_view identifier) {
  const auto p = identifier.find("pid");
  if (p == std::string_view::npos) return {};
  const std::size_t start = p + kUsbSerialOffset;
  // An identifier that ends within nine characters of "pid" gives an empty serial.
  if (start > identifier.size()) return {};
  return std::string(identifier.substr(start));
}

std::string Parse1394Vendor(std::string_view identifier) {
  // The vendor is the text between the first backslash and the next '&': "VEND" in
  // "1394\VEND&MOD\00A1".
  const auto slash = identifier.find('\\');
  if (slash == std::string_view::npos) return {};
  const auto amp = identifier.find('&', slash + 1);
  if (amp == std::string_view::npos) return {};
  return std::string(identifier.substr(slash + 1, amp - slash - 1));
}

std::string Parse1394Model(std::string_view identifier) {
  // The model runs from the first '&' to the next backslash, which gives "MOD" in the same
  // example, and the serial after the second backslash is "00A1".
  const auto amp = identifier.find('&');
  if (amp == std::string_view::npos) return {};
  const auto slash = identifier.find('\\', amp + 1);
  if (slash == std::string_view::npos) return {};
  return std::string(identifier.substr(amp + 1, slash - amp - 1));
}

std::string Parse1394Serial(std::string_view identifier) {
  const auto first = identifier.find('\\');
  if (first == std::string_view::npos) return {};
  const auto second = identifier.find('\\', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(identifier.substr(second + 1));
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string QueryModelName(const char* devicePath, std::string_view initial) {
  std::array<char, kNameBufferSize> name{};
  // copy_n, not memcpy: an empty view may carry no pointer at all.
  std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), name.size() - 1), name.begin());
  // The library may overwrite the initial text with the bridge's name. Without the entry point,
  // the initial text is the result.
  if (const auto getName = Bridge().KVGetModelNameEx) getName(devicePath, name.data());
  return BoundedText(name.data(), name.size());
}

void KeepBridges(DeviceTable& table, const IdentifierList& list) {
  table.IdListCount = list.count;
  // This also resets DeviceCount, which the loop then counts up from zero.
  table.ClearRecords();
  // A look-up instead of comparing with every record kept: 256 bridges would take
  // 32,000 comparisons per discovery.
  std::unordered_set<std::string> kept;
  for (const auto& slot : list.slots) {
    // No terminating zero: no call may be made with it. An empty slot names no bridge.
    if (!slot || slot->empty()) continue;
    const std::string& identifier = *slot;
    const int code = QueryChipFamily(identifier.c_str());
    // Only these three chip families are kept, and any other bridge is left out of the table.
    if (code != kChipK652 && code != kChipK656 && code != kChipK751) continue;
    if (!kept.insert(EnclosureKey(identifier)).second) continue;  // the first one listed wins
    DeviceRecord& record = table.Record(table.DeviceCount);
    // An identifier longer than kDevicePathSize - 1 bytes is cut to fit.
    CopyText(record.DevicePath, kDevicePathSize, identifier);
    record.Is1394 = Is1394Identifier(identifier) ? 1 : 0;
    record.ChipFamily = code;
    table.DeviceCount += 1;
  }
}

std::string LabelRecord(DeviceRecord& record) {
  const std::string_view path(record.DevicePath, strnlen(record.DevicePath, kDevicePathSize));
  std::string serial;
  std::string label;
  if (record.Is1394) {
    const std::string vendor = Parse1394Vendor(path);
    const std::string model = Parse1394Model(path);
    serial = Parse1394Serial(path);
    if (!vendor.empty() && vendor[0] >= '0' && vendor[0] <= '9') {
      // A numeric vendor id says nothing to a user; the bridge's own name does.
      const std::string name = QueryModelName(record.DevicePath, vendor);
      // For example, a name "box" and a serial "00a1" give "BOX    (SN: 0x00A1)".
      label = UpperAscii(name) + "    (SN: 0x" + UpperAscii(serial) + ")";
    } else if (!model.empty()) {
      label = UpperAscii(vendor) + "  " + UpperAscii(model) + "    (SN: 0x" + UpperAscii(serial) + ")";
    } else {
      label = UpperAscii(vendor) + "    (SN: 0x" + UpperAscii(serial) + ")";
    }
  } else {
    const std::string name = QueryModelName(record.DevicePath);
    serial = ParseUsbSerial(path);
    label = UpperAscii(name) + "    (SN: 0x" + UpperAscii(serial) + ")";
  }
  // The label shows the whole serial; the record keeps what its 21 characters hold.
  CopyText(record.SerialText, kSerialTextSize, std::string_view(serial).substr(0, kSerialTextChars));
  return label;
}

void ExaminePorts(DeviceTable& table, int t) {
  DeviceRecord& record = table.Record(t);
  std::uint8_t gate[kRegisterLength] = {};
  // If the gate register cannot be read, the record keeps what ClearRecords gave it and no port
  // snapshot is taken for it.
  if (!ReadBridgeRegister(record.DevicePath, gate, kRegisterGate, kRegisterLength)) return;

  const bool present0 = RegisterSaysPresent(record.DevicePath, kRegisterPort0Present);
  const bool present1 = RegisterSaysPresent(record.DevicePath, kRegisterPort1Present);
  if (present0) ReadDisk(record, 0);
  if (present1) ReadDisk(record, 1);

  // JBOD is set before EvaluateRaidState examines record t of the table.
  record.Mode = kModeJbod;
  EvaluateRaidState(table, t);
  // The snapshot is taken after the evaluation, so it holds the ports as this discovery left them.
  std::copy(std::begin(record.Ports), std::end(record.Ports), table.PortSnapshots[t].begin());
}

std::vector<TreeNode> BuildDeviceTree(const DeviceTable& table, const Texts& texts) {
  std::vector<TreeNode> tree;
  for (int d = 0; d < table.DeviceCount; ++d) {
    const DeviceRecord& record = table.Record(d);
    // Devices are numbered from 1 in table order, which are the numbers Session::Find accepts.
    TreeNode device{texts.szDevice + " " + std::to_string(d + 1) + " (" +
                        (record.Is1394 ? "1394" : "USB") + ")",
                    {}};
    // A JBOD record lists its present disks directly as P lines. Any other mode puts them as M
    // lines under a node for the bridge, labeled with its product ids and serial.
    if (record.Mode == kModeJbod) {
      for (int p = 0; p < kPortSlots; ++p)
        if (record.Ports[p].Present)
          device.children.push_back({PortLine('P', p, record), {}});
    } else {
      const std::string serial = BoundedText(record.SerialText, kSerialTextSize);
      TreeNode bridge{ProductIdsText(record.DevicePath) + "    (SN: 0x" + UpperAscii(serial) + ")", {}};
      for (int p = 0; p < kPortSlots; ++p)
        if (record.Ports[p].Present)
          bridge.children.push_back({PortLine('M', p, record), {}});
      device.children.push_back(std::move(bridge));
    }
    tree.push_back(std::move(device));
  }
  return tree;
}

DiscoveryResult RunDiscovery(DeviceTable& table, const Texts& texts) {
  KeepBridges(table, ReadIdentifierList());
  DiscoveryResult result;
  if (table.DeviceCount == 0) return result;
  for (int t = 0; t < table.DeviceCount; ++t) {
    // labels[t] goes with record t of the table.
    result.labels.push_back(LabelRecord(table.Record(t)));
    ExaminePorts(table, t);
  }
  result.tree = BuildDeviceTree(table, texts);
  return result;
}

}  // namespace duomark

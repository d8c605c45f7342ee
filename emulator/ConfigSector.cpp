/*
 * Reads and writes fields of the 512-byte configuration sector at the fixed offsets in `sector`.
 * It builds a sector the way the host's configuration writer lays it out, and works out the volume
 * a pair of members exports. It also renders a sector as JSON for display. `ConfigSectorView`
 * holds only the raw bytes, so every accessor decodes its field afresh from them. `DeriveVolume`
 * combines the views of both members with their identities.
 */
#include "emulator/ConfigSector.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "emulator/AtaIdentity.h"

namespace duomark::emu {

namespace {

// Little-endian: it starts at the top byte and shifts each lower byte in. For example, bytes 01 02
// followed by six zeros give 0x0201.
std::uint64_t GetLe64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Puts the partner's strings through the same ATA encoding used when a sector is written, then
// compares the raw bytes. Padding and byte order therefore match exactly, and no trimmed text is
// involved.
bool NamesPartner(const ConfigSectorView& sector, const MemberIdentity& partner) {
  std::uint8_t serial[sector::kPartnerSerialSize];
  std::uint8_t model[sector::kPartnerModelSize];
  PutAtaString(serial, partner.serial, sizeof serial);
  PutAtaString(model, partner.model, sizeof model);
  return std::memcmp(sector.bytes.data() + sector::kPartnerSerial, serial, sizeof serial) == 0 &&
         std::memcmp(sector.bytes.data() + sector::kPartnerModel, model, sizeof model) == 0;
}

// Only these modes join two disks. JBOD and unconfigured disks are passed through alone.
bool IsArrayMode(int mode) {
  return mode == kModeRaid0 || mode == kModeRaid1 || mode == kModeSpan || mode == kModeSpanWritten;
}

}  // namespace

// Only the two signature bytes are checked. No other field is validated.
bool ConfigSectorView::HasSignature() const {
  return bytes[sector::kSignature] == static_cast<std::uint8_t>(sector::kSignatureText[0]) &&
         bytes[sector::kSignature + 1] == static_cast<std::uint8_t>(sector::kSignatureText[1]);
}

std::uint64_t ConfigSectorView::ArraySize() const { return GetLe64(bytes.data() + sector::kArraySize); }

// Writes the low byte first, the inverse of `GetLe64`, so `ArraySize()` reads back the same value.
void ConfigSectorView::SetArraySize(std::uint64_t sectors) {
  for (std::size_t i = 0; i < 8; ++i) bytes[sector::kArraySize + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
}

std::string ConfigSectorView::PartnerSerial() const {
  return GetAtaString(bytes.data() + sector::kPartnerSerial, sector::kPartnerSerialSize);
}

std::string ConfigSectorView::PartnerModel() const {
  return GetAtaString(bytes.data() + sector::kPartnerModel, sector::kPartnerModelSize);
}

// `strnlen` stops at the first zero byte or at 16 bytes, so the field needs no terminator.
std::string ConfigSectorView::TimeStamp() const {
  const char* p = reinterpret_cast<const char*>(bytes.data() + sector::kTimeStamp);
  return std::string(p, strnlen(p, sector::kTimeStampSize));
}

// `view` starts all zeros, so every field not set here stays zero. That includes the rebuild mark
// and rebuild state, and the partner fields when `partner` is empty.
SectorBytes BuildConfigSector(int mode, int port, bool over2TB, std::uint64_t arraySize,
                              const std::optional<MemberIdentity>& partner, const std::string& stamp14) {
  ConfigSectorView view;
  auto& b = view.bytes;
  b[sector::kSignature] = static_cast<std::uint8_t>(sector::kSignatureText[0]);
  b[sector::kSignature + 1] = static_cast<std::uint8_t>(sector::kSignatureText[1]);
  // `mode` and `port` are truncated to one byte each.
  b[sector::kRaidMode] = static_cast<std::uint8_t>(mode);
  b[sector::kMemberIndex] = static_cast<std::uint8_t>(port);
  view.SetArraySize(arraySize);
  if (partner) {
    PutAtaString(b.data() + sector::kPartnerSerial, partner->serial, sector::kPartnerSerialSize);
    PutAtaString(b.data() + sector::kPartnerModel, partner->model, sector::kPartnerModelSize);
  }
  // At most 14 stamp bytes are copied into the 16-byte field, so its last two bytes stay zero.
  std::memcpy(b.data() + sector::kTimeStamp, stamp14.data(), std::min<std::size_t>(stamp14.size(), 14));
  b[sector::kOver2TB] = over2TB ? 1 : 0;
  std::memcpy(b.data() + sector::kVendorTag, sector::kVendorTagText, sector::kVendorTagSize);
  return b;
}

// Worked example: both members present in RAID 1 with equal array sizes, each naming the other,
// gives the array size. If one of them is pulled, the other alone still yields its array size
// through the degraded-mirror loop. The same with RAID 0 instead gives no volume.
std::optional<std::uint64_t> DeriveVolume(const std::array<MemberConfig, 2>& members) {
  const MemberConfig* firstPresent = nullptr;
  bool anyArray = false;
  for (const auto& m : members) {
    if (!m.present) continue;
    // The first present member is chosen in port order, so port 0 wins when both are present.
    if (firstPresent == nullptr) firstPresent = &m;
    // A member without a readable, signed sector counts as not configured for an array.
    if (m.sector && IsArrayMode(m.sector->Mode())) anyArray = true;
  }
  if (firstPresent == nullptr) return std::nullopt;
  if (!anyArray) return firstPresent->userSectors;

  const MemberConfig& a = members[0];
  const MemberConfig& b = members[1];
  // Equal modes imply both members are in array mode here, because at least one member was found
  // to be.
  if (a.present && b.present && a.sector && b.sector && a.sector->Mode() == b.sector->Mode() &&
      a.sector->ArraySize() == b.sector->ArraySize() && NamesPartner(*a.sector, b.identity) &&
      NamesPartner(*b.sector, a.identity)) {
    return a.sector->ArraySize();
  }
  for (const auto& m : members) {
    if (m.present && m.sector && m.sector->Mode() == kModeRaid1) return m.sector->ArraySize();
  }
  return std::nullopt;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count * 3);
  // Four bytes hold " XX" plus the terminator, the longest piece any iteration writes.
  char buffer[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += buffer;
  }
  return text;
}

std::string PrintableAscii(std::string text) {
  for (char& c : text) {
    // Bytes at 0x80 and above are caught whether `char` is signed (negative, so below 0x20) or
    // unsigned (above 0x7E).
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return text;
}

std::string ModeName(int mode) {
  switch (mode) {
    case kModeNotConfigured: return "not configured";
    case kModeRaid0: return "RAID 0";
    case kModeRaid1: return "RAID 1";
    case kModeSpan:
    // Both SPAN mode bytes show under the same name.
    case kModeSpanWritten: return "SPAN";
    case kModeJbod: return "JBOD";
    default: return "mode " + std::to_string(mode);
  }
}

nlohmann::json DescribeSector(const ConfigSectorView& s) {
  // Without the signature the other fields are not read, since their contents have no meaning.
  if (!s.HasSignature()) return {{"valid", false}};
  const auto& b = s.bytes;
  return {{"valid", true},
          {"mode", s.Mode()},
          {"modeName", ModeName(s.Mode())},
          {"memberIndex", b[sector::kMemberIndex]},
          {"rebuildMark", b[sector::kRebuildMark]},
          {"rebuildSource", s.RebuildSource()},
          {"rebuildState", HexBytes(b.data() + sector::kRebuildState, sector::kRebuildStateSize)},
          {"arraySize", s.ArraySize()},
          {"partnerSerial", PrintableAscii(s.PartnerSerial())},
          {"partnerModel", PrintableAscii(s.PartnerModel())},
          {"timeStamp", PrintableAscii(s.TimeStamp())},
          {"over2TB", b[sector::kOver2TB]},
          {"vendorTag", PrintableAscii(std::string(reinterpret_cast<const char*>(b.data() + sector::kVendorTag),
                                              sector::kVendorTagSize))}};
}

}  // namespace duomark::emu

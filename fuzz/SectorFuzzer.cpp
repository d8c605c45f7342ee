// Accepting a freshly read configuration sector, and its hexadecimal dump.
//
// Input: byte 0 the port number (signed), then the 512 bytes read from the disk,
// then the sector as it was in memory before (513 bytes with Valid); short parts
// are padded with zeros.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ScriptedBridge.h"
#include "model/RebuildRules.h"
#include "model/SectorDump.h"
#include "protocol/RaidInfoSector.h"

using namespace duomark;

namespace {

// Reads the 16 bytes back out of a dump line, or fails the property.
void CheckDumpLine(const std::string& line, int offset, const std::uint8_t* bytes) {
  char head[16];
  std::snprintf(head, sizeof head, "%04Xh :", offset);
  FUZZ_CHECK(line.size() == 7 + 16 * 3);
  FUZZ_CHECK(line.compare(0, 7, head) == 0);
  for (int i = 0; i < 16; ++i) {
    const std::size_t at = 7 + static_cast<std::size_t>(i) * 3;
    FUZZ_CHECK(line[at] == ' ');
    unsigned value = 0;
    for (int k = 1; k <= 2; ++k) {
      const char c = line[at + static_cast<std::size_t>(k)];
      FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    FUZZ_CHECK(value == bytes[offset + i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteStream stream(data, size);
  const auto port = static_cast<std::int8_t>(stream.Byte());
  std::uint8_t raw[sector::kSize] = {};
  stream.Take(sizeof raw, raw, sizeof raw);
  RaidInfoSector sector;
  stream.Take(sizeof sector.bytes, sector.bytes, sizeof sector.bytes);
  const RaidInfoSector before = sector;

  AcceptRaidInfoSector(raw, sector);
  const bool signed_ = raw[0] == 'K' && raw[1] == 'V';
  FUZZ_CHECK(sector.Valid() == (signed_ ? 1 : 0));
  // Without the signature nothing but Valid may change.
  FUZZ_CHECK(std::memcmp(sector.bytes, signed_ ? raw : before.bytes, sector::kSize) == 0);

  std::uint64_t size8 = 0;
  for (int i = 7; i >= 0; --i) size8 = (size8 << 8) | sector.bytes[sector::kArraySize + i];
  FUZZ_CHECK(sector.ArraySize() == size8);
  FUZZ_CHECK(SectorCountToGB(sector.bytes + sector::kArraySize) ==
             static_cast<std::uint32_t>(size8 >> 21));

  const auto lines = SectorDumpLines(port, sector.Valid() != 0, sector.bytes);
  FUZZ_CHECK(lines.size() >= 3);
  FUZZ_CHECK(lines[0] == "Disk " + std::to_string(port));
  FUZZ_CHECK(lines[1] == std::string(35, '-'));
  if (!sector.Valid()) {
    FUZZ_CHECK(lines.size() == 3 && lines[2] == kNonConfigurationDiskText);
    return 0;
  }
  FUZZ_CHECK(lines.size() == 2 + 32);
  for (int i = 0; i < 32; ++i) CheckDumpLine(lines[2 + static_cast<std::size_t>(i)], i * 16, sector.bytes);
  return 0;
}

/*
 * Builds the 512-byte IDENTIFY DEVICE block that an emulated disk answers with, and reads a sector
 * count back out of such a block the way a host does. Words are stored low byte first, and ATA
 * strings have each character pair swapped. UserSectors passes the block through
 * IdentifyUserSectors, so the size the emulator reports is the one a host derives from the block,
 * not the raw sector count.
 */
#include "emulator/AtaIdentity.h"

#include <algorithm>

namespace duomark::emu {

namespace {

// Word numbers of the IDENTIFY DEVICE block (ATA8-ACS).
enum Word : std::size_t {
  kGeneralConfig = 0,
  kCylinders = 1,
  kHeads = 3,
  kSectorsPerTrack = 6,
  kSerialNumber = 10,
  kFirmwareRevision = 23,
  kModelNumber = 27,
  kMaxMultiple = 47,
  kCapabilities = 49,
  kCapabilities2 = 50,
  kFieldValidity = 53,
  kCurrentCylinders = 54,
  kCurrentHeads = 55,
  kCurrentSectorsPerTrack = 56,
  kCurrentCapacity = 57,
  kMultipleSetting = 59,
  kLba28Sectors = 60,
  kMultiwordDma = 63,
  kPioModes = 64,
  kMinDmaCycle = 65,
  kRecommendedDmaCycle = 66,
  kMinPioCycle = 67,
  kMinPioIordyCycle = 68,
  kQueueDepth = 75,
  kSataCapabilities = 76,
  kSataFeatures = 78,
  kSataFeaturesEnabled = 79,
  kMajorVersion = 80,
  kCommandSet1 = 82,
  kCommandSet2 = 83,
  kCommandSetExtension = 84,
  kCommandSetEnabled1 = 85,
  kCommandSetEnabled2 = 86,
  kCommandSetDefault = 87,
  kUltraDma = 88,
  kLba48Sectors = 100,
  kSectorSize = 106,
  kRotationRate = 217,
  kIntegrity = 255,
};

constexpr std::uint16_t kLba48Feature = 0x0400;
constexpr std::uint16_t kFlushCache = 0x1000;
constexpr std::uint16_t kFlushCacheExt = 0x2000;
constexpr std::uint16_t kWordValid = 0x4000;  // bits 15-14 = 01: the word holds data

// Word w occupies bytes 2w and 2w+1, low byte first: 0x207F at word 88 puts 7F at byte 176 and 20
// at byte 177.
void PutWord(IdentifyBlock& block, std::size_t word, std::uint16_t value) {
  block[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  block[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const std::uint8_t* block, std::size_t word) {
  return static_cast<std::uint16_t>(block[2 * word] | (block[2 * word + 1] << 8));
}

// A 32-bit value spans two words, low word first.
void PutLong(IdentifyBlock& block, std::size_t word, std::uint32_t value) {
  PutWord(block, word, static_cast<std::uint16_t>(value & 0xFFFF));
  PutWord(block, word + 1, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

// Pads with spaces up to length and drops any characters beyond it. Because i^1 swaps each pair,
// "EM1.00" in 8 bytes becomes the bytes M, E, ., 1, 0, 0, space, space.
void PutAtaString(std::uint8_t* dest, const std::string& text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char c = i < text.size() ? text[i] : ' ';
    dest[i ^ 1] = static_cast<std::uint8_t>(c);  // the first character goes to the high byte
  }
}

// Undoes the pair swap and trims trailing spaces and zero bytes, which removes the padding
// PutAtaString added; leading and inner spaces stay.
std::string GetAtaString(const std::uint8_t* source, std::size_t length) {
  std::string text(length, ' ');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(source[i ^ 1]);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

IdentifyBlock BuildIdentify(const EmulatedDisk& disk) {
  IdentifyBlock block{};
  const std::uint64_t n = disk.sectors;
  // The geometry words use at most kMaxChsSectors. Cylinders are that count divided by 16 heads
  // times 63 sectors, capped at 16383: below the limit, 1,000,000 sectors give 992 cylinders.
  const std::uint64_t chs = std::min(n, kMaxChsSectors);
  const auto cylinders = static_cast<std::uint16_t>(std::min<std::uint64_t>(16383, chs / (16 * 63)));

  PutWord(block, kGeneralConfig, 0x0040);  // fixed ATA device
  PutWord(block, kCylinders, cylinders);
  PutWord(block, kHeads, 16);
  PutWord(block, kSectorsPerTrack, 63);
  PutAtaString(&block[2 * kSerialNumber], disk.serial, 20);
  PutAtaString(&block[2 * kFirmwareRevision], "EM1.00", 8);
  PutAtaString(&block[2 * kModelNumber], disk.model, 40);
  PutWord(block, kMaxMultiple, 0x8010);
  PutWord(block, kCapabilities, 0x0F00);  // LBA, DMA, IORDY
  PutWord(block, kCapabilities2, 0x4000);
  PutWord(block, kFieldValidity, 0x0007);
  PutWord(block, kCurrentCylinders, cylinders);
  PutWord(block, kCurrentHeads, 16);
  PutWord(block, kCurrentSectorsPerTrack, 63);
  // Hosts measure small disks by this word pair, so it carries the exact count
  // rather than the CHS product.
  PutLong(block, kCurrentCapacity, static_cast<std::uint32_t>(chs));
  PutWord(block, kMultipleSetting, 0x0110);
  // A disk with more than 0x0FFFFFFF sectors stores exactly 0x0FFFFFFF here, which is the value
  // IdentifyUserSectors takes as the signal to read the 48-bit words.
  PutLong(block, kLba28Sectors, static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0x0FFFFFFF)));
  PutWord(block, kMultiwordDma, 0x0007);
  PutWord(block, kPioModes, 0x0003);
  PutWord(block, kMinDmaCycle, 120);
  PutWord(block, kRecommendedDmaCycle, 120);
  PutWord(block, kMinPioCycle, 120);
  PutWord(block, kMinPioIordyCycle, 120);
  PutWord(block, kQueueDepth, 0x001F);
  PutWord(block, kSataCapabilities, 0x0706);  // SATA 1.5 and 3.0 Gb/s, NCQ
  PutWord(block, kSataFeatures, 0x0000);
  PutWord(block, kSataFeaturesEnabled, 0x0000);
  PutWord(block, kMajorVersion, 0x01F0);  // ATA/ATAPI-4 to ATA8-ACS
  PutWord(block, kCommandSet1, 0x7069);   // SMART, power management, write cache, look-ahead, NOP
  // The 48-bit feature and FLUSH CACHE EXT bits appear only for an lba48 disk, in both the
  // supported word and the enabled word.
  const std::uint16_t lba48 = disk.lba48 ? static_cast<std::uint16_t>(kLba48Feature | kFlushCacheExt) : 0;
  PutWord(block, kCommandSet2, static_cast<std::uint16_t>(kWordValid | kFlushCache | lba48));
  PutWord(block, kCommandSetExtension, kWordValid);
  PutWord(block, kCommandSetEnabled1, 0x7069);
  PutWord(block, kCommandSetEnabled2, static_cast<std::uint16_t>(kFlushCache | lba48));
  PutWord(block, kCommandSetDefault, kWordValid);
  PutWord(block, kUltraDma, 0x207F);  // modes 0-6 supported, mode 5 selected
  if (disk.lba48) {
    for (std::size_t i = 0; i < 4; ++i) {
      // Word 100 gets the lowest 16 bits and word 103 the highest.
      PutWord(block, kLba48Sectors + i, static_cast<std::uint16_t>((n >> (16 * i)) & 0xFFFF));
    }
  }
  PutWord(block, kSectorSize, kWordValid);  // one 512-byte logical sector per physical sector
  PutWord(block, kRotationRate, 7200);

  // Word 255: signature A5h and a checksum that makes all 512 bytes sum to zero.
  block[2 * kIntegrity] = 0xA5;
  // Bytes 0 to 510, signature included, are summed, and byte 511 gets the two's complement of the
  // low byte: a low byte of 0x3C gives 0xC4.
  unsigned sum = 0;
  for (std::size_t i = 0; i < 511; ++i) sum += block[i];
  block[511] = static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
  return block;
}

std::uint64_t IdentifyUserSectors(const std::uint8_t* identify) {
  // The 28-bit count in words 60-61 picks the source. Exactly 0x0FFFFFFF selects the 48-bit words
  // 100-103, a count below 0x01000000 selects words 57-58, and any count in between is used as it
  // stands.
  std::uint64_t n = GetWord(identify, kLba28Sectors) | (std::uint64_t{GetWord(identify, kLba28Sectors + 1)} << 16);
  if (n == 0x0FFFFFFF) {
    n = 0;
    for (std::size_t i = 0; i < 4; ++i) n |= std::uint64_t{GetWord(identify, kLba48Sectors + i)} << (16 * i);
  } else if (n < 0x01000000) {
    n = GetWord(identify, kCurrentCapacity) | (std::uint64_t{GetWord(identify, kCurrentCapacity + 1)} << 16);
  }
  return n;
}

std::uint64_t UserSectors(const EmulatedDisk& disk) {
  IdentifyBlock block = BuildIdentify(disk);
  return IdentifyUserSectors(block.data());
}

}  // namespace duomark::emu

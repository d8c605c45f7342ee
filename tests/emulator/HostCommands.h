// Commands as a host sends them to the emulator, built byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/BridgeEmulator.h"
#include "emulator/CommandDecoder.h"

namespace duomark::emu::test {

using Sector = std::array<std::uint8_t, 512>;

// Builds the 16-byte pass-through that Read and Write send when lba48 is set. The six low bytes of
// the LBA are spread over bytes 7 to 12, with each higher byte placed before its lower partner.
// For lba 0x060504030201, bytes 7 to 12 are 03 01 04 02 06 05. Bits above 48 are dropped.
inline std::array<std::uint8_t, 16> AtaPassThrough16(bool write, std::uint64_t lba, int port) {
  // Ports 0 and 1 each get their own selector; every other port, such as 2, gets 0xC0.
  const std::uint8_t portSelect = port == 0 ? 0x40 : port == 1 ? 0x50 : 0xC0;
  return {0x85,
          static_cast<std::uint8_t>(write ? 0x0B : 0x09),
          static_cast<std::uint8_t>(write ? 0x03 : 0x0B),
          0,
          0,
          0,
          1,
          static_cast<std::uint8_t>(lba >> 24),
          static_cast<std::uint8_t>(lba),
          static_cast<std::uint8_t>(lba >> 32),
          static_cast<std::uint8_t>(lba >> 8),
          static_cast<std::uint8_t>(lba >> 40),
          static_cast<std::uint8_t>(lba >> 16),
          portSelect,
          static_cast<std::uint8_t>(write ? 0x34 : 0x24),
          0};
}

// Only 28 bits of the LBA fit in this 12-byte form. Bits 0 to 23 go to bytes 5 to 7, and bits 24
// to 27 go into the low nibble of byte 8 beside the port selector. So lba 0x0ABCDEF0 on port 1
// gives F0 DE BC 5A, and any higher bits are lost.
inline std::array<std::uint8_t, 12> AtaPassThrough12(bool write, std::uint32_t lba, int port) {
  const std::uint8_t portSelect = port == 0 ? 0x40 : port == 1 ? 0x50 : 0xC0;
  return {0xA1,
          static_cast<std::uint8_t>(write ? 0x0A : 0x08),
          static_cast<std::uint8_t>(write ? 0x03 : 0x0B),
          0,
          1,
          static_cast<std::uint8_t>(lba),
          static_cast<std::uint8_t>(lba >> 8),
          static_cast<std::uint8_t>(lba >> 16),
          static_cast<std::uint8_t>(portSelect | ((lba >> 24) & 0x0F)),
          static_cast<std::uint8_t>(write ? 0x30 : 0x20),
          0,
          0};
}

// A 24-byte ATA command block: IDENTIFY with a device byte, or a register read.
inline std::array<std::uint8_t, kAtacbSize> AtacbBlock(std::uint32_t length, std::uint8_t command,
                                                       std::uint8_t device, std::uint16_t address = 0) {
  // Value-initialized, so every byte not set below is zero.
  std::array<std::uint8_t, kAtacbSize> b{};
  b[0] = 1;
  // The transfer length is stored low byte first in bytes 4 and 5, and only its low 16 bits
  // survive: 512 becomes 00 02.
  b[4] = static_cast<std::uint8_t>(length);
  b[5] = static_cast<std::uint8_t>(length >> 8);
  // The register address is split, with its high byte in byte 10 and its low byte in byte 12; byte
  // 11 stays zero.
  b[10] = static_cast<std::uint8_t>(address >> 8);
  b[12] = static_cast<std::uint8_t>(address & 0xFF);
  b[18] = device;
  b[19] = command;
  return b;
}

// Talks to one enclosure of a BridgeEmulator the way the program's routines do.
class Host {
 public:
  // Holds a reference, so the emulator must outlive the Host. The device identifier is named in
  // every call, and is1394 selects the two-step path for 16-byte commands.
  Host(BridgeEmulator& emulator, std::string device, bool is1394 = false)
      : emulator_(emulator), device_(std::move(device)), is1394_(is1394) {}

  // Points later calls at another enclosure without building a new Host.
  void SetDevice(std::string device, bool is1394) {
    device_ = std::move(device);
    is1394_ = is1394;
  }

  // Returns the pass-through's result unchanged, and every helper below counts only 1 as success.
  // The command bytes are copied so a const array can be handed on as a separate buffer.
  int Cdb(int direction, const std::uint8_t* cdb, int length, std::uint8_t* data, unsigned n) {
    std::vector<std::uint8_t> copy(cdb, cdb + length);
    return emulator_.ScsiPassThrough(device_.c_str(), direction, copy.data(), length, data, n);
  }

  // The 16-byte form goes in two steps over 1394, as the host's routines send it.
  int Cdb16(int direction, const std::array<std::uint8_t, 16>& cdb, std::uint8_t* data, unsigned n) {
    if (!is1394_) return Cdb(direction, cdb.data(), 16, data, n);
    // Bytes 12 to 15 of the 16-byte command travel in this 12-byte command, which is sent first
    // with no data. The second call then sends only the first 12 bytes.
    const std::uint8_t tail[12] = {0xFF, 0x05, 0x41, 0, 0, 0, cdb[12], cdb[13], cdb[14], cdb[15], 0, 0};
    // If the first step does not return 1, the read or write is never sent and 0 comes back.
    if (Cdb(kDirectionIn, tail, 12, nullptr, 0) != 1) return 0;
    return Cdb(direction, cdb.data(), 12, data, n);
  }

  bool Read(int port, std::uint64_t lba, Sector& out, bool lba48 = true) {
    // Zeroed first, so a failed read leaves a sector of zeros rather than old contents.
    out.fill(0);
    return lba48 ? Cdb16(kDirectionIn, AtaPassThrough16(false, lba, port), out.data(), 512) == 1
                 : Cdb(kDirectionIn, AtaPassThrough12(false, static_cast<std::uint32_t>(lba), port).data(), 12,
                       out.data(), 512) == 1;
  }

  bool Write(int port, std::uint64_t lba, const Sector& in, bool lba48 = true) {
    // Cdb takes a writable data pointer, so the const sector is copied before it is passed.
    Sector copy = in;
    return lba48 ? Cdb16(kDirectionOut, AtaPassThrough16(true, lba, port), copy.data(), 512) == 1
                 : Cdb(kDirectionOut, AtaPassThrough12(true, static_cast<std::uint32_t>(lba), port).data(), 12,
                       copy.data(), 512) == 1;
  }

  bool Flush(int port) {
    // Any nonzero port gets the selector that port 1 gets. This command moves no data.
    const std::uint8_t cdb[12] = {0xA1, 0x06, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(port ? 0x50 : 0x40), 0xE7,
                                  0, 0};
    return Cdb(kDirectionOut, cdb, 12, nullptr, 0) == 1;
  }

  int WarmBoot() {
    // The bytes after the third are zero by aggregate initialization. The raw result is returned
    // so a test can check values other than 1.
    const std::uint8_t cdb[12] = {0xFF, 0x05, 0x40};
    return Cdb(kDirectionIn, cdb, 12, nullptr, 0);
  }

  // Last LBA of the exported volume, if the bridge answers.
  std::optional<std::uint64_t> Capacity10() {
    const std::uint8_t cdb[12] = {0x25};
    std::uint8_t data[8] = {};
    if (Cdb(kDirectionIn, cdb, 12, data, 8) != 1) return std::nullopt;
    // The first four bytes are read most significant first, so data 00 00 4E 1F gives 19999. The
    // other four bytes are not used.
    return std::uint64_t{data[0]} << 24 | std::uint64_t{data[1]} << 16 | std::uint64_t{data[2]} << 8 | data[3];
  }

  std::optional<std::uint64_t> Capacity16() {
    std::array<std::uint8_t, 16> cdb = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0};
    std::uint8_t data[12] = {};
    if (Cdb16(kDirectionIn, cdb, data, 12) != 1) return std::nullopt;
    std::uint64_t last = 0;
    // The first eight bytes form the last LBA, most significant byte first.
    for (int i = 0; i < 8; ++i) last = last << 8 | data[i];
    return last;
  }

  // Maximum and current LBA of the rebuild.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Progress() {
    const std::uint8_t cdb[12] = {0xFF, 0x04, 0x3A, 0x0C};
    std::uint8_t data[12] = {};
    if (Cdb(kDirectionIn, cdb, 12, data, 12) != 1) return std::nullopt;
    std::uint64_t max = 0;
    std::uint64_t current = 0;
    // Both six-byte values are stored least significant byte first: data[0..5] holds the maximum
    // and data[6..11] the current LBA. Walking i down from 5 shifts data[5] to the top, so data[0]
    // = 0x10 with the rest zero gives max 16.
    for (int i = 5; i >= 0; --i) {
      max = max << 8 | data[i];
      current = current << 8 | data[6 + i];
    }
    return std::make_pair(max, current);
  }

  // The library's result and the status byte it wrote back.
  std::pair<int, std::uint8_t> Atacb(std::uint8_t command, std::uint8_t device, std::uint16_t address,
                                     std::uint8_t* data, std::uint32_t length) {
    auto block = AtacbBlock(length, command, device, address);
    // The status is read back from byte 8 of the same local block after the call.
    int result = emulator_.AtacbExecute(device_.c_str(), block.data(), data, length);
    return {result, block[8]};
  }

  std::optional<std::uint8_t> Register(std::uint16_t address) {
    std::uint8_t data[4] = {};
    auto [result, status] = Atacb(0xFD, 0, address, data, 4);
    // Fails both when the call fails and when the status has the kAtacbFailed bit set. Only the
    // first of the four bytes is returned.
    if (result != 1 || (status & kAtacbFailed) != 0) return std::nullopt;
    return data[0];
  }

  bool Identify(int port, Sector& out) {
    // The device byte picks the disk: 0x00 for port 0, 0x10 for port 1, and 0x80 for any other
    // port.
    auto [result, status] = Atacb(0xEC, port == 0 ? 0x00 : port == 1 ? 0x10 : 0x80, 0, out.data(), 512);
    return result == 1 && (status & kAtacbFailed) == 0;
  }

 private:
  BridgeEmulator& emulator_;
  std::string device_;
  bool is1394_;
};

// Returns a sector with every byte set to value.
inline Sector Filled(std::uint8_t value) {
  Sector s;
  s.fill(value);
  return s;
}

}  // namespace duomark::emu::test

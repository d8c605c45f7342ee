// A bridge library whose every answer is read from a fuzzer's input, front to back,
// so that an input is a replayable script of what the enclosures said.
//
// Each library call takes one verdict byte v (0 once the input is used up):
//   v == 0xFF        the call fails (result 0); v == 0xFE: it answers 2, also a failure
//   v & 0x01         a 16-bit little-endian count n follows, then n bytes, copied into
//                    the caller's buffer as far as it reaches (also on failure)
//   v & 0x02         ATA command blocks: the status byte says the drive aborted
//   (v >> 2) & 0x03  inquiries: chip code 1 "k652", 2 "k656", 3 "k751" at bytes 36-39
// GetUsbIdList reads its count as a signed 16-bit little-endian number after the
// verdict (before any data), so counts outside 0..256 are reachable too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/BridgeLibrary.h"

namespace duomark::fuzz {

class ByteStream {
 public:
  ByteStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // Consumes up to n bytes and copies the first `capacity` of them to `out`.
  // Returns how many were copied.
  std::size_t Take(std::size_t n, std::uint8_t* out, std::size_t capacity);
  std::size_t Remaining() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Installs itself into the process-wide bridge slots for its lifetime.
class ScriptedBridge {
 public:
  explicit ScriptedBridge(ByteStream& stream);
  ~ScriptedBridge();
  ScriptedBridge(const ScriptedBridge&) = delete;
  ScriptedBridge& operator=(const ScriptedBridge&) = delete;

  // The bytes the last pass-through call put into the caller's buffer.
  const std::vector<std::uint8_t>& LastDelivered() const { return lastDelivered_; }
  int LastResult() const { return lastResult_; }
  int Calls() const { return calls_; }

  // Every answer since the last ClearAnswers, in call order.
  struct Answered {
    bool passThrough = false;
    int result = 0;
    bool aborted = false;  // an ATA command block whose status says the drive aborted
    std::vector<std::uint8_t> delivered;
  };
  const std::vector<Answered>& Answers() const { return answers_; }
  void ClearAnswers() { answers_.clear(); }

 private:
  static int BRIDGE_CALL GetUsbIdList(char* list, int maxCount);
  static int BRIDGE_CALL KVGetModelNameEx(const char* devicePath, char* name);
  static int BRIDGE_CALL KVInquiryEx(const char* devicePath, unsigned char* data, int length);
  static int BRIDGE_CALL ATACBExecuteEx(const char* devicePath, unsigned char* atacb,
                                        unsigned char* data, unsigned int length, int reserved);
  static int BRIDGE_CALL KVScsiCdbPassThroughEx(const char* devicePath, int direction,
                                                unsigned char* cdb, int cdbLength,
                                                unsigned char* data, unsigned int length,
                                                int reserved);

  // Reads one verdict and its data; returns the call's result.
  int Answer(std::uint8_t* data, std::size_t capacity, std::uint8_t& verdict);

  ByteStream& stream_;
  BridgeLibrary saved_;
  std::vector<std::uint8_t> lastDelivered_;
  int lastResult_ = 0;
  int calls_ = 0;
  std::vector<Answered> answers_;
};

}  // namespace duomark::fuzz

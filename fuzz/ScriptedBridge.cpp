/*
 * Swaps the bridge library's entry points for static functions that answer from a byte stream, so
 * each call consumes a verdict byte and any data that follows it. The constructor saves the
 * process-wide slots and points the file-level pointer at itself; the destructor restores both.
 * The static entry points reach the instance only through that pointer, so calls go to the most
 * recently constructed bridge. Each call except GetUsbIdList goes through Answer, which appends an
 * entry to answers_; the fuzzers read those entries back to check what the code under test was
 * told.
 */
#include "fuzz/ScriptedBridge.h"

#include <utility>

#include <algorithm>
#include <cstring>

#include "protocol/CommandBytes.h"

namespace duomark::fuzz {

namespace {

// Verdict 0xFF makes a call return 0 and 0xFE makes it return 2; every other verdict returns 1.
// 0xFF also has bit 0 set, so a failing call still delivers data.
constexpr std::uint8_t kFail = 0xFF;
constexpr std::uint8_t kFailOther = 0xFE;
constexpr std::uint8_t kHasData = 0x01;
constexpr std::uint8_t kAtaAbort = 0x02;
// Bytes per identifier in the caller's list buffer: room for maxCount identifiers is maxCount * 64
// bytes.
constexpr std::size_t kIdSlot = 64;
constexpr std::size_t kNameBuffer = 512;
constexpr std::size_t kAtacbStatus = 8;
constexpr std::uint8_t kAtacbStatusFailed = 0x04;
constexpr std::size_t kChipCodeOffset = 36;
// Indexed by the verdict's chip bits minus one; a chip value of 0 writes no code.
constexpr const char* kChipCodes[] = {"k652", "k656", "k751"};

ScriptedBridge* current = nullptr;

}  // namespace

// All available bytes are consumed, even those that do not fit or when out is null, so the next
// verdict stays where the script puts it. For example, with n = 10, capacity 4 and 20 bytes left,
// 4 bytes are copied and 10 are consumed.
std::size_t ByteStream::Take(std::size_t n, std::uint8_t* out, std::size_t capacity) {
  const std::size_t available = std::min(n, Remaining());
  const std::size_t copied = out != nullptr ? std::min(available, capacity) : 0;
  if (copied > 0) std::memcpy(out, data_ + pos_, copied);
  pos_ += available;
  return copied;
}

// saved_ copies the slots before they are overwritten, so the destructor can put them back.
ScriptedBridge::ScriptedBridge(ByteStream& stream) : stream_(stream), saved_(Bridge()) {
  current = this;
  BridgeLibrary& slots = Bridge();
  slots.GetUsbIdList = &GetUsbIdList;
  slots.KVGetModelNameEx = &KVGetModelNameEx;
  slots.KVInquiryEx = &KVInquiryEx;
  slots.ATACBExecuteEx = &ATACBExecuteEx;
  slots.KVScsiCdbPassThroughEx = &KVScsiCdbPassThroughEx;
}

ScriptedBridge::~ScriptedBridge() {
  Bridge() = saved_;
  current = nullptr;
}

int ScriptedBridge::Answer(std::uint8_t* data, std::size_t capacity, std::uint8_t& verdict) {
  ++calls_;
  verdict = stream_.Byte();
  if (verdict & kHasData) {
    const std::size_t n = stream_.Word();
    // Only the copied prefix is recorded, so delivered shows what the caller's buffer actually
    // received.
    const std::size_t copied = stream_.Take(n, data, capacity);
    lastDelivered_.assign(data, data + copied);
  } else {
    lastDelivered_.clear();
  }
  lastResult_ = verdict == kFail ? 0 : verdict == kFailOther ? 2 : 1;
  Answered answered;
  answered.result = lastResult_;
  answered.delivered = lastDelivered_;
  answers_.push_back(std::move(answered));
  return lastResult_;
}

// Reads the verdict and the count before any data length, and records no entry in answers_. A
// verdict of 0xFE still returns the count, not 2. A count word of 0xFFFF returns -1.
int ScriptedBridge::GetUsbIdList(char* list, int maxCount) {
  ScriptedBridge& self = *current;
  ++self.calls_;
  const std::uint8_t verdict = self.stream_.Byte();
  const auto count = static_cast<std::int16_t>(self.stream_.Word());
  if (verdict & kHasData) {
    // A maxCount of zero or less leaves no room, so the data is consumed but not written.
    const std::size_t capacity = maxCount > 0 ? static_cast<std::size_t>(maxCount) * kIdSlot : 0;
    self.stream_.Take(self.stream_.Word(), reinterpret_cast<std::uint8_t*>(list), capacity);
  }
  return verdict == kFail ? 0 : count;
}

int ScriptedBridge::KVGetModelNameEx(const char*, char* name) {
  std::uint8_t verdict = 0;
  // The caller's name buffer is taken to hold 512 bytes.
  return current->Answer(reinterpret_cast<std::uint8_t*>(name), name ? kNameBuffer : 0, verdict);
}

int ScriptedBridge::KVInquiryEx(const char*, unsigned char* data, int length) {
  const std::size_t capacity = data && length > 0 ? static_cast<std::size_t>(length) : 0;
  std::uint8_t verdict = 0;
  const int result = current->Answer(data, capacity, verdict);
  const int chip = (verdict >> 2) & 0x03;
  // Written after the scripted data, so the chip code replaces bytes 36-39 of it. This needs at
  // least 40 bytes of room.
  if (chip != 0 && capacity >= kChipCodeOffset + 4)
    std::memcpy(data + kChipCodeOffset, kChipCodes[chip - 1], 4);
  return result;
}

int ScriptedBridge::ATACBExecuteEx(const char*, unsigned char* atacb, unsigned char* data,
                                   unsigned int length, int) {
  std::uint8_t verdict = 0;
  const int result = current->Answer(data, data ? length : 0, verdict);
  if (atacb != nullptr) {
    // The status byte follows the abort bit alone, whatever result the call returns.
    atacb[kAtacbStatus] = (verdict & kAtaAbort) ? kAtacbStatusFailed : 0;
    current->answers_.back().aborted = (verdict & kAtaAbort) != 0;
  }
  return result;
}

int ScriptedBridge::KVScsiCdbPassThroughEx(const char*, int direction, unsigned char*, int,
                                           unsigned char* data, unsigned int length, int) {
  // A device answers into the buffer only when data flows towards the host.
  const std::size_t capacity = data != nullptr && direction == kDirectionIn ? length : 0;
  std::uint8_t verdict = 0;
  const int result = current->Answer(data, capacity, verdict);
  // Marks the entry that Answer has just appended.
  current->answers_.back().passThrough = true;
  return result;
}

}  // namespace duomark::fuzz

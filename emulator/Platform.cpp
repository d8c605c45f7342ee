#include "emulator/Platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace duomark::emu::platform {

bool SparseFile::ZeroByWriting(std::uint64_t offset, std::uint64_t length) {
  // Only stretches that hold data need zeros; holes read as zeros already. Where
  // nothing tells holes apart, a stretch that already reads as zeros is left alone,
  // so zeroing never fills a file system with a disk's worth of zeros.
  static const std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> current;  // sized at the first stretch of data
  const std::uint64_t end = offset + length;
  std::uint64_t at = offset;
  std::uint64_t dataStart = 0;
  std::uint64_t dataEnd = 0;
  while (NextData(at, end, dataStart, dataEnd)) {
    for (std::uint64_t pos = dataStart; pos < dataEnd;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), dataEnd - pos));
      current.resize(zeros.size());
      if (!ReadAt(pos, current.data(), n)) return false;
      if (std::memcmp(current.data(), zeros.data(), n) != 0 && !WriteAt(pos, zeros.data(), n)) return false;
      pos += n;
    }
    at = dataEnd;
  }
  return true;
}

std::int64_t SystemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SleepMicroseconds(std::int64_t microseconds) {
  if (microseconds > 0) SleepUntil(std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds));
}

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  // A sleeping thread wakes some tens of microseconds late (timer slack, and a virtual
  // machine's scheduling), which would stretch every emulated 1 ms round trip by
  // 5 %. So it sleeps to shortly before the deadline and spins the rest.
  constexpr auto kSpin = std::chrono::microseconds(200);
  const auto wake = deadline - kSpin;
  if (std::chrono::steady_clock::now() < wake) {
#if defined(__linux__)
    const int oldSlack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    std::this_thread::sleep_until(wake);
    if (oldSlack > 0) ::prctl(PR_SET_TIMERSLACK, oldSlack, 0, 0, 0);
#else
    std::this_thread::sleep_until(wake);
#endif
  }
  // No yield: on a busy machine that hands the rest of the time slice to another thread.
  while (std::chrono::steady_clock::now() < deadline) {
  }
}

std::uint64_t RandomStamp() {
  static thread_local std::mt19937_64 generator{
      std::random_device{}() ^ (ProcessId() << 32) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::uint64_t value = 0;
  while (value == 0) value = generator();
  return value;
}

}  // namespace duomark::emu::platform

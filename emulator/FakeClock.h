// The fake clock tests use: a file in the state folder holding the current time in
// milliseconds, read by every process (and the library's timer thread) using it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace duomark::emu {

inline constexpr const char* kFakeClockFile = "fake-clock-ms";

// Written aside and renamed into place: a reader that caught the file half written
// would fall back to the real time, and a rebuild would jump ahead. False with a
// message when the clock cannot be set.
inline bool SetFakeClock(const std::string& dir, std::int64_t ms, std::string& error) {
  const std::filesystem::path path = std::filesystem::path(dir) / kFakeClockFile;
  std::filesystem::path aside = path;
  aside += ".new";
  {
    std::ofstream out(aside, std::ios::trunc);
    out << ms << "\n";
    if (!out.flush()) {
      error = "cannot write " + aside.string();
      return false;
    }
  }
  // Windows refuses to replace a file while another process reads it: try again.
  std::error_code ec;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::rename(aside, path, ec);
    if (!ec) return true;
    std::this_thread::yield();
  }
  error = "cannot set the fake clock in " + dir + ": " + ec.message();
  return false;
}

}  // namespace duomark::emu

#include "protocol/TimeStamp.h"

#include <cstdio>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace duomark {

namespace {

LocalClock& ClockSlot() {
  static LocalClock clock;
  return clock;
}

#ifdef _WIN32
// The system's own local time: the C runtime would follow a TZ variable that
// Windows itself ignores.
std::tm SystemLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::tm local{};
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
  local.tm_wday = now.wDayOfWeek;
  local.tm_isdst = -1;
  return local;
}
#else
std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}
#endif

}  // namespace

void SetLocalClock(LocalClock clock) { ClockSlot() = std::move(clock); }

std::tm LocalNow() {
  const LocalClock& clock = ClockSlot();
  return clock ? clock() : SystemLocalTime();
}

void FormatTimeStamp(char* dest15) {
  const std::tm now = LocalNow();
  // Room for any int the clock may hand over; the stamp keeps its first 14 characters.
  char text[64] = {};
  std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  std::memcpy(dest15, text, 14);
  dest15[14] = '\0';
}

}  // namespace duomark

/*
 * Formats local times as ISO 8601 text with the zone's UTC offset. IsoStamp checks a 14-digit
 * stamp and splits it into a std::tm, and IsoNow takes the local clock. Both pass the time through
 * IsoLocalTime, which gets the offset by comparing the local fields, counted as if they were UTC,
 * with the moment mktime gives for them.
 */
#include "cli/TimeText.h"

#include <cstdio>
#include <cstdlib>

#include "protocol/TimeStamp.h"

namespace duomark::cli {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March so that the leap day ends the year. Traced for 1970-01-01: y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The zone's offset from UTC at this local time, in seconds: the local fields read as
// if they were UTC, less the moment they name.
long long UtcOffsetSeconds(const std::tm& local) {
  std::tm copy = local;
  // The value -1 lets mktime decide from the zone whether summer time applies to these fields.
  copy.tm_isdst = -1;
  const std::time_t moment = std::mktime(&copy);
  // When mktime cannot place the time, the offset is taken as zero and printed as +00:00.
  if (moment == static_cast<std::time_t>(-1)) return 0;
  const long long asUtc = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                        static_cast<unsigned>(local.tm_mday)) *
                              86400 +
                          local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return asUtc - static_cast<long long>(moment);
}

}  // namespace

std::string IsoLocalTime(const std::tm& local) {
  const long long offset = UtcOffsetSeconds(local);
  // An offset of -16200 s gives 270 minutes, printed after '-' as 04:30.
  const long long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

std::string IsoNow() { return IsoLocalTime(LocalNow()); }

std::string IsoStamp(const std::string& digits14) {
  if (digits14.size() != 14) return {};
  for (char c : digits14)
    if (c < '0' || c > '9') return {};
  const auto part = [&](std::size_t at, std::size_t n) { return std::atoi(digits14.substr(at, n).c_str()); };
  std::tm local{};
  local.tm_year = part(0, 4) - 1900;
  local.tm_mon = part(4, 2) - 1;
  local.tm_mday = part(6, 2);
  local.tm_hour = part(8, 2);
  local.tm_min = part(10, 2);
  local.tm_sec = part(12, 2);
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_mday > 31 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 60)
    return {};
  return IsoLocalTime(local);
}

}  // namespace duomark::cli

// Times as `duomark` prints them: ISO 8601 with the UTC offset, so that a log read in
// another zone, or across a change of summer time, still says when.
#pragma once

#include <ctime>
#include <string>

namespace duomark::cli {

// "2016-01-01T00:00:01+01:00" for a local time.
std::string IsoLocalTime(const std::tm& local);
// The local clock's time now (the same clock the configuration stamps read).
std::string IsoNow();
// A configuration sector's 14-digit local stamp, read in this machine's zone; empty
// for anything that is not 14 digits.
std::string IsoStamp(const std::string& digits14);

}  // namespace duomark::cli

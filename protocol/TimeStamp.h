// The 14-digit local time stamp a configuration sector carries, and the clock it reads.
#pragma once

#include <ctime>
#include <functional>

namespace duomark {

// The local time source; tests replace it with a fixed clock.
using LocalClock = std::function<std::tm()>;
void SetLocalClock(LocalClock clock);  // an empty function restores the system clock
std::tm LocalNow();
// Writes the 14 digits YYYYMMDDhhmmss of the clock's time and a zero byte (15 bytes).
void FormatTimeStamp(char* dest15);

}  // namespace duomark

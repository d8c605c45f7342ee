// The command-line tool `duomark`: every operation of the window, scriptable, each
// command a few lines over the same session. The bridge library is bound by the
// context's bindLibrary once the command line is understood.
#pragma once

#include <cstdint>

#include "cli/Services.h"

namespace duomark::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // an operation failed or is not possible here
inline constexpr int kExitUsage = 2;     // bad usage
inline constexpr int kExitRefused = 3;   // a question was not answered yes
inline constexpr int kExitNoEnclosure = 4;  // ENC names no enclosure, or more than one
inline constexpr int kExitBusy = 5;     // another program was changing the enclosure: nothing written
inline constexpr int kExitLibrary = 6;  // the bridge library could not be loaded or could not list
inline constexpr int kExitLockUnusable = 7;  // the enclosure's lock cannot be had (its folder): nothing written
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C before the end, as shells report it

// How long create, delete and rebuild wait for another writer's lock, by default.
inline constexpr double kWaitLockSeconds = 30;
inline constexpr double kWaitLockMaxSeconds = 3600;
// How long create, delete and rebuild wait for the enclosure to return from its warm boot.
inline constexpr std::int64_t kReturnTimeLimitMs = 60'000;
// The pause between the two readings of a one-shot `progress`, for the rate.
inline constexpr std::int64_t kRateSampleMs = 1000;

// Parses the command line and runs one command; returns the exit code.
int RunCli(int argc, const char* const* argv, CliContext& context);

}  // namespace duomark::cli

// The command-line tool `duomark`: every operation of the window, scriptable.
// The bridge library must be bound before RunCli is called.
#pragma once

#include <cstdint>

#include "cli/Services.h"
#include "cli/Session.h"

namespace duomark::cli {

// How long create, delete and rebuild wait for the enclosure to return from its warm boot.
inline constexpr std::int64_t kReturnTimeLimitMs = 60'000;
// The pause between the two readings of a one-shot `progress`, for the rate.
inline constexpr std::int64_t kRateSampleMs = 1000;

// Parses the command line and runs one command; returns the exit code (0 to 4).
int RunCli(int argc, const char* const* argv, CliContext& context);

}  // namespace duomark::cli

// The control tool duomark-emu: parses its command line and runs one command on
// the state folder. Returns the exit code: 0 done, 2 bad input, 1 other failure.
#pragma once

#include <ostream>

namespace duomark::emu {

int RunControlTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace duomark::emu

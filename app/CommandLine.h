// The window program's command line. It takes no arguments for its work; --help
// and --version answer on standard output and end the program before the
// single-instance check and before any window. Every other argument is ignored.
#pragma once

#include <iosfwd>
#include <optional>

namespace duomark::app {

// The exit code when --help or --version was asked for and answered; nullopt to
// go on and start the window.
std::optional<int> AnswerInformationOptions(int argc, const char* const* argv, std::ostream& out);

}  // namespace duomark::app

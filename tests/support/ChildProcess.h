// Runs a program in a child process and collects its standard output, the same
// way on POSIX and Windows.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace duomark::testing {

struct ChildOptions {
  std::vector<std::string> args;
  // Changes to the inherited environment: a value replaces the variable (any
  // spelling of its name on Windows), nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string workingDir;  // empty: the caller's
  bool noInput = false;    // standard input from the null device rather than the caller's
  std::string errorsPath;  // standard error into this file; empty: the caller's
};

struct ChildResult {
  bool started = false;
  int exitCode = -1;
  std::string out;  // on Windows with CRLF line ends read as LF
};

ChildResult RunChild(const std::string& program, const ChildOptions& options = {});

// A path in the system's own full form. The build hands over paths in its own
// spelling, which under Wine is "/home/user/..." rather than "Z:\home\user\...".
std::string NativePath(const std::string& path);

}  // namespace duomark::testing

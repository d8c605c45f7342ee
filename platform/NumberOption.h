// The check of a number option that both command-line tools (duomark, duomark-emu)
// put on their options; only they include it, as only they link CLI11.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

namespace duomark::platform {

// A number option's value: finite, within [low, high], and whole when asked. CLI11's own
// checks let "nan" and "inf" through, NaN passes every comparison, and CLI11 reads an
// empty value as 0, so the text is read here, once, with a message that says what is
// wrong. The ends are shown in full ("281474976710655", not "2.81475e+14").
inline CLI::Validator NumberIn(double low, double high, bool whole) {
  const auto format = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return std::string(text);
  };
  const std::string range = "from " + format(low) + " to " + format(high);
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        // Decimal only: strtod alone would also take "0x1", "inf" and "nan".
        const bool decimal = input.find_first_not_of("0123456789+-.eE") == std::string::npos;
        const char* begin = input.c_str();
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(begin, &end);
        const bool number = decimal && !input.empty() && end == begin + input.size() && errno != ERANGE &&
                            std::isfinite(value);
        if (!number || (whole && value != std::floor(value)))
          return std::string(whole ? "not a whole number: " : "not a number: ") + input;
        if (value < low || value > high) return input + " is out of range; it must be " + range;
        return {};
      },
      whole ? "INT " + range : "NUMBER " + range);
}

}  // namespace duomark::platform

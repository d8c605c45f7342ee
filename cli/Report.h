// What `list` and `status` print: an enclosure's state as text lines or as JSON with a
// fixed set of keys.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "session/Session.h"

namespace duomark::cli {

using Json = nlohmann::ordered_json;

// One line of `list`: number, label, mode and the state in a word.
Json ListJson(const EnclosureState& state);
std::string ListLine(const EnclosureState& state);

// The rebuild progress shown with a rebuilding enclosure's status.
struct ProgressShown {
  bool failed = false;
  std::string percentText;  // "45.3", or the whole percentage when no fraction is known
  std::string currentLbaText;
  std::string maxLbaText;
  // The same as numbers, for JSON and the monitoring.
  std::optional<double> percent;
  std::uint64_t currentLba = 0;
  std::uint64_t maxLba = 0;
};

// With `progress` the rebuild's percentage and LBAs, as its poll read them.
Json StatusJson(const EnclosureState& state, const std::optional<ProgressShown>& progress = std::nullopt);
void PrintStatusText(std::ostream& out, const Texts& texts, const EnclosureState& state,
                     const std::optional<ProgressShown>& progress);

}  // namespace duomark::cli

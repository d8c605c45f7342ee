#include "cli/DeviceText.h"

#include <cstdio>

#include "model/DeviceText.h"

namespace duomark::cli {

std::string TerminalText(std::string_view text) { return VisibleDeviceText(text, DeviceTextView::Terminal); }

std::string JsonText(const nlohmann::ordered_json& json, int indent) {
  const std::string dumped = json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // The dump is well-formed UTF-8, where C2 is always a lead byte: C2 80..C2 9F is
  // U+0080..U+009F, which can stand only inside a string, so its escape means the same.
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto byte = static_cast<unsigned char>(dumped[i]);
    const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0u;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++i;
    } else {
      out += dumped[i];
    }
  }
  return out;
}

}  // namespace duomark::cli

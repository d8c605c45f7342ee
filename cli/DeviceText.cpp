#include "cli/DeviceText.h"

#include "model/DeviceText.h"

namespace duomark::cli {

std::string TerminalText(std::string_view text) { return VisibleDeviceText(text, DeviceTextView::Terminal); }

std::string JsonText(const nlohmann::ordered_json& json, int indent) {
  return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace duomark::cli

// The tool's text and JSON output over whatever identifiers, names, models and serials
// the bridge reports: nothing a device sends may reach a terminal as a control, forge a
// line or a column, or stop the JSON output; nor reach the window as a control or an
// invisible format character.
//
// Input: the bridge's answers to one discovery (see ScriptedBridge.h).
#include <algorithm>
#include <sstream>
#include <string>

#include "cli/DeviceText.h"
#include "cli/Report.h"
#include "cli/Watch.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ScriptedBridge.h"
#include "model/DeviceText.h"
#include "session/Session.h"

using namespace duomark;

namespace {

// Text fit for a terminal passes through again unchanged: it holds no control and no
// byte outside well-formed UTF-8.
void CheckTerminalLine(const std::string& line) { FUZZ_CHECK(cli::TerminalText(line) == line); }

void CheckLines(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) CheckTerminalLine(line);
}

// Valid JSON, with no C1 control written raw (U+0080..U+009F is C2 80..C2 9F).
void CheckJson(const cli::Json& json) {
  const std::string text = cli::JsonText(json, 2);
  FUZZ_CHECK(cli::Json::accept(text));
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    FUZZ_CHECK(!(static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F));
}

}  // namespace

// Nothing is asked: the fuzzer only looks.
class NoQuestions : public Questions {
 public:
  bool Ask(const std::string&) override { return false; }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NoQuestions questions;
  static Session session(Texts{}, questions);
  fuzz::ByteStream stream(data, size);
  fuzz::ScriptedBridge bridge(stream);
  session.Refresh();
  for (const Enclosure& enclosure : session.Enclosures()) {
    const std::optional<EnclosureState> state = session.Settle(enclosure.key, {}, Writes::None);
    FUZZ_CHECK(state.has_value());
    std::string line = cli::ListLine(*state);
    // Four columns, whatever the label holds.
    FUZZ_CHECK(std::count(line.begin(), line.end(), '\t') == 3);
    std::replace(line.begin(), line.end(), '\t', ' ');
    CheckTerminalLine(line);
    std::ostringstream text;
    cli::PrintStatusText(text, session.TextTable(), *state, std::nullopt);
    CheckLines(text.str());
    CheckJson(cli::ListJson(*state));
    CheckJson(cli::StatusJson(*state));

    cli::WatchEvent event;
    event.kind = "arrival";
    event.device = enclosure.path;
    event.serial = enclosure.serial;
    const std::string unlabelled = cli::EventLine(event, "2016-01-01T00:00:01");
    FUZZ_CHECK(unlabelled.find('\n') == std::string::npos);
    CheckTerminalLine(unlabelled);
    event.label = enclosure.label;
    CheckTerminalLine(cli::EventLine(event, "2016-01-01T00:00:01"));
    CheckJson(cli::EventJson(event, "2016-01-01T00:00:01"));
  }
  // And the escapes themselves over any bytes at all; the window's passes its own
  // output through unchanged as well.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  CheckTerminalLine(cli::TerminalText(raw));
  const std::string shown = VisibleDeviceText(raw, DeviceTextView::Window);
  FUZZ_CHECK(VisibleDeviceText(shown, DeviceTextView::Window) == shown);
  return 0;
}

#include "emulator/DemoSet.h"

#include "emulator/JsonFields.h"
#include "emulator/Scenario.h"

namespace duomark::emu {

Outcome BuildDemoSet(StateStore& store, std::vector<DiskEvent>& events) {
  // Compiled in and loaded by a test: neither failure below is the user's to mend.
  const ShippedScenario* demo = FindShippedScenario("demo");
  if (demo == nullptr) return {1, "the demo scenario is not built in"};
  try {
    return BuildScenario(store, ScenarioFromText(demo->text), events);
  } catch (const StateFormatError& e) {
    return {1, std::string("the demo scenario is damaged: ") + e.what()};
  }
}

}  // namespace duomark::emu

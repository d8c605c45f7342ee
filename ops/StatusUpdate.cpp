/*
 * Settles one record's status and then describes it: it gathers the facts for the display, settles
 * the mode when anything disagrees, stamps a degraded mirror's surviving members if writes are
 * allowed, and builds the snapshot last from the settled record.
 */
#include "ops/StatusUpdate.h"

#include "model/RaidState.h"
#include "model/RebuildRules.h"
#include "ops/ConfigWriter.h"
#include "ops/Discovery.h"

namespace duomark {

StatusSnapshot UpdateStatus(DeviceTable& table, int s, const StatusChoices& choices, const Texts& texts,
                            Writes writes, const CapacityRule& capacity) {
  DeviceRecord& record = table.Record(s);
  SettleFacts facts;
  // The rebuild directions see the mode as discovery left it, before it is settled.
  if (record.BothDisksPresent) facts.rebuild = RebuildButtonStates(record);
  facts.hotSwapped = table.HotSwapFlags[static_cast<std::size_t>(s)] != 0;
  // A hot-swapped slot counts as inconsistent even when mode, members and stamps all match.
  facts.inconsistent = record.ModeMismatch || record.MemberMismatch || record.StampMismatch || facts.hotSwapped;
  // A default `capacity` is empty, so the rule then comes from the record itself.
  if (facts.inconsistent) facts.inserted = ResolveSelectedMode(table, s, capacity ? capacity : CapacityRuleFor(record));
  // With Writes::None a degraded mirror is left unstamped.
  if (record.Degraded && writes == Writes::Allowed) WriteStampedMembers(record, StampSurvivingMembers(record));
  return DescribeStatus(record, table.DeviceCount, choices, texts, facts);
}

}  // namespace duomark

// The state of each enclosure in the device list, beside its label: the label's text stays
// as the enclosure gives it, and the state comes as an icon with its word as the entry's
// tooltip and accessible description.
#pragma once

#include <QString>

class QComboBox;

namespace duomark {
struct DeviceRecord;
struct Texts;
}

namespace duomark::app {

enum class EntryState { Plain, Degraded, Broken, Rebuilding, Restarting };

void MarkEntry(QComboBox& list, int index, EntryState state, const Texts& texts);

// The mark of an attached enclosure, as its record stands.
EntryState EntryStateOf(const DeviceRecord& record);

// The word of a marked entry; empty for a plain one.
QString EntryStateWord(EntryState state, const Texts& texts);

}  // namespace duomark::app

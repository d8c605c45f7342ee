// The reads and writes of rebuild and hot-swap monitoring: one progress poll, the end of
// a rebuild, and the presence check of a mirror with what follows a change.
#pragma once

#include <optional>

#include "model/DeviceRecord.h"
#include "model/RebuildPoll.h"

namespace duomark {

// The progress query alone, as the progress view reads it.
RebuildProgress ReadRebuildProgress(const char* devicePath);

// Reads the presence register of port 0 or 1: nullopt when the read failed.
std::optional<bool> ReadPortPresence(const DeviceRecord& record, int port);

// One poll of the record's rebuild: the progress query, then both presence registers.
PollResult PollRebuild(const DeviceRecord& record, RebuildPollState& state);

// After a finished rebuild: reads each present member's sector again, clears its
// RebuildState bytes and writes it back with a flush. Only a sector that was read and
// carries the signature is written, so a failed read never puts a blank sector over a
// member's configuration. Returns how many sectors were written.
int FinishRebuild(const DeviceRecord& record);

// After a presence change of a mirror's disk: flags the position, clears a rebuild mark
// and, with one disk left, stamps it and forgets its partner. A lone disk without a valid
// sector is not a member and is not written. Returns how many sectors were written.
int HandleHotSwap(DeviceTable& table, int d);

// Reads the presence registers of the enclosure at position d into its record and
// compares them with its snapshot: true when a disk was pulled or inserted since.
bool PresenceChanged(DeviceTable& table, int d);

// One check of the presence registers of the enclosure at position d against its
// snapshot. True when a change was seen and HandleHotSwap ran: the caller stops the
// watch, tells Texts::HotSwapMsg and runs discovery.
bool HotSwapCheck(DeviceTable& table, int d);

}  // namespace duomark

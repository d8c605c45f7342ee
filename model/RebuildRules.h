// The rules of rebuild control: which direction may be started, and which questions
// a request asks. A mirror rebuild is requested by rewriting the configuration with the
// rebuild mark on the source disk; the enclosure copies the data itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/DeviceRecord.h"
#include "model/Refusal.h"
#include "model/Texts.h"

namespace duomark {

// An 8-byte little-endian sector count in GB (2^21 sectors), truncated, low 32 bits.
std::uint32_t SectorCountToGB(const std::uint8_t* sectorCount8);
std::uint32_t SectorCountToGB(std::uint64_t sectors);

// Source port 0 copies to port 1, source 1 to port 0. True when the source holds a
// RAID 1 sector, the target is present and holds the array beside its own 16 reserved
// sectors, and the enclosure is not a healthy mirror. False for a port outside 0..1.
bool CanRebuildFrom(const DeviceRecord& record, int source);

// Why CanRebuildFrom says no; nullopt when it says yes.
std::optional<Refusal> RebuildRefusalFor(const DeviceRecord& record, int source);

// The enabled state of the two direction buttons (ManualBuildChkClick).
struct RebuildButtons {
  bool aToB = false;  // disk 1 to disk 2
  bool bToA = false;  // disk 2 to disk 1
};
RebuildButtons RebuildButtonStates(const DeviceRecord& record);

// True when the target also holds a RAID 1 sector and the source's array is larger in
// whole GB: the user is asked Texts::FromBigToSmall.
bool SourceLargerThanTarget(const DeviceRecord& record, int source);

// The direction question (Texts::AtoBMsg or Texts::BtoAMsg).
const std::string& RebuildQuestion(int source, const Texts& texts);

// A member's last-written time: the 14 digits of its sector's stamp, empty when the
// disk is absent, unread, not a member, or its stamp is not 14 digits.
std::string MemberStamp(const DeviceRecord& record, int port);
// "YYYY-MM-DD hh:mm:ss" of 14 stamp digits (the enclosure's local time), empty for others.
std::string StampDateTime(const std::string& digits14);

// Which half of a mirror ran on its own while the other was away. The survivor of a
// degrade forgets its partner (its partner fields are zeroed when it is stamped), while
// the half that was away still names the disk it was paired with; a disk without any
// configuration next to a member is a newcomer. These signs hold whatever clock or time
// zone wrote the stamps, which are local time without a zone. Only where they are absent
// are the stamps compared, and `byStamp` says so.
enum class MemberAge { Unknown, Stayed, Returned };
struct MemberAges {
  std::array<MemberAge, 2> age{};
  bool byStamp = false;
  bool Known() const { return age[0] != MemberAge::Unknown; }
};
MemberAges AgesOf(const DeviceRecord& record);

// The disks that hold the latest data: the one that stayed, or else the members whose
// stamp is the latest one (both when the stamps are equal; none when no member carries
// a stamp), with `byStamp` set.
struct LatestData {
  std::array<bool, 2> latest{};
  bool byStamp = false;
};
LatestData LatestDataOf(const DeviceRecord& record);

// The copy would put older data over newer: the source came back while the target ran on
// its own, or (`byStamp`) the source's stamp is the earlier one.
struct OlderSource {
  bool older = false;
  bool byStamp = false;
};
OlderSource SourceOlderThanTarget(const DeviceRecord& record, int source);
// The question for it: Texts::ReturnedSourceMsg with the disks, or, when only the stamps
// tell, Texts::OlderSourceMsg with the disks and the source's time.
std::string OlderSourceQuestion(const DeviceRecord& record, int source, const Texts& texts);

}  // namespace duomark

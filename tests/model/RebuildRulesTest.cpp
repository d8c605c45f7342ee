// Rebuild control: which direction may start, why not, and the questions a request asks.
#include <gtest/gtest.h>

#include "model/RebuildRules.h"

namespace duomark {
namespace {

// 2^21 sectors per GB. For example, 976773120 sectors divide to 465.76 and are truncated to 465.
constexpr std::uint64_t kGB = std::uint64_t{1} << 21;  // sectors

// Only the signature, mode, valid flag and array size are written; every other field of the sector
// stays zero.
void PutSector(DeviceRecord& r, int port, int mode, std::uint64_t arraySize) {
  r.Sectors[port].bytes[sector::kSignature] = 'K';
  r.Sectors[port].bytes[sector::kSignature + 1] = 'V';
  r.Sectors[port].bytes[sector::kRaidMode] = static_cast<std::uint8_t>(mode);
  r.Sectors[port].bytes[sector::kValid] = 1;
  r.Sectors[port].SetArraySize(arraySize);
}

TEST(RebuildRules, SectorCountToGBTruncatesAndKeepsTheLow32Bits) {
  struct Case {
    std::uint64_t sectors;
    std::uint32_t gb;
  };
  for (const Case c : {Case{0, 0}, Case{kGB - 1, 0}, Case{kGB, 1}, Case{976773120, 465},
                       Case{(std::uint64_t{1} << 53) + 3 * kGB, 3}}) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(c.sectors >> (8 * i));
    EXPECT_EQ(SectorCountToGB(le), c.gb) << c.sectors;
    EXPECT_EQ(SectorCountToGB(c.sectors), c.gb) << c.sectors;
  }
}

struct DirectionCase {
  const char* name;
  int mode, degraded;
  int m0, m1;
  bool present0, present1;
  std::uint64_t maxLba0, maxLba1, size0, size1;
  bool aToB, bToA;
};

TEST(RebuildRules, DirectionButtonsFollowModeTargetAndSize) {
  const std::uint64_t big = 1000 * kGB;
  // The last LBA of a disk that holds an array of `big` sectors and its 16 reserved ones.
  const std::uint64_t fits = big + 15;
  // A target whose last LBA is below fits is refused. A healthy mirror, an absent target or raid0
  // sectors allow neither direction. A blank disk 2 can receive a rebuild but cannot be its
  // source.
  const DirectionCase cases[] = {
      {"healthy mirror", 2, 0, 2, 2, true, true, fits, fits, big, big, false, false},
      {"degraded mirror", 2, 1, 2, 2, true, true, fits, fits, big, big, true, true},
      {"new blank disk 2", 5, 1, 2, 0, true, true, fits, fits, big, 0, true, false},
      {"disk 2 below the array", 5, 1, 2, 2, true, true, fits, big - 1, big, big, false, true},
      // Past the array but short of its reserved tail: it would shrink the volume.
      {"disk 2 one sector short", 5, 1, 2, 2, true, true, fits, fits - 1, big, big, false, true},
      {"disk 2 short by the whole tail", 5, 1, 2, 2, true, true, fits, big, big, big, false, true},
      {"disk 2 exactly the array", 5, 1, 2, 2, true, true, fits, fits, big, big, true, true},
      {"target absent", 2, 1, 2, 0, true, false, fits, 0, big, 0, false, false},
      {"raid0 sectors", 5, 0, 1, 1, true, true, fits, fits, big, big, false, false},
  };
  for (const DirectionCase& c : cases) {
    DeviceRecord r;
    r.Mode = c.mode;
    r.Degraded = c.degraded;
    r.Ports[0].Present = c.present0;
    r.Ports[1].Present = c.present1;
    r.DiskMaxLba[0] = c.maxLba0;
    r.DiskMaxLba[1] = c.maxLba1;
    PutSector(r, 0, c.m0, c.size0);
    PutSector(r, 1, c.m1, c.size1);
    const RebuildButtons b = RebuildButtonStates(r);
    EXPECT_EQ(b.aToB, c.aToB) << c.name;
    EXPECT_EQ(b.bToA, c.bToA) << c.name;
    // Port numbers outside 0 and 1 are never a rebuild source, whatever the record holds.
    EXPECT_FALSE(CanRebuildFrom(r, 2)) << c.name;
    EXPECT_FALSE(CanRebuildFrom(r, -1)) << c.name;
  }
}

TEST(RebuildRules, RefusalNamesTheFirstRuleThatFails) {
  const std::uint64_t big = 1000 * kGB;
  struct Case {
    const char* name;
    int mode, degraded, m0, source;
    bool targetPresent;
    std::uint64_t targetMaxLba;
    bool targetUnread;
    std::optional<Refusal> refusal;
  };
  using Reason = Refusal::Reason;
  const std::uint64_t fits = big + 15;
  // diskSectors is the target's last LBA plus one, so fits becomes fits and a last LBA of 0
  // becomes 1. The unreadSize case shows that a size of 0 with no read failure is reported as too
  // small.
  Refusal tooSmall{Reason::TargetTooSmall, 1};
  tooSmall.diskSectors = fits;
  tooSmall.arraySectors = big;
  Refusal unreadSize{Reason::TargetTooSmall, 1};
  unreadSize.diskSectors = 1;
  unreadSize.arraySectors = big;
  // The row order tests priority: a healthy mirror is named before the absent target and the
  // non-RAID 1 sector in the same row, and a failed read is named before the size it left at 0.
  const Case cases[] = {
      {"allowed", 2, 1, 2, 0, true, fits, false, std::nullopt},
      {"healthy mirror before anything else", 2, 0, 0, 0, false, 0, false, Refusal{Reason::HealthyMirror}},
      {"source not RAID 1", 5, 1, 5, 0, true, fits, false, Refusal{Reason::SourceNotMirror, 0}},
      {"target absent", 5, 1, 2, 0, false, fits, false, Refusal{Reason::DiskAbsent, 1}},
      {"target too small", 5, 1, 2, 0, true, fits - 1, false, tooSmall},
      {"target without a size", 5, 1, 2, 0, true, 0, false, unreadSize},
      {"target unread", 5, 1, 2, 0, true, 0, true, Refusal{Reason::DiskUnreadable, 1}},
      {"port 2", 5, 1, 2, 2, true, fits, false, Refusal{Reason::NoSuchDisk, 2}},
  };
  for (const Case& c : cases) {
    DeviceRecord r;
    r.Mode = c.mode;
    r.Degraded = c.degraded;
    r.Ports[0].Present = 1;
    r.Ports[1].Present = c.targetPresent;
    r.DiskReadFailed[1] = c.targetUnread;
    r.DiskMaxLba[0] = fits;
    r.DiskMaxLba[1] = c.targetMaxLba;
    PutSector(r, 0, c.m0, big);
    EXPECT_EQ(RebuildRefusalFor(r, c.source), c.refusal) << c.name;
    // CanRebuildFrom must allow exactly the requests for which RebuildRefusalFor names no reason.
    EXPECT_EQ(CanRebuildFrom(r, c.source), !c.refusal.has_value()) << c.name;
  }
}

TEST(RebuildRules, SizeQuestionOnlyForALargerRaid1SourceInWholeGB) {
  struct Case {
    int targetMode;
    std::uint64_t source, target;
    bool ask;
  };
  // The question needs a RAID 1 target sector and a source larger by at least one whole GB. 1000.9
  // GB against 1000.1 GB truncates to 1000 on both sides, so nothing is asked.
  const Case cases[] = {
      {2, 2000 * kGB, 1000 * kGB, true},
      {2, 1000 * kGB + kGB * 9 / 10, 1000 * kGB + kGB / 10, false},  // same whole GB
      {0, 2000 * kGB, 0, false},                                     // target not RAID 1
      {2, 1000 * kGB, 2000 * kGB, false},
  };
  for (const Case& c : cases) {
    DeviceRecord r;
    PutSector(r, 1, 2, c.source);
    PutSector(r, 0, c.targetMode, c.target);
    EXPECT_EQ(SourceLargerThanTarget(r, 1), c.ask) << c.source << " " << c.target;
  }
  // On an empty record, port 5 gives no question instead of reading past the two sectors.
  EXPECT_FALSE(SourceLargerThanTarget(DeviceRecord{}, 5));
}

TEST(RebuildRules, QuestionNamesTheDirection) {
  const Texts texts;
  // Source port 0 asks the A-to-B message and port 1 the B-to-A message, both taken unchanged from
  // Texts.
  EXPECT_EQ(RebuildQuestion(0, texts), texts.AtoBMsg);
  EXPECT_EQ(RebuildQuestion(1, texts), texts.BtoAMsg);
}

}  // namespace
}  // namespace duomark

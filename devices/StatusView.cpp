/*
 * Turns the selected record into a StatusView and settles that record on the way. RunStatusUpdate
 * clamps the selection, fills the disk panels, and takes the rebuild direction buttons before
 * ResolveSelectedMode can change the mode. It then appends degrade and broken notes to the panel
 * modes. The helpers after that rely on this order: FillModeLabels copies the annotated panel
 * modes into the per-disk labels, FillBars may uncheck the MBR flag the update has just reset to
 * checked, and FillDeleteButtons adds the source and target tags last, so they reach the panels
 * but not the labels.
 */
#include "devices/StatusView.h"

#include <cstring>

#include "bridge/DiskIdentity.h"
#include "devices/RaidStatus.h"
#include "raid/Apply.h"

namespace duomark {

namespace {

// A right shift by 21 divides a sector count by 2,097,152 and drops the remainder: 976,773,168
// sectors give 465.
constexpr unsigned kSectorsPerGBShift = 21;
constexpr std::uint64_t kLargeDiskGB = 2047;
constexpr const char* kCappedSizeText = "2048 GB";

// The buffer is one byte longer than the field and starts out all zero, and the resize cuts the
// text at its first zero byte.
std::string AtaText(const std::uint8_t* raw, int length) {
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  AtaStringToText(raw, text.data(), length);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The panel of an absent port keeps its empty strings. The panel mode shows the not-configured
// text for an unconfigured sector, while the rebuild page always gets the plain mode name.
void FillDiskPanel(const DeviceRecord& record, int p, const Texts& texts, DiskPanelView& disk) {
  if (!record.Ports[p].Present) return;  // every field stays empty
  const int mode = record.Sectors[p].RaidMode();
  disk.name = AtaText(record.DiskModel[p], kModelSize);
  disk.serial = AtaText(record.DiskSerial[p], kSerialSize);
  disk.mode = mode != kModeNotConfigured ? RaidModeName(mode) : texts.szNotConfig;
  disk.size = SizeText(static_cast<long long>(record.DiskCapacityGB[p]));
  disk.rebuildPageMode = RaidModeName(mode);
}

// The disk with the later stamp stayed in the enclosure: it is the "Old" one.
void MarkOldAndNew(const DeviceRecord& record, const Texts& texts, StatusView& view) {
  // memcmp compares the stamps byte by byte, so disk 0 counts as later only when its first
  // differing byte is larger. Equal stamps make disk 0 New and disk 1 Old.
  const bool firstLater = std::memcmp(record.Sectors[0].TimeStamp(), record.Sectors[1].TimeStamp(),
                                      sector::kTimeStampSize) > 0;
  view.disks[0].timeVisible = view.disks[1].timeVisible = true;
  view.disks[0].timeText = firstLater ? texts.szOld : texts.szNew;
  view.disks[1].timeText = firstLater ? texts.szNew : texts.szOld;
}

// A valid non-JBOD sector gives the array size; otherwise the disk's own size is shown. For
// example, a 3000 GB disk whose sector has Over2TB 0 reads as 2048 GB.
std::string PerDiskBarText(const DeviceRecord& record, int p) {
  const RaidInfoSector& sec = record.Sectors[p];
  if (sec.Valid() && sec.RaidMode() != kModeJbod)
    return SizeText(static_cast<long long>(sec.ArraySize() >> kSectorsPerGBShift));
  // Without the Over 2TB option the bridge exports at most 2 TiB of a single disk.
  if (sec.Over2TB() == 0 && record.DiskCapacityGB[p] >= kLargeDiskGB) return kCappedSizeText;
  return SizeText(static_cast<long long>(record.DiskCapacityGB[p]));
}

void FillModeLabels(const DeviceRecord& record, const Texts& texts, StatusView& view) {
  // A JBOD record splits into per-disk labels when it is mismatched or degraded; any other mode
  // splits only when degraded.
  const bool perDisk = record.Mode == kModeJbod ? (record.ModeMismatch || record.Degraded)
                                                : record.Degraded != 0;
  if (perDisk) {
    view.middle.visible = false;
    for (int p = 0; p < 2; ++p) {
      view.perDisk[p].visible = record.Ports[p].Present != 0;
      // A valid sector shows the panel mode, which already carries its degrade or broken note; a
      // present disk without a valid sector reads as JBOD.
      if (view.perDisk[p].visible)
        view.perDisk[p].text = record.Sectors[p].Valid() ? view.disks[p].mode : "JBOD";
    }
    return;
  }
  view.middle.visible = true;
  view.middle.text = RaidModeName(record.Mode);
  if (record.Mode != kModeJbod && record.RebuildActive)
    view.middle.text += "(" + texts.szRebuilding + ")";
  view.perDisk[0].visible = view.perDisk[1].visible = false;
}

void FillBars(const DeviceRecord& record, StatusView& view) {
  const int mode = record.Mode;
  // One bar covers the whole array for a mirror that is not degraded, or for a RAID 0 or SPAN
  // code. Any other case gets one bar per present disk.
  const bool wholeArray = mode == kModeRaid1 ? !record.Degraded : IsBrokenModeCode(mode);
  if (wholeArray) {
    view.bars[0] = {true, SizeText(record.ArrayCapacityGB)};
    view.bars[1].visible = false;
    // A healthy mirror keeps its boot area on delete: each disk still holds the volume.
    if (mode == kModeRaid1) view.mbrChecked = false;
    return;
  }
  for (int p = 0; p < 2; ++p) {
    view.bars[p].visible = record.Ports[p].Present != 0;
    if (view.bars[p].visible) view.bars[p].text = PerDiskBarText(record, p);
  }
  // Here the clear button stays only while either sector is valid; the whole-array case keeps the
  // true set by the caller.
  view.clearVisible = record.Sectors[0].Valid() || record.Sectors[1].Valid();
}

void FillDeleteButtons(const DeviceRecord& record, const Texts& texts, StatusView& view) {
  // A delete button starts enabled for each present disk with a valid sector. SPAN disables both.
  // A degraded, broken or mismatched record keeps these states. Otherwise both are disabled,
  // unless a rebuild runs, in which case they stay as set and the panel modes get the source and
  // target tags.
  for (int p = 0; p < 2; ++p)
    view.disks[p].deleteEnabled = record.Ports[p].Present && record.Sectors[p].Valid();
  if (record.Mode == kModeSpan || record.Mode == kModeSpanWritten) {
    view.disks[0].deleteEnabled = view.disks[1].deleteEnabled = false;
    return;
  }
  if (record.Degraded || record.Broken || record.ModeMismatch) return;
  if (!record.RebuildActive) {
    view.disks[0].deleteEnabled = view.disks[1].deleteEnabled = false;
    return;
  }
  const bool firstIsSource = record.Sectors[0].IsRebuildSource();
  view.disks[0].mode += "(" + (firstIsSource ? texts.szSource : texts.szTarget) + ")";
  view.disks[1].mode += "(" + (firstIsSource ? texts.szTarget : texts.szSource) + ")";
}

}  // namespace

bool QualifiesForRebuild(const DeviceRecord& record) {
  if (record.Mode == kModeRaid1 && record.DiskCount >= 2) return true;
  return record.DiskCount == 2 &&
         (record.Sectors[0].RaidMode() == kModeRaid1 || record.Sectors[1].RaidMode() == kModeRaid1);
}

std::string SizeText(long long gigabytes) { return std::to_string(gigabytes) + " GB"; }

std::optional<StatusView> RunStatusUpdate(DeviceTable& table, int currentIndex,
                                          const StatusChoices& choices, const Texts& texts,
                                          bool writeSectors) {
  // This is set before the empty check, so an empty table still leaves the selection at 0.
  table.SelectedDevice = 0;
  if (table.DeviceCount == 0) return std::nullopt;
  // An index outside the table, such as -1 for a list with no current item, falls back to record
  // 0.
  table.SelectedDevice = (currentIndex >= 0 && currentIndex < table.DeviceCount) ? currentIndex : 0;
  const int s = table.SelectedDevice;
  DeviceRecord& record = table.Record(s);

  StatusView view;
  view.selected = s;
  view.confirmEnabled = CanApplyMode(table.DeviceCount, choices.modeChoice, choices.over2TB, record);
  view.pollEnabled = record.RebuildActive != 0;
  view.clearProgressTexts = !view.pollEnabled;
  for (int p = 0; p < 2; ++p) FillDiskPanel(record, p, texts, view.disks[p]);

  // The direction buttons see the mode as discovery left it, before it is resolved.
  if (record.BothDisksPresent) view.rebuildButtons = RebuildButtonStates(record);

  // The flag is read before ResolveSelectedMode, which clears it.
  const bool hotSwapped = table.HotSwapFlags[s] != 0;
  if (record.ModeMismatch || record.MemberMismatch || record.StampMismatch || hotSwapped) {
    view.switchToRebuildPage = true;
    const ChangedPorts changed = ResolveSelectedMode(table, s);
    if (record.Degraded) MarkOldAndNew(record, texts, view);
    if (hotSwapped) {
      view.disks[0].labelRed = changed.port0;
      view.disks[1].labelRed = changed.port1;
    }
  }

  if (record.Degraded) {
    // Sectors are written only when writeSectors is true; the returned write count is not used.
    StampSurvivingMembers(record, writeSectors);
    for (int p = 0; p < 2; ++p)
      if (record.Ports[p].Present && record.Sectors[p].RaidMode() == kModeRaid1)
        view.disks[p].mode += " (" + texts.szDegrade + ")";
    view.degradeWarning = true;
  }
  if (record.Broken) {
    for (int p = 0; p < 2; ++p)
      if (record.Ports[p].Present && IsBrokenModeCode(record.Sectors[p].RaidMode()))
        view.disks[p].mode += " (" + texts.szBroken + ")";
  }

  view.mbrChecked = true;
  view.clearVisible = true;
  FillModeLabels(record, texts, view);
  FillBars(record, view);

  table.SelectedRebuildActive = record.RebuildActive;
  if (table.SelectedRebuildActive) {
    view.switchToRebuildPage = true;
    view.polling = PollingChange::Start;
  } else {
    view.polling = PollingChange::Stop;
  }
  // The hot-swap watch runs only for a RAID 1 selection with no active rebuild.
  view.hotSwapWatch = table.SelectedRebuildActive == 0 && record.Mode == kModeRaid1;

  FillDeleteButtons(record, texts, view);
  view.rebuildPageAllowed = QualifiesForRebuild(record);
  return view;
}

}  // namespace duomark

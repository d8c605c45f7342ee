// The status update of the selected enclosure as plain data.
//
// RunStatusUpdate settles the selection (mode resolution, stamping of a degraded mirror)
// and returns everything the status display shows; the window only copies it onto its
// controls and the command-line tool prints it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "devices/DeviceRecord.h"
#include "devices/Texts.h"
#include "raid/Rebuild.h"

namespace duomark {

inline constexpr int kConfigurationPage = 0;
inline constexpr int kRebuildPage = 1;
inline constexpr const char* kStartPollingCaption = "Start Polling";
inline constexpr const char* kStopPollingCaption = "Stop Polling";

// One disk's controls: its information panel and its side of the rebuild page.
struct DiskPanelView {
  std::string name;    // Disk0NameEdit / Disk1NameEdit
  std::string serial;  // Disk0SNEdit
  std::string mode;    // Disk0ModeEdit, with its annotations
  std::string size;    // Disk0SizeEdit
  std::string rebuildPageMode;  // PortAEdit / PortBEdit
  bool timeVisible = false;     // PortATime / PortBTime
  std::string timeText;         // "Old" or "New" when shown
  bool labelRed = false;        // PortALabel / PortBLabel, standard colour otherwise
  bool deleteEnabled = false;   // ClearDisk1Btn / ClearDisk2Btn: visible exactly when enabled
  // With the delete button shown the mode and size fields leave room for it.
  bool NarrowFields() const { return deleteEnabled; }
};

// Width of the mode and size fields next to a delete button that is shown or not.
inline int DiskFieldWidth(int nameEditWidth, int deleteButtonWidth, bool narrow) {
  return narrow ? nameEditWidth - deleteButtonWidth - 5 : nameEditWidth;
}

struct LabelView {
  bool visible = false;
  std::string text;
};

enum class PollingChange {
  Start,  // PollBtnClick with no sender: opens the progress view and polls at once
  Stop,   // timer off, "Start Polling", progress view hidden, pages and Refresh enabled
};

struct StatusView {
  int selected = 0;  // SelectedDevice after the update

  bool confirmEnabled = false;  // ConfirmBtn
  bool pollEnabled = false;     // PollBtn
  bool clearProgressTexts = false;  // empty CurLBAEdit, MaxLBAEdit, PercentEdit, ProgressEdit
  // Set only when both disks are present; otherwise the direction buttons keep their state.
  std::optional<RebuildButtons> rebuildButtons;

  std::array<DiskPanelView, 2> disks;

  bool switchToRebuildPage = false;
  bool degradeWarning = false;  // Texts::DegradeMsg, caption Texts::WarningMsg, OK

  bool mbrChecked = true;  // MBRChk stays hidden; it is the delete's Include MBR flag
  bool clearVisible = true;  // ClearBtn

  LabelView middle;                  // CurModeEdit
  std::array<LabelView, 2> perDisk;  // Disk1Mode, Disk2Mode
  std::array<LabelView, 2> bars;     // Shape1 + Disk1CapEdit, Shape2 + Disk2CapEdit

  PollingChange polling = PollingChange::Stop;
  bool hotSwapWatch = false;  // Raid1Timer

  // The rebuild-page guard run silently at the end: false sends the page back to 0.
  bool rebuildPageAllowed = false;
};

// What the configuration page's choices are when the update runs.
struct StatusChoices {
  int modeChoice = 1;  // item index of the mode radio group
  bool over2TB = false;
};

// The record qualifies for the rebuild page: a mirror with both disks, or two disks of
// which at least one holds a RAID 1 sector.
bool QualifiesForRebuild(const DeviceRecord& record);

// "465 GB".
std::string SizeText(long long gigabytes);

// The whole status update for the device list's current item. Returns nullopt for an
// empty table (only SelectedDevice is set, to 0). With writeSectors false a degraded
// mirror is stamped in memory only, so the update sends no write.
std::optional<StatusView> RunStatusUpdate(DeviceTable& table, int currentIndex,
                                          const StatusChoices& choices, const Texts& texts,
                                          bool writeSectors = true);

}  // namespace duomark

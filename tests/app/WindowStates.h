// The languages and the states of the window that the tests which look at the whole
// window walk: the fit of its texts, what assistive technology reads.
#pragma once

#include <QRadioButton>
#include <QtTest>
#include <string>

#include "EmulatedWindow.h"
#include "app/texts/TextTable.h"
#include "ui_MainWindow.h"

namespace duomark::app::testing {

inline const QString kTranslations = QStringLiteral(DUOMARK_TRANSLATIONS_DIR);

struct Language {
  const char* name;
  int locale;
};
inline constexpr Language kLanguages[] = {{"ENG", 1033}, {"DEU", 1031}, {"FRN", 1036},
                                   {"CHT", 1028}, {"CHS", 2052}, {"JPN", 1041}};

// A long model name, and the longest serial a disk reports (20 characters). A model
// can have 40, more than any field has room for.
inline const std::string kModel = "CORVANE-CV3000HDX-00A1B2";
inline const std::string kSerial = "CV3A0000000000000101";
inline const std::string kLongestModel = "CORVANE-CV3000HDX-00A1B2C3D4E5F6G7H8J9K0";
inline constexpr std::uint64_t k3TB = 5860533168;

// One enclosure with two disks of the given size, the window open on it.
inline bool StartWithTwoDisks(EmulatedWindow& e, std::uint64_t sectors, const std::string& model = kModel) {
  const std::string disk = " --sectors " + std::to_string(sectors) + " --model " + model + " --serial " + kSerial;
  if (!(e.Emu("add-enclosure --name Duomark --serial DM20240001") && e.Emu("add-disk 1 1" + disk) &&
        e.Emu("add-disk 1 2" + disk) && e.Emu("set 1 --boot-delay 1500 --rebuild-rate 100000000")))
    return false;
  e.Start();
  return e.window != nullptr;
}

inline bool Create(EmulatedWindow& e, QRadioButton* mode) {
  e.prompter.answers = {true};
  QTest::mouseClick(mode, Qt::LeftButton);
  QTest::mouseClick(e.window->ui().applyButton, Qt::LeftButton);
  return e.ReturnAfterWarmBoot();
}

// Puts the window into one of the states the status display produces.
inline bool Prepare(EmulatedWindow& e, const QString& state) {
  if (state == QLatin1String("no enclosure")) {
    e.Start();
    return e.window != nullptr;
  }
  if (state == QLatin1String("over 2TB")) {
    // Two unconfigured 3 TB disks, and the option the user agreed to.
    if (!StartWithTwoDisks(e, k3TB)) return false;
    e.prompter.answers = {true};
    QTest::mousePress(e.window->ui().over2TBCheck, Qt::LeftButton);
    return e.window->ui().over2TBCheck->isChecked();
  }
  if (!StartWithTwoDisks(e, k500GB)) return false;
  auto& u = e.window->ui();
  if (state == QLatin1String("broken")) {
    // A RAID 0 whose disk 2 was swapped for a blank one.
    const std::string fresh = " --sectors " + std::to_string(k500GB) + " --model " + kModel + " --serial " + kSerial;
    if (!Create(e, u.raid0Choice) || !e.Emu("pull 1 2") || !e.Emu("add-disk 1 2" + fresh)) return false;
    QTest::mouseClick(u.refreshButton, Qt::LeftButton);
    return u.disk1ModeEdit->text().contains(ToQString(e.window->texts().szBroken));
  }
  if (!Create(e, u.raid1Choice)) return false;
  if (state == QLatin1String("mirror")) return true;
  // Disk 2 is pulled; the watch notices.
  if (!e.Emu("pull 1 2")) return false;
  e.window->onHotSwapTick();
  if (state == QLatin1String("degraded, one disk")) return u.disk1StatusLabel->isVisible();
  if (state == QLatin1String("disk 1 deleted")) {
    // Until the enclosure is back from its restart, disk 1 shows what it holds now, and
    // the status area that it restarts.
    e.prompter.answers = {true};
    QTest::mouseClick(u.disk1DeleteButton, Qt::LeftButton);
    return u.rebuildDisk1ModeEdit->text() == ToQString(e.window->texts().szNotConfig) &&
           u.arrayModeLabel->text() == ToQString(e.window->texts().szRestarting);
  }
  // It comes back as a stranger to disk 1.
  if (!e.Emu("insert 1 2")) return false;
  QTest::mouseClick(u.refreshButton, Qt::LeftButton);
  if (state == QLatin1String("degraded pair")) return u.disk2StatusLabel->isVisible();
  // Disk 1 is copied onto disk 2; the enclosure is half way.
  e.prompter.answers = {true, true};
  e.window->requestRebuild(0);
  if (!e.ReturnAfterWarmBoot()) return false;
  e.Advance(4500);
  e.window->onRebuildPollTick();
  return state == QLatin1String("rebuilding") && u.progressBar->isVisible() && !u.percentEdit->text().isEmpty();
}

inline const QStringList kStates = {"no enclosure", "mirror",     "degraded, one disk", "disk 1 deleted",
                             "degraded pair", "broken",    "rebuilding",         "over 2TB"};

// The rows of a test run in every language and state: columns "locale" and "state".
inline void AddEveryLanguageAndState() {
  QTest::addColumn<int>("locale");
  QTest::addColumn<QString>("state");
  for (const Language& language : kLanguages) {
    for (const QString& state : kStates) {
      QTest::addRow("%s, %s", language.name, qPrintable(state)) << language.locale << state;
    }
  }
}

// The window in the language `locale` with its shipped texts, put into `state`.
inline bool PrepareInLanguage(EmulatedWindow& e, int locale, const QString& state) {
  e.locale = locale;
  e.textFolder = kTranslations;
  return Prepare(e, state);
}

}  // namespace duomark::app::testing

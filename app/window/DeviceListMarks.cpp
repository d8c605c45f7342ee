/*
 * Turns a device record into an entry state, and that state into a word from the text table and a
 * standard style icon, which MarkEntry puts on one combo-box entry as its icon, tooltip and
 * accessible description.
 */
#include "app/window/DeviceListMarks.h"

#include <QComboBox>
#include <QIcon>
#include <QStyle>

#include "app/texts/TextTable.h"
#include "app/window/MirrorWatch.h"
#include "model/EnclosureState.h"
#include "model/Texts.h"

namespace duomark::app {

QString EntryStateWord(EntryState state, const Texts& texts) {
  switch (state) {
    case EntryState::Plain:
      return QString();
    case EntryState::Degraded:
      return ToQString(texts.szDegrade);
    case EntryState::Broken:
      return ToQString(texts.szBroken);
    case EntryState::Rebuilding:
      return ToQString(texts.szRebuilding);
    case EntryState::Restarting:
      return ToQString(texts.szRestarting);
  }
  // Reached only for a value outside the enumerators; it yields no word.
  return QString();
}

EntryState EntryStateOf(const DeviceRecord& record) {
  switch (HealthOf(record)) {
    case Health::Broken:
      return EntryState::Broken;
    case Health::Rebuilding:
      return EntryState::Rebuilding;
    default:
      // Any other health is marked Degraded when SeenDegraded holds for the record, else Plain.
      return SeenDegraded(record) ? EntryState::Degraded : EntryState::Plain;
  }
}

void MarkEntry(QComboBox& list, int index, EntryState state, const Texts& texts) {
  // SP_CustomBase stands for no icon: only Plain keeps it, and it becomes an empty QIcon below.
  QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
  switch (state) {
    case EntryState::Plain:
      break;
    case EntryState::Degraded:
      icon = QStyle::SP_MessageBoxWarning;
      break;
    case EntryState::Broken:
      icon = QStyle::SP_MessageBoxCritical;
      break;
    case EntryState::Rebuilding:
      icon = QStyle::SP_ArrowRight;
      break;
    case EntryState::Restarting:
      icon = QStyle::SP_BrowserReload;
      break;
  }
  const QString word = EntryStateWord(state, texts);
  list.setItemIcon(index, icon == QStyle::SP_CustomBase ? QIcon() : list.style()->standardIcon(icon));
  // An empty word stores an invalid QVariant, which clears any tooltip an earlier mark left on
  // this entry.
  list.setItemData(index, word.isEmpty() ? QVariant() : QVariant(word), Qt::ToolTipRole);
  list.setItemData(index, word.isEmpty() ? QVariant() : QVariant(word), Qt::AccessibleDescriptionRole);
}

}  // namespace duomark::app

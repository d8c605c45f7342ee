// Every text of the window fits its control, in each language and in each state the
// status display shows, measured with the fonts the project installs: a longer
// translation or a new state that clips a text fails here.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "EmulatedWindow.h"
#include "WindowStates.h"
#include "app/texts/TextTable.h"
#include "session/Session.h"
#include "ui_MainWindow.h"

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

// Text of a button as drawn: the mnemonic marker is no character.
QString Drawn(QString text) { return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

int TextWidth(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// The parts of the window's text controls that the user sees, and the texts that do
// not fit them. A control counts when it would be seen with its page open.
class FitCheck {
 public:
  explicit FitCheck(QWidget* window) : window_(window) {}

  QStringList Misfits() {
    for (QWidget* w : window_->findChildren<QWidget*>()) {
      if (!Shown(w)) continue;
      if (auto* label = qobject_cast<QLabel*>(w)) CheckLabel(label);
      if (auto* button = qobject_cast<QPushButton*>(w)) CheckButton(button, QStyle::SE_PushButtonContents);
      if (auto* box = qobject_cast<QCheckBox*>(w)) CheckButton(box, QStyle::SE_CheckBoxContents);
      if (auto* item = qobject_cast<QRadioButton*>(w)) CheckButton(item, QStyle::SE_RadioButtonContents);
      if (auto* edit = qobject_cast<QLineEdit*>(w)) CheckEdit(edit);
      if (auto* list = qobject_cast<QComboBox*>(w)) CheckComboBox(list);
      if (auto* group = qobject_cast<QGroupBox*>(w)) CheckGroupTitle(group);
      if (auto* tabs = qobject_cast<QTabBar*>(w)) CheckTabs(tabs);
    }
    return misfits_;
  }

 private:
  bool Shown(QWidget* w) const {
    // A page of the tab widget is hidden unless current; its controls count all the same.
    for (QWidget* at = w; at != window_; at = at->parentWidget()) {
      if (at->isHidden() && !qobject_cast<QTabWidget*>(at->parentWidget() ? at->parentWidget()->parentWidget() : nullptr))
        return false;
    }
    return true;
  }

  // An empty label without a background or a frame hides nothing under it.
  static bool PaintsNothing(QWidget* w) {
    const auto* label = qobject_cast<QLabel*>(w);
    return label != nullptr && label->text().isEmpty() && label->pixmap().isNull() && !label->autoFillBackground() &&
           label->frameShape() == QFrame::NoFrame;
  }

  void Report(QWidget* w, const QString& text, const QString& what) {
    misfits_ << QStringLiteral("%1 \"%2\": %3").arg(w->objectName(), text, what);
  }

  // The text's box must lie in the room the control gives it, inside every parent,
  // and under no control stacked above it.
  void CheckRoom(QWidget* w, const QString& text, QSize needed, const QRect& room, Qt::Alignment alignment) {
    if (needed.width() > room.width()) {
      Report(w, text, QStringLiteral("needs %1 px, has %2").arg(needed.width()).arg(room.width()));
      return;
    }
    if (needed.height() > room.height()) {
      Report(w, text, QStringLiteral("needs %1 px high, has %2").arg(needed.height()).arg(room.height()));
      return;
    }
    const QRect drawn = QStyle::alignedRect(w->layoutDirection(), alignment, needed, room);
    for (QWidget* at = w; at != window_; at = at->parentWidget()) {
      const QRect mapped(w->mapTo(at->parentWidget(), drawn.topLeft()), drawn.size());
      if (!at->parentWidget()->rect().contains(mapped)) {
        Report(w, text, QStringLiteral("runs out of %1").arg(at->parentWidget()->objectName()));
        return;
      }
      const QObjectList& siblings = at->parentWidget()->children();
      for (qsizetype i = siblings.indexOf(at) + 1; i < siblings.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(siblings[i]);
        // Pages of a tab widget lie on one another; only the open one is seen.
        if (above == nullptr || !Shown(above) || above->isWindow() || PaintsNothing(above) ||
            qobject_cast<QStackedWidget*>(at->parentWidget()))
          continue;
        // One that covers the whole control stands in for it (the rebuild indicators).
        if (above->geometry().intersects(mapped) && !above->geometry().contains(at->geometry())) {
          Report(w, text, QStringLiteral("is covered by %1").arg(above->objectName()));
          return;
        }
      }
    }
  }

  void CheckLabel(QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::RichText) return;
    const QFontMetrics metrics(label->font());
    const int margin = label->margin();
    QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const int lines = int(text.count(u'\n')) + 1;
    CheckRoom(label, text, QSize(TextWidth(metrics, text), lines * metrics.height()), room, label->alignment());
  }

  void CheckButton(QAbstractButton* button, QStyle::SubElement contents) {
    const QString text = Drawn(button->text());
    if (text.isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const QFontMetrics metrics(button->font());
    const int lines = int(text.count(u'\n')) + 1;
    const QSize needed(TextWidth(metrics, text), lines * metrics.height());
    if (lines > 1) Report(button, text, QStringLiteral("takes %1 lines").arg(lines));
    CheckRoom(button, text, needed, room, Qt::AlignCenter);
  }

  void CheckEdit(QLineEdit* edit) {
    const QString text = edit->displayText();
    if (text.isEmpty()) return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    // The edit keeps two pixels on each side, and a pixel for the cursor after the text.
    constexpr int kHorizontalMargin = 2;
    room.adjust(kHorizontalMargin, 0, -kHorizontalMargin - 1, 0);
    const QFontMetrics metrics(edit->font());
    // A disk's model may be longer than its field: the field then shows the start of
    // it, and the whole as its tooltip.
    const bool cutWithTooltip = edit->isReadOnly() && edit->cursorPosition() == 0 && edit->toolTip() == text;
    if (cutWithTooltip && metrics.horizontalAdvance(text) > room.width()) return;
    CheckRoom(edit, text, QSize(metrics.horizontalAdvance(text), metrics.height()), room,
              QStyle::visualAlignment(edit->layoutDirection(), edit->alignment()));
  }

  void CheckComboBox(QComboBox* list) {
    const QString text = list->currentText();
    if (text.isEmpty()) return;
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    option.currentText = text;
    const QRect room = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    const QFontMetrics metrics(list->font());
    CheckRoom(list, text, QSize(metrics.horizontalAdvance(text), metrics.height()), room, Qt::AlignLeft | Qt::AlignVCenter);
  }

  void CheckGroupTitle(QGroupBox* group) {
    const QString title = Drawn(group->title());
    if (title.isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = group->alignment();
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    const QFontMetrics metrics(group->font());
    const QSize needed(metrics.horizontalAdvance(title), metrics.height());
    // The title's room ends where the frame does.
    const QRect room(label.topLeft(), QPoint(group->rect().right(), label.bottom()));
    CheckRoom(group, title, needed, room, Qt::AlignLeft | Qt::AlignVCenter);
  }

  void CheckTabs(QTabBar* tabs) {
    const QFontMetrics metrics(tabs->font());
    const int frame = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
    for (int i = 0; i < tabs->count(); ++i) {
      const QString text = Drawn(tabs->tabText(i));
      const QRect tab = tabs->tabRect(i);
      const int needed = metrics.horizontalAdvance(text) + frame;
      if (needed > tab.width() || tab.right() > tabs->rect().right())
        Report(tabs, text, QStringLiteral("tab needs %1 px, has %2").arg(needed).arg(tab.width()));
    }
  }

  QWidget* window_;
  QStringList misfits_;
};

}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void everyTextFits_data();
  void everyTextFits();
  void aLongerTranslationIsCaught();
  void aModelLongerThanItsFieldShowsItsStart();
  void theWaitingLineFits();
};

void WindowFitTest::initTestCase() {
  // Measured with other fonts, or with boxes for the Chinese and Japanese characters,
  // the widths would say nothing.
  for (QFontDatabase::WritingSystem system :
       {QFontDatabase::Latin, QFontDatabase::Japanese, QFontDatabase::SimplifiedChinese,
        QFontDatabase::TraditionalChinese}) {
    QVERIFY2(!QFontDatabase::families(system).isEmpty(),
             "a font is missing: scripts/deps.sh installs the fonts the window is measured with");
  }
}

void WindowFitTest::everyTextFits_data() { AddEveryLanguageAndState(); }

void WindowFitTest::everyTextFits() {
  QFETCH(int, locale);
  QFETCH(QString, state);
  EmulatedWindow e;
  QVERIFY(PrepareInLanguage(e, locale, state));
  const QStringList misfits = FitCheck(e.window.get()).Misfits();
  QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("\n  "))));
}

void WindowFitTest::aLongerTranslationIsCaught() {
  // A German delete word much longer than the shipped one.
  QTemporaryDir folder;
  QFile::copy(kTranslations + QStringLiteral("/Language.ini"), folder.filePath(QStringLiteral("Language.ini")));
  QFile gui(folder.filePath(QStringLiteral("GUI.ini")));
  QVERIFY(gui.open(QIODevice::WriteOnly));
  gui.write("[DEU]\r\nszDelete=Konfigurationsinformationen entfernen\r\n");
  gui.close();
  EmulatedWindow e;
  e.locale = 1031;
  e.textFolder = folder.path();
  QVERIFY(Prepare(e, QStringLiteral("mirror")));
  const QStringList misfits = FitCheck(e.window.get()).Misfits();
  QVERIFY2(misfits.size() == 1 && misfits[0].startsWith(QStringLiteral("deleteArrayButton ")),
           qPrintable(misfits.join(u'\n')));
}

void WindowFitTest::aModelLongerThanItsFieldShowsItsStart() {
  EmulatedWindow e;
  QVERIFY(StartWithTwoDisks(e, k500GB, kLongestModel));
  auto& u = e.window->ui();
  const QString model = QString::fromStdString(kLongestModel);
  QCOMPARE(u.disk1ModelEdit->text(), model);
  QCOMPARE(u.disk1ModelEdit->toolTip(), model);
  QCOMPARE(u.disk1ModelEdit->cursorPosition(), 0);
  // The serial fits, and has no tooltip.
  QCOMPARE(u.disk1SerialEdit->toolTip(), QString());
  QVERIFY2(FitCheck(e.window.get()).Misfits().isEmpty(), qPrintable(FitCheck(e.window.get()).Misfits().join(u'\n')));
  // When the enclosure goes, the tooltip goes with the text.
  QVERIFY(e.Emu("unplug 1"));
  QTest::mouseClick(u.refreshButton, Qt::LeftButton);
  QCOMPARE(u.disk1ModelEdit->text(), QString());
  QCOMPARE(u.disk1ModelEdit->toolTip(), QString());
}

QTEST_MAIN(WindowFitTest)
// The line under the working area while the worker runs, with the largest counts an
// operation has.
void WindowFitTest::theWaitingLineFits() {
  using Doing = Activity::Doing;
  const Activity activities[] = {{Doing::Nothing, 0, 0, 0},          {Doing::Querying, 0, 0, 0},
                                 {Doing::Reading, 2, 135, 135},      {Doing::Writing, 2, 135, 135},
                                 {Doing::Restarting, 0, 135, 135},   {Doing::WaitingForLock, 0, 0, 0}};
  for (const Language& language : kLanguages) {
    EmulatedWindow e;
    e.locale = language.locale;
    e.textFolder = kTranslations;
    QVERIFY(Prepare(e, QStringLiteral("mirror")));
    QLabel* line = e.window->ui().activityLabel;
    line->show();
    QStringList texts;
    for (const Activity& activity : activities) texts << ToQString(DescribeActivity(activity, e.window->texts()));
    texts << ToQString(e.window->texts().CloseWhenDone);
    for (const QString& text : texts) {
      line->setText(text);
      const QStringList misfits = FitCheck(e.window.get()).Misfits();
      QVERIFY2(misfits.isEmpty(), qPrintable(QString::fromLatin1(language.name) + u' ' + misfits.join(u'\n')));
    }
  }
}

#include "WindowFitTest.moc"

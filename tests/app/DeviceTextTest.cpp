// The window's rule for device text against Qt's own character data: every character
// that Qt takes for a control, a format character or a line or paragraph break is
// shown as an escape, and every other assigned character as it is.
#include <QChar>
#include <QString>
#include <QtTest>

#include "app/window/FieldText.h"

using namespace duomark::app;

namespace {

bool ShownAsEscape(char32_t code) {
  switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

}  // namespace

class DeviceTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyCharacterQtWouldNotDrawPlainlyIsEscaped();
};

void DeviceTextTest::everyCharacterQtWouldNotDrawPlainlyIsEscaped() {
  QStringList wrong;
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    if (QChar::category(code) == QChar::Other_NotAssigned) continue;
    // Not QString::fromUcs4, which takes a leading U+FEFF for a byte order mark and drops it.
    const QString character = QStringView(QChar::fromUcs4(code)).toString();
    const QString shown = DeviceText(character.toStdString());
    const bool escaped = shown != character;
    if (escaped != ShownAsEscape(code)) wrong << QStringLiteral("U+%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'));
    if (escaped && !shown.startsWith(QLatin1Char(0x5c))) wrong << shown;
  }
  QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join(QLatin1Char(' '))));
}

QTEST_MAIN(DeviceTextTest)
#include "DeviceTextTest.moc"

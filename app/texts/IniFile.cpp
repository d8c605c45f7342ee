#include "app/texts/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace duomark::app {

namespace {

// Translation files are a few kilobytes; anything far larger is not one of ours
// and is read as absent rather than held in memory.
constexpr qint64 kLargestProfileFile = 1 << 20;

bool StartsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix) {
  if (bytes.size() < static_cast<qsizetype>(prefix.size())) return false;
  qsizetype i = 0;
  for (unsigned char b : prefix) {
    if (static_cast<unsigned char>(bytes[i++]) != b) return false;
  }
  return true;
}

QString DecodeAll(QStringDecoder::Encoding encoding, QByteArrayView bytes) {
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
  return decoder.decode(bytes);
}

// Cuts to the limit without leaving half of a surrogate pair at the end.
QString CutToLimit(QStringView value) {
  if (value.size() <= kProfileValueLimit) return value.toString();
  qsizetype n = kProfileValueLimit;
  if (value[n - 1].isHighSurrogate()) --n;
  return value.left(n).toString();
}

// A value written between matching quotes loses them, as the platform reader does.
QStringView Unquoted(QStringView value) {
  if (value.size() >= 2) {
    QChar first = value.front();
    if ((first == u'"' || first == u'\'') && value.back() == first) return value.mid(1, value.size() - 2);
  }
  return value;
}

}  // namespace

QString DecodeProfileText(const QByteArray& bytes, const char* legacyCodePage) {
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF}))
    return DecodeAll(QStringDecoder::Utf8, QByteArrayView(bytes).sliced(3));
  if (StartsWith(bytes, {0xFF, 0xFE}))
    return DecodeAll(QStringDecoder::Utf16LE, QByteArrayView(bytes).sliced(2));
  if (StartsWith(bytes, {0xFE, 0xFF}))
    return DecodeAll(QStringDecoder::Utf16BE, QByteArrayView(bytes).sliced(2));

  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;

  QStringDecoder legacy(legacyCodePage, QStringDecoder::Flag::Stateless);
  if (legacy.isValid()) return legacy.decode(bytes);
  // Without the code page the bytes can still be shown one per character.
  return QString::fromLatin1(bytes);
}

ProfileDocument ProfileDocument::Parse(QStringView text) {
  ProfileDocument doc;
  Section* current = nullptr;
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = start;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    QStringView line = text.sliced(start, end - start).trimmed();
    // "\r\n" counts as one line break.
    start = end + ((end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);

    if (line.isEmpty()) continue;
    if (line.front() == u'[') {
      qsizetype close = line.lastIndexOf(u']');
      if (close < 0) continue;  // not a section header; the line is skipped
      doc.sections_.push_back(Section{line.sliced(1, close - 1).trimmed().toString(), {}});
      current = &doc.sections_.back();
      continue;
    }
    qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || current == nullptr) continue;  // a key needs a section and an equals sign
    current->entries.push_back(
        Entry{line.first(eq).trimmed().toString(), Unquoted(line.sliced(eq + 1).trimmed()).toString()});
  }
  return doc;
}

QString ProfileDocument::Value(QStringView section, QStringView key, const QString& fallback) const {
  for (const Section& s : sections_) {
    if (QStringView(s.name).compare(section, Qt::CaseInsensitive) != 0) continue;
    for (const Entry& e : s.entries) {
      if (QStringView(e.key).compare(key, Qt::CaseInsensitive) == 0) return CutToLimit(e.value);
    }
    return fallback;
  }
  return fallback;
}

ProfileDocument ReadProfileFile(const QString& path, const char* legacyCodePage) {
  QFileInfo info(path);
  if (!info.isFile() || info.size() > kLargestProfileFile) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = file.read(kLargestProfileFile + 1);
  if (bytes.size() > kLargestProfileFile) return {};
  return ProfileDocument::Parse(DecodeProfileText(bytes, legacyCodePage));
}

}  // namespace duomark::app

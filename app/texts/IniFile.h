// A small reader for the translation files, kept free of widgets so that it can
// be tested and fuzzed on its own.
//
// The bytes are decoded to text first and parsed afterwards: the second byte of a
// double-byte legacy character can be '\\', '[' or '=', so parsing undecoded bytes
// would cut such values apart.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace duomark::app {

// Longest value a text can hold; longer values are cut to this many UTF-16 units.
inline constexpr qsizetype kProfileValueLimit = 255;

// Decodes a whole file: UTF-8 with or without byte order mark, UTF-16 with a byte
// order mark, and otherwise the legacy code page `legacyCodePage` (an ICU/Qt codec
// name such as "CP932"). Never fails: undecodable bytes become U+FFFD.
QString DecodeProfileText(const QByteArray& bytes, const char* legacyCodePage);

// The parsed contents of one INI file. Section and key names match without regard
// to case; the first section and the first key of a given name win.
class ProfileDocument {
 public:
  static ProfileDocument Parse(QStringView text);

  // The value of `key` in `section`, cut to kProfileValueLimit units; `fallback`
  // when the section or the key is missing. A key with an empty value gives "".
  QString Value(QStringView section, QStringView key, const QString& fallback) const;

  qsizetype SectionCount() const { return static_cast<qsizetype>(sections_.size()); }

 private:
  struct Entry {
    QString key;
    QString value;
  };
  struct Section {
    QString name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;
};

// Reads and parses `path`. A missing, unreadable or oversized file gives an empty
// document, so every lookup falls back to its default.
ProfileDocument ReadProfileFile(const QString& path, const char* legacyCodePage);

}  // namespace duomark::app

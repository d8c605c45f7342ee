// The translation files' reader, with the rules of the Windows profile reader
// (GetPrivateProfileStringW) applied to a whole file, and no Qt.
//
// The bytes are decoded first and parsed afterwards: the second byte of a
// double-byte legacy character can be '\\', '[' or '=', so parsing undecoded
// bytes would cut such values apart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace duomark::platform {

// Longest value a text can hold; longer values are cut to this many UTF-16 units.
inline constexpr std::size_t kProfileValueLimit = 255;

// Decodes a whole file: UTF-8 with or without byte order mark, UTF-16 with a byte
// order mark, and otherwise the Windows code page `legacyCodePage`. Never fails:
// undecodable bytes become U+FFFD.
std::u16string DecodeProfileText(std::string_view bytes, unsigned legacyCodePage);

// The parsed contents of one INI file. Section and key names match without regard
// to case; the first section and the first key of a given name win.
class ProfileDocument {
 public:
  static ProfileDocument Parse(std::u16string_view text);

  // The value of `key` in `section`, cut to kProfileValueLimit units; `fallback`
  // when the section or the key is missing. A key with an empty value gives "".
  std::u16string Value(std::u16string_view section, std::u16string_view key,
                       std::u16string_view fallback) const;

  std::size_t SectionCount() const { return sections_.size(); }

 private:
  struct Entry {
    std::u16string key;
    std::u16string value;
  };
  struct Section {
    std::u16string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;
};

// Reads and parses the file at `path` (UTF-8). A missing, unreadable or oversized file
// gives an empty document, so every lookup falls back to its default.
ProfileDocument ReadProfileFile(const std::string& path, unsigned legacyCodePage);

// Text conversions; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace duomark::platform

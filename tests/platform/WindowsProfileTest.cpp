// The translation-file reader against the system's own profile reader
// (GetPrivateProfileStringW), on the same files, read the way the program reads
// its texts: a 256-unit buffer and a default for whatever is missing.
//
// Files are compared where the two readers are meant to agree. Where they are
// meant to differ the reader is the stricter one, tested on its own elsewhere:
// UTF-8 without a byte order mark (the system reads it in its code page) and a
// character cut in half at the 255-unit limit (the reader drops it whole). Keys
// above the first section are not looked up: the system files them under a
// section with an empty name, which the program never asks for.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ProfileReader.h"
#include "tests/support/TempFolder.h"

namespace duomark::platform {
namespace {

constexpr const wchar_t* kDefault = L"<default>";

std::u16string SystemValue(const std::string& path, const std::u16string& section,
                           const std::u16string& key) {
  wchar_t buffer[kProfileValueLimit + 1] = {};
  const std::wstring widePath(path.begin(), path.end());
  GetPrivateProfileStringW(reinterpret_cast<const wchar_t*>(section.c_str()),
                           reinterpret_cast<const wchar_t*>(key.c_str()), kDefault, buffer,
                           static_cast<DWORD>(std::size(buffer)), widePath.c_str());
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

std::string Utf16LE(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// The lines both readers are given, with every key looked up below.
const std::u16string kRules =
    u"Orphan=before any section\r\n"
    u"[ENG]\r\n"
    u"  Spaced   =   padded value  \r\n"
    u"Empty=\r\n"
    u"Quoted=\" kept blanks \"\r\n"
    u"Single=' single quotes '\r\n"
    u"Unmatched=\"open only\r\n"
    u"Apostrophe=D'un disque\r\n"
    u"Commas=a, b, c\r\n"
    u"Escapes=C:\\new\\tab %1 ;not a comment\r\n"
    u"Twice=first\r\n"
    u"Twice=second\r\n"
    u"NoEquals\r\n"
    u"Equals=a=b\r\n"
    u"Long=" + std::u16string(300, u'L') + u"\r\n"
    u"[  deu  ]\r\n"
    u"szDelete=Löschen\r\n"
    u"szRefresh=Aktualisieren\r\n"
    u"[ENG]\r\n"
    u"Later=from a second ENG section\r\n";

const std::vector<std::pair<std::u16string, std::u16string>> kLookups = {
    {u"ENG", u"Spaced"},     {u"ENG", u"Empty"},      {u"ENG", u"Quoted"},
    {u"ENG", u"Single"},     {u"ENG", u"Unmatched"},  {u"ENG", u"Apostrophe"},
    {u"ENG", u"Commas"},     {u"ENG", u"Escapes"},    {u"ENG", u"Twice"},
    {u"ENG", u"NoEquals"},   {u"ENG", u"Equals"},     {u"ENG", u"Long"},
    {u"eng", u"SPACED"},     {u"DEU", u"szDelete"},   {u"Deu", u"SZREFRESH"},
    {u"ENG", u"Later"},      {u"ENG", u"Orphan"},     {u"ENG", u"Absent"},
    {u"FRN", u"szDelete"},
};

TEST(ProfileReaderAgainstSystem, SameValuesFromTheSameFiles) {
  testing::TempFolder folder;
  // The system reads a file without a byte order mark in its own code page; the
  // reader is told that code page for the comparison.
  const unsigned systemCodePage = GetACP();
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"utf16.ini", Utf16LE(kRules)},
      {"utf8-bom.ini", "\xEF\xBB\xBF" + ToUtf8(kRules)},
      {"ascii-lf.ini", "[ENG]\nSpaced = padded value \nEmpty=\nTwice=first\nTwice=second\n"},
      {"code-page.ini", "[DEU]\r\nszDelete=L\xF6schen\r\n[ENG]\r\nQuoted=\"\xE9t\xE9\"\r\n"},
      {"empty.ini", ""},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = folder.File(file.name);
    std::ofstream(path, std::ios::binary) << file.bytes;
    const ProfileDocument doc = ReadProfileFile(path, systemCodePage);
    for (const auto& [section, key] : kLookups) {
      SCOPED_TRACE(ToUtf8(u"[" + section + u"] " + key));
      EXPECT_EQ(ToUtf8(doc.Value(section, key, u"<default>")), ToUtf8(SystemValue(path, section, key)));
    }
  }
}

TEST(ProfileReaderAgainstSystem, MissingFileGivesTheDefaultToBoth) {
  testing::TempFolder folder;
  const std::string path = folder.File("Language.ini");
  EXPECT_EQ(ToUtf8(SystemValue(path, u"ENG", u"HotSwapMsg")), "<default>");
  EXPECT_EQ(ToUtf8(ReadProfileFile(path, 1252).Value(u"ENG", u"HotSwapMsg", u"<default>")), "<default>");
}

}  // namespace
}  // namespace duomark::platform

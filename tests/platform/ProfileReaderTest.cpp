// The translation-file reader: decoding first, then the profile-reader rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ProfileReader.h"
#include "tests/support/TempFolder.h"

namespace duomark::platform {
namespace {

// Every decoded value is compared as UTF-8.
std::string Utf8Of(std::u16string_view text) { return ToUtf8(text); }

// Writes the matching byte order mark, then each UTF-16 unit as two bytes in that order; u"K"
// little-endian gives FF FE 4B 00.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8);
    const char low = static_cast<char>(c & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

TEST(ProfileText, DecodesEveryEncoding) {
  // Mixes ASCII, a Latin letter and CJK characters, so each encoding must carry multi-byte
  // characters through.
  const std::u16string text = u"[DEU]\nszDelete=Löschen 刪除";
  const std::string utf8 = ToUtf8(text);
  // Each case holds raw bytes, the language's code page and the UTF-8 expected once decoded.
  const struct {
    const char* name;
    std::string bytes;
    unsigned codePage;
    std::string expected;
  } cases[] = {
      {"utf-8 without bom", utf8, 1252, utf8},
      {"utf-8 with bom", "\xEF\xBB\xBF" + utf8, 1252, utf8},
      {"utf-16 le with bom", Utf16(text, false), 1252, utf8},
      {"utf-16 be with bom", Utf16(text, true), 1252, utf8},
      {"half a utf-16 unit at the end", Utf16(u"K", false) + "=", 1252, "K\xEF\xBF\xBD"},
      // Not valid UTF-8, so read in the language's code page: 0xF6 is ö in 1252.
      {"cp1252", "[DEU]\nszDelete=L\xF6schen", 1252, "[DEU]\nszDelete=Löschen"},
      // Forms a lenient UTF-8 reader would take: an overlong '/', a surrogate,
      // a cut-off sequence, a value past U+10FFFF.
      {"overlong form", "\xC0\xAF", 1252, "À¯"},
      {"encoded surrogate", "\xED\xA0\x80", 1252, "í\xC2\xA0€"},
      {"cut-off sequence", "a\xE3\x82", 1252, "aã‚"},
      {"beyond unicode", "\xF4\xA0\x80\x80", 1252, "ô\xC2\xA0€€"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // DecodeProfileText gives UTF-16, which is turned back into UTF-8 only for the comparison.
    EXPECT_EQ(Utf8Of(DecodeProfileText(c.bytes, c.codePage)), c.expected);
  }
}

// Each of these characters has 0x5C ('\') as its second byte, which a reader of
// undecoded bytes would take for part of the syntax.
TEST(ProfileText, LegacyBytesAreDecodedBeforeParsing) {
  // Each value sits on its own line before an Other line, so a trail byte taken for syntax would
  // spoil Key or Other.
  const struct {
    const char* value;
    unsigned codePage;
    const char* expected;
  } cases[] = {
      {"\x83\x5C\x83\x74\x83\x67", 932, "ソフト"},
      {"\xB3\x5C\xA5\x69", 950, "許可"},
      {"\xC9\xBE\xB3\xFD", 936, "删除"},
      {"\x95\x5C\x5D\x3D", 932, "表]="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string file = std::string("[LANG]\r\nKey=") + c.value + "\r\nOther=x\r\n";
    // The bytes are decoded with the case's code page first and only then parsed.
    const ProfileDocument doc = ProfileDocument::Parse(DecodeProfileText(file, c.codePage));
    EXPECT_EQ(Utf8Of(doc.Value(u"LANG", u"Key", u"default")), c.expected);
    EXPECT_EQ(Utf8Of(doc.Value(u"LANG", u"Other", u"default")), "x");
  }
}

// What Windows' own decoder gives where the common tables stop: the corners of
// each user-defined area in the Private Use Area, holes of 936 mapped there too,
// the single bytes with a meaning of Windows' own, and the bytes 1252 leaves
// undefined.
TEST(ProfileText, LegacyCodePagesDecodeAsWindowsDoes) {
  // Expected values are given as UTF-16 units, since most are control or Private Use Area
  // characters with no printable form.
  const struct {
    const char* value;
    unsigned codePage;
    std::u16string expected;
  } cases[] = {
      {"\x81\x8D\x8F\x90\x9D", 1252, u"\u0081\u008D\u008F\u0090\u009D"},
      {"\x80\xA0\xFD\xFE\xFF", 932, u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
      {"\xAA\xA1\xAF\xFE", 936, u"\uE000\uE233"},
      {"\xF8\xA1\xFE\xFE", 936, u"\uE234\uE4C5"},
      {"\xA1\x40\xA1\x7E\xA1\x80\xA7\xA0", 936, u"\uE4C6\uE504\uE505\uE765"},
      {"\xFF", 936, u"\uF8F5"},
      {"\xA2\xAB\xA9\xF0\xD7\xFA\xFE\xA0", 936, u"\uE766\uE801\uE810\uE864"},
      {"\xFA\x40\xFE\xFE", 950, u"\uE000\uE310"},
      {"\x8E\x40\xA0\xFE", 950, u"\uE311\uEEB7"},
      {"\x81\x40\x81\x7E\x81\xA1\x8D\xFE", 950, u"\uEEB8\uEEF6\uEEF7\uF6B0"},
      {"\xC6\xA1\xC6\xFE\xC7\x40\xC8\xFE", 950, u"\uF6B1\uF70E\uF70F\uF848"},
      {"\xFF", 950, u"\uF8F8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " in " + std::to_string(c.codePage));
    // The value goes into a key line, so the parser also has to keep it whole.
    const std::string file = std::string("[LANG]\r\nKey=") + c.value + "\r\n";
    const ProfileDocument doc = ProfileDocument::Parse(DecodeProfileText(file, c.codePage));
    EXPECT_EQ(Utf8Of(doc.Value(u"LANG", u"Key", u"default")), Utf8Of(c.expected));
  }
}

// One sample holds every rule: blanks, quotes, duplicate keys and sections, headers with stray
// text or no bracket, and all three line endings.
TEST(ProfileDocument, FollowsTheProfileReaderRules) {
  const std::u16string sample =
      u"Orphan=before any section\n"
      u"[ENG]\n"
      u"  Spaced   =   padded value  \n"
      u"\u3000Wide\u3000=\u3000ideographic blanks\u3000\n"
      u"Empty=\n"
      u"Quoted=\" kept blanks \"\n"
      u"Single=' single quotes '\n"
      u"Unmatched=\"open only\n"
      u"Apostrophe=D'un disque\n"
      u"Commas=a, b, c\n"
      u"Escapes=C:\\new\\tab %1 ;not a comment\n"
      u"Twice=first\n"
      u"Twice=second\n"
      u"NoEquals\n"
      u"Equals=a=b\n"
      u"[  deu  ]\r\n"
      u"szDelete=Löschen\r\n"
      u"[FRN] trailing words\r"
      u"szDelete=Supprimer\r"
      u"[ENG]\n"
      u"Later=from a second ENG section\n"
      u"[JPN\n"
      u"Broken=header without bracket\n";
  const ProfileDocument doc = ProfileDocument::Parse(sample);
  const char* none = "<default>";
  const struct {
    const char* name;
    std::u16string section;
    std::u16string key;
    const char* expected;
  } cases[] = {
      {"key around blanks", u"ENG", u"Spaced", "padded value"},
      {"ideographic blanks are blanks", u"ENG", u"Wide", "ideographic blanks"},
      {"empty value is empty, not the default", u"ENG", u"Empty", ""},
      {"matching quotes are removed", u"ENG", u"Quoted", " kept blanks "},
      {"single quotes too", u"ENG", u"Single", " single quotes "},
      {"an unmatched quote stays", u"ENG", u"Unmatched", "\"open only"},
      {"single quote inside stays", u"ENG", u"Apostrophe", "D'un disque"},
      {"commas are plain text", u"ENG", u"Commas", "a, b, c"},
      {"no escapes, no comments", u"ENG", u"Escapes", "C:\\new\\tab %1 ;not a comment"},
      {"first of two keys wins", u"ENG", u"Twice", "first"},
      {"value may hold equals", u"ENG", u"Equals", "a=b"},
      {"section and key ignore case", u"Deu", u"SZDELETE", "Löschen"},
      {"carriage returns alone end lines", u"FRN", u"szDelete", "Supprimer"},
      {"line without equals is no key", u"ENG", u"NoEquals", none},
      {"key before any section", u"", u"Orphan", none},
      {"missing key", u"ENG", u"Absent", none},
      {"missing section", u"CHS", u"Spaced", none},
      {"first of two sections wins", u"ENG", u"Later", none},
      {"header without bracket", u"JPN", u"Broken", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The default comes back only where no key is found; an empty value stays empty.
    EXPECT_EQ(Utf8Of(doc.Value(c.section, c.key, u"<default>")), c.expected);
  }
  // An empty document has no sections, so any lookup gives the default.
  EXPECT_EQ(Utf8Of(ProfileDocument::Parse(u"").Value(u"ENG", u"Spaced", u"<default>")), none);
}

TEST(ProfileDocument, CutsLongValuesWithoutSplittingACharacter) {
  // 400 units are cut to kProfileValueLimit, while 255 units pass whole.
  const std::u16string longAscii(400, u'x');
  EXPECT_EQ(ProfileDocument::Parse(u"[S]\nK=" + longAscii).Value(u"S", u"K", u""),
            std::u16string(kProfileValueLimit, u'x'));
  EXPECT_EQ(ProfileDocument::Parse(u"[S]\nK=" + std::u16string(255, u'x')).Value(u"S", u"K", u""),
            std::u16string(255, u'x'));

  // 254 letters and then a character outside the basic plane: its two halves
  // would straddle the limit, so the whole character goes.
  const std::u16string value = std::u16string(254, u'y') + u"\U0001F5B4z";
  // 254 letters and the pair make 256 units; the second half would fall past the limit, so the
  // pair and the z after it are dropped, leaving 254.
  EXPECT_EQ(ProfileDocument::Parse(u"[S]\nK=" + value).Value(u"S", u"K", u""), std::u16string(254, u'y'));
}

TEST(ProfileFile, ReadsAFileAndTreatsBrokenOnesAsAbsent) {
  testing::TempFolder folder;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder.File(name), std::ios::binary) << bytes;
  };
  // A UTF-8 file with its byte order mark and CR LF endings, read from disk and found.
  write("good.ini", "\xEF\xBB\xBF[ENG]\r\nKey=v\r\n");
  std::string garbage;
  // Stepping by 131 from 7 (7, 138, 13, ...) runs through every byte value, since 131 is odd.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  write("garbage.ini", garbage);
  // A valid head followed by 2 MiB of spaces: the key on its second line must still not be found.
  write("huge.ini", "[ENG]\nKey=v\n" + std::string(2 << 20, ' '));
  // Fifteen bytes: a UTF-16 byte order mark followed by an odd number of bytes.
  write("odd-utf16.ini", std::string("\xFF\xFE[\0E\0N\0G\0]\0\n\0K", 15));
  // A folder with a .ini name gives a path that exists but is no file.
  std::filesystem::create_directory(folder.Path() / "folder.ini");

  EXPECT_EQ(Utf8Of(ReadProfileFile(folder.File("good.ini"), 1252).Value(u"ENG", u"Key", u"none")), "v");
  // The garbage goes through a single-byte and a double-byte code page: a lead
  // byte without its trail takes another way through the decoder.
  for (unsigned codePage : {1252u, 932u}) {
    // Each broken or missing file must give the default, and no exception.
    for (const char* name : {"garbage.ini", "huge.ini", "odd-utf16.ini", "folder.ini", "missing.ini"}) {
      SCOPED_TRACE(std::string(name) + " in " + std::to_string(codePage));
      EXPECT_EQ(Utf8Of(ReadProfileFile(folder.File(name), codePage).Value(u"ENG", u"Key", u"none")), "none");
    }
  }
}

// The window hands over its folder as UTF-8; a folder named outside the system's
// code page must still be found.
TEST(ProfileFile, PathIsUtf8) {
  testing::TempFolder folder;
  // A folder name with characters from two scripts, which no single legacy code page covers.
  const std::filesystem::path inner = folder.Path() / std::filesystem::path(u8"Übersetzung 翻訳");
  std::filesystem::create_directory(inner);
  // The content is valid UTF-8, so it is read as UTF-8 even though 932 is passed.
  std::ofstream(inner / "GUI.ini", std::ios::binary) << "[JPN]\r\nszDelete=\xE5\x89\x8A\xE9\x99\xA4\r\n";
  const std::u8string path = (inner / "GUI.ini").u8string();
  // The path is handed over as the UTF-8 bytes of the name in a plain std::string.
  const ProfileDocument doc = ReadProfileFile(std::string(path.begin(), path.end()), 932);
  EXPECT_EQ(Utf8Of(doc.Value(u"JPN", u"szDelete", u"none")), "削除");
}

TEST(ProfileText, Utf8RoundTripsAndReplacesLoneSurrogates) {
  const std::u16string text = u"Löschen 刪除 \U0001F5B4";
  // The round trip holds for a character outside the basic plane too.
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  // A lone high surrogate becomes the replacement character, and the letter after it is kept.
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xD800}) + u"a"), "\xEF\xBF\xBD" "a");
  // A lone low surrogate is replaced in the same way.
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace duomark::platform

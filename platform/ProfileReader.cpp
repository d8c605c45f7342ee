#include "platform/ProfileReader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace duomark::platform {

namespace {

// Translation files are a few kilobytes; anything far larger is not one of ours
// and is read as absent rather than held in memory.
constexpr std::uintmax_t kLargestProfileFile = 1 << 20;
constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes UTF-8. Malformed input (stray or missing continuation bytes, overlong
// forms, surrogates, values past U+10FFFF) gives U+FFFD per bad byte; the result
// tells whether there was any.
bool DecodeUtf8(std::string_view bytes, std::u16string& out) {
  bool clean = true;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The number of continuation bytes, the lead byte's payload and the least
    // value that needs this many bytes.
    int extra = -1;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      c = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      c = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      c = lead & 0x07;
      least = 0x10000;
    }
    bool good = extra > 0;
    if (good) {
      for (int k = 1; k <= extra; ++k) {
        if (i + static_cast<std::size_t>(k) >= bytes.size()) {
          good = false;
          break;
        }
        const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
          good = false;
          break;
        }
        c = (c << 6) | (next & 0x3F);
      }
    }
    if (good && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
    if (!good) {
      out.push_back(kReplacement);
      clean = false;
      ++i;
      continue;
    }
    AppendCodePoint(out, c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return clean;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  if (i < bytes.size()) out.push_back(kReplacement);  // half a unit at the end
  return out;
}

std::u16string DecodeLatin1(std::string_view bytes) {
  std::u16string out;
  for (char b : bytes) out.push_back(static_cast<unsigned char>(b));
  return out;
}

#ifdef _WIN32
std::optional<std::u16string> DecodeLegacy(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return std::u16string();
  const int size = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), units);
  return std::u16string(wide.begin(), wide.end());
}
#else
// What Windows' code pages decode and iconv's tables leave out: the user-defined
// areas of the double-byte pages, which Windows maps row by row onto the Private
// Use Area, the holes of 936 it maps there too, a few single bytes, and the five
// bytes 1252 leaves undefined, which Windows passes on as C1 controls. Each area
// is whole rows of trail bytes: 0x40 to 0x7E when `low` is set, then `from` to `to`.
struct PrivateArea {
  unsigned codePage;
  unsigned char firstLead;
  unsigned char lastLead;
  bool low;
  unsigned char from;
  unsigned char to;
  char16_t first;
};
constexpr PrivateArea kPrivateAreas[] = {
    {936, 0xAA, 0xAF, false, 0xA1, 0xFE, 0xE000}, {936, 0xF8, 0xFE, false, 0xA1, 0xFE, 0xE234},
    {936, 0xA1, 0xA7, true, 0x80, 0xA0, 0xE4C6},  {950, 0xFA, 0xFE, true, 0xA1, 0xFE, 0xE000},
    {950, 0x8E, 0xA0, true, 0xA1, 0xFE, 0xE311},  {950, 0x81, 0x8D, true, 0xA1, 0xFE, 0xEEB8},
    {950, 0xC6, 0xC6, false, 0xA1, 0xFE, 0xF6B1}, {950, 0xC7, 0xC8, true, 0xA1, 0xFE, 0xF70F},
};

// The holes in 936's standard rows, which Windows fills in byte order from
// U+E766 on.
struct PrivateRun {
  unsigned char lead;
  unsigned char from;
  unsigned char to;
};
constexpr char16_t kFirstRunUnit = 0xE766;
constexpr PrivateRun kPrivateRuns936[] = {
    {0xA2, 0xAB, 0xB0}, {0xA2, 0xE3, 0xE4}, {0xA2, 0xEF, 0xF0}, {0xA2, 0xFD, 0xFE}, {0xA4, 0xF4, 0xFE},
    {0xA5, 0xF7, 0xFE}, {0xA6, 0xB9, 0xC0}, {0xA6, 0xD9, 0xDF}, {0xA6, 0xEC, 0xED}, {0xA6, 0xF3, 0xF3},
    {0xA6, 0xF6, 0xFE}, {0xA7, 0xC2, 0xD0}, {0xA7, 0xF2, 0xFE}, {0xA8, 0x96, 0xA0}, {0xA8, 0xBC, 0xBC},
    {0xA8, 0xBF, 0xBF}, {0xA8, 0xC1, 0xC4}, {0xA8, 0xEA, 0xFE}, {0xA9, 0x58, 0x58}, {0xA9, 0x5B, 0x5B},
    {0xA9, 0x5D, 0x5F}, {0xA9, 0x89, 0x95}, {0xA9, 0x97, 0xA3}, {0xA9, 0xF0, 0xFE}, {0xD7, 0xFA, 0xFE},
    {0xFE, 0x50, 0x7E}, {0xFE, 0x80, 0xA0},
};

struct SingleByte {
  unsigned codePage;
  unsigned char byte;
  char16_t unit;
};
constexpr SingleByte kSingleBytes[] = {
    {1252, 0x81, 0x0081}, {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F}, {1252, 0x90, 0x0090},
    {1252, 0x9D, 0x009D}, {932, 0x80, 0x0080},  {932, 0xA0, 0xF8F0},  {932, 0xFD, 0xF8F1},
    {932, 0xFE, 0xF8F2},  {932, 0xFF, 0xF8F3},  {936, 0xFF, 0xF8F5},  {950, 0xFF, 0xF8F8},
};

// The character at the start of `bytes` that iconv refused, if Windows knows it;
// `length` is how many bytes it takes.
std::optional<char16_t> WindowsOnlyCharacter(unsigned codePage, std::string_view bytes, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() >= 2) {
    const auto trail = static_cast<unsigned char>(bytes[1]);
    for (const PrivateArea& area : kPrivateAreas) {
      if (area.codePage != codePage || lead < area.firstLead || lead > area.lastLead) continue;
      const unsigned lowCount = area.low ? 0x7F - 0x40 : 0;
      unsigned position;
      if (area.low && trail >= 0x40 && trail <= 0x7E) {
        position = trail - 0x40u;
      } else if (trail >= area.from && trail <= area.to) {
        position = lowCount + trail - area.from;
      } else {
        continue;
      }
      const unsigned rowLength = lowCount + area.to - area.from + 1u;
      length = 2;
      return static_cast<char16_t>(area.first + (lead - area.firstLead) * rowLength + position);
    }
    if (codePage == 936) {
      unsigned next = kFirstRunUnit;
      for (const PrivateRun& run : kPrivateRuns936) {
        if (lead == run.lead && trail >= run.from && trail <= run.to) {
          length = 2;
          return static_cast<char16_t>(next + trail - run.from);
        }
        next += run.to - run.from + 1u;
      }
    }
  }
  for (const SingleByte& single : kSingleBytes) {
    if (single.codePage == codePage && single.byte == lead) {
      length = 1;
      return single.unit;
    }
  }
  return std::nullopt;
}

std::optional<std::u16string> DecodeLegacy(std::string_view bytes, unsigned codePage) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::u16string out;
  std::string input(bytes);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const std::size_t produced = sizeof buffer - outLeft;
    for (std::size_t k = 0; k + 1 < produced; k += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[k]) |
                                          (static_cast<unsigned char>(buffer[k + 1]) << 8)));
    }
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte the code page does not know, or a lead byte cut off at the end.
      std::size_t length = 1;
      const auto known = WindowsOnlyCharacter(codePage, std::string_view(in, inLeft), length);
      out.push_back(known ? *known : kReplacement);
      in += length;
      inLeft -= length;
    }
  }
  iconv_close(cd);
  return out;
}
#endif

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The blanks a line and its parts are trimmed of: ASCII white space and the
// Unicode space separators, the ideographic space of CJK texts among them.
bool IsBlank(char16_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x80) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Names are ASCII in practice (keys and three-letter language codes), so only
// ASCII letters are folded.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// A value written between matching quotes loses them, as the platform reader does.
std::u16string_view Unquoted(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Cuts to the limit without leaving half of a surrogate pair at the end.
std::u16string CutToLimit(std::u16string_view value) {
  if (value.size() <= kProfileValueLimit) return std::u16string(value);
  std::size_t n = kProfileValueLimit;
  if (value[n - 1] >= 0xD800 && value[n - 1] <= 0xDBFF) --n;
  return std::u16string(value.substr(0, n));
}

}  // namespace

std::u16string DecodeProfileText(std::string_view bytes, unsigned legacyCodePage) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    std::u16string text;
    DecodeUtf8(bytes.substr(3), text);
    return text;
  }
  if (StartsWith(bytes, "\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);

  std::u16string text;
  if (DecodeUtf8(bytes, text)) return text;
  if (auto legacy = DecodeLegacy(bytes, legacyCodePage)) return *legacy;
  // Without the code page the bytes can still be shown one per character.
  return DecodeLatin1(bytes);
}

ProfileDocument ProfileDocument::Parse(std::u16string_view text) {
  ProfileDocument doc;
  Section* current = nullptr;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    const std::u16string_view line = Trimmed(text.substr(start, end - start));
    // "\r\n" counts as one line break.
    start = end + ((end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);

    if (line.empty()) continue;
    if (line.front() == u'[') {
      const std::size_t close = line.rfind(u']');
      if (close == std::u16string_view::npos) continue;  // not a section header; the line is skipped
      doc.sections_.push_back(Section{std::u16string(Trimmed(line.substr(1, close - 1))), {}});
      current = &doc.sections_.back();
      continue;
    }
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos || current == nullptr) continue;  // a key needs a section and an equals sign
    current->entries.push_back(Entry{std::u16string(Trimmed(line.substr(0, eq))),
                                     std::u16string(Unquoted(Trimmed(line.substr(eq + 1))))});
  }
  return doc;
}

std::u16string ProfileDocument::Value(std::u16string_view section, std::u16string_view key,
                                      std::u16string_view fallback) const {
  for (const Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const Entry& e : s.entries) {
      if (SameName(e.key, key)) return CutToLimit(e.value);
    }
    return std::u16string(fallback);
  }
  return std::u16string(fallback);
}

ProfileDocument ReadProfileFile(const std::string& path, unsigned legacyCodePage) {
  std::error_code error;
  // Taken as UTF-8 everywhere: a narrow path on Windows would be read in the ANSI
  // code page, and a folder name outside it could not be opened.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  if (!std::filesystem::is_regular_file(file, error)) return {};
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kLargestProfileFile) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // As large as the file: a buffer of the largest size would be a megabyte zeroed at
  // every start for a file of a few kilobytes.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // It may have grown while being read.
  char more[4096];
  while (in.read(more, sizeof more), in.gcount() > 0) {
    bytes.append(more, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kLargestProfileFile) return {};
  }
  return ProfileDocument::Parse(DecodeProfileText(bytes, legacyCodePage));
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  DecodeUtf8(text, out);
  return out;
}

}  // namespace duomark::platform

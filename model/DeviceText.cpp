/*
 * Makes device-supplied bytes displayable in one pass. Printable ASCII is copied as it is. Other
 * bytes from 0x80 up are decoded with Utf8Sequence, and the decoded character is then copied or
 * escaped. Anything else becomes a \x escape. In the window view only, IsInvisible's sorted range
 * table also decides what is escaped.
 */
#include "model/DeviceText.h"

#include <algorithm>
#include <cstdio>

namespace duomark {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` and its code
// point; 0 when there is none (a stray, overlong, surrogate or cut-off sequence).
std::size_t Utf8Sequence(std::string_view text, char32_t& code) {
  // text must not be empty; VisibleDeviceText calls this only inside its non-empty loop, for a
  // byte of 0x80 or above.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before any continuation byte is read.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Catches what the lead byte let through. E0 80 80 decodes to 0, below 0x800, and ED A0 80 to
  // the surrogate U+D800; both give 0.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

struct Range {
  char32_t first, last;
};

// The format characters (Cf) of Unicode 15, and the line and paragraph separators
// U+2028 and U+2029 (which lie in the range 2028-202E), in order.
constexpr Range kInvisible[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsInvisible(char32_t code) {
  // Finds the first range whose last is not below code; code lies inside only if that range also
  // starts at or before it, so the table must stay sorted and non-overlapping.
  const auto* range = std::lower_bound(std::begin(kInvisible), std::end(kInvisible), code,
                                       [](const Range& r, char32_t c) { return r.last < c; });
  return range != std::end(kInvisible) && range->first <= code;
}

void AppendEscape(std::string& out, const char* form, unsigned value) {
  // The longest escape, \U and eight hex digits, takes 10 characters plus the terminator.
  char escape[12];
  std::snprintf(escape, sizeof escape, form, value);
  out += escape;
}

}  // namespace

std::string VisibleDeviceText(std::string_view text, DeviceTextView view) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    char32_t code = 0;
    // Bytes below 0x80 reaching here are C0 controls or DEL, which never start a sequence.
    const std::size_t length = byte >= 0x80 ? Utf8Sequence(text, code) : 0;
    if (length == 0) {
      AppendEscape(out, "\\x%02x", byte);
      text.remove_prefix(1);
      continue;
    }
    if (code <= 0x9F || (view == DeviceTextView::Window && IsInvisible(code))) {
      AppendEscape(out, code > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(code));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace duomark

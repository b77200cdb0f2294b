#include "updater/shown_text.h"

#include <cstdint>
#include <cstdio>

namespace zorva {

namespace {

// The length of the UTF-8 sequence starting at s[i] and its code point, or
// 0 when it is not one (a stray, overlong or cut-off sequence, a surrogate).
size_t DecodeOne(std::string_view s, size_t i, uint32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    value = b0 & 0x1F;
    least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    value = b0 & 0x0F;
    least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    value = b0 & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is rejected before its continuation bytes are
  // read.
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms fail the lower bound. C0 80 decodes to 0, below 0x80, so it is escaped byte by
  // byte rather than read as NUL.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

// The C0 and C1 controls and DEL, the bidirectional marks, embeddings, overrides and isolates, and
// the line and paragraph separators. Each of these could reorder, hide or break the shown text.
bool ActsInsteadOfShowing(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string Escape(std::string_view s, bool keepLineFeeds, size_t maxBytes) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // The limit is checked before each character, so the output can pass maxBytes by one sequence
    // or escape. A string that ends right at the limit gets no "…".
    if (out.size() >= maxBytes) {
      out += "…";
      break;
    }
    uint32_t cp = 0;
    const size_t length = DecodeOne(s, i, &cp);
    char escape[12];
    // A bad byte is escaped alone and decoding restarts at the next byte, so one stray lead byte
    // does not swallow the valid text after it.
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += escape;
      ++i;
      continue;
    }
    if (ActsInsteadOfShowing(cp) && !(keepLineFeeds && cp == '\n')) {
      if (cp < 0x80) {
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(cp));
      } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
      }
      out += escape;
    } else {
      out.append(s.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

// npos as the limit means the text is never cut.
std::string Shown(std::string_view utf8) { return Escape(utf8, false, std::string::npos); }

std::string ShownShort(std::string_view utf8, size_t maxBytes) {
  return Escape(utf8, false, maxBytes);
}

std::string ShownMessage(std::string_view utf8) { return Escape(utf8, true, std::string::npos); }

}  // namespace zorva

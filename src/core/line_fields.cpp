/*
 * Writes and reads the blank-separated fields of line files. AppendNameField escapes a byte
 * string, and UnescapeField accepts only that exact spelling, so each byte string has one accepted
 * form; ReadEscapedField returns it as is, while ReadNameField also refuses NUL bytes and
 * over-long names. ReadPlainNumber and SplitFields handle numbers and the cutting of a line.
 */
#include "core/line_fields.h"

#include <charconv>

namespace zorva {

namespace {

// Blanks and control bytes would split or break a line, and "%" and ":" mark escapes and fields; a
// blank is written "%20".
bool NeedsEscape(unsigned char c) { return c < 0x21 || c == 0x7F || c == '%' || c == ':'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendNameField(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += ':';
  for (unsigned char c : bytes) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

namespace {

// The bytes of a field exactly as AppendNameField writes it: every escape
// needed, none more, upper-case digits.
std::optional<std::string> UnescapeField(std::string_view field) {
  if (field.empty() || field.front() != ':') return std::nullopt;
  std::string bytes;
  for (size_t i = 1; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c != '%') {
      if (NeedsEscape(c)) return std::nullopt;
      bytes += static_cast<char>(c);
      continue;
    }
    // An escape needs two more bytes, so a field ending in "%4" is refused.
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = HexDigit(field[i + 1]);
    const int low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const unsigned char decoded = static_cast<unsigned char>(high * 16 + low);
    // Escaping a byte that needs none, such as "%41" for "A", is refused; lower-case digits like
    // "%3a" already fail in HexDigit.
    if (!NeedsEscape(decoded)) return std::nullopt;
    bytes += static_cast<char>(decoded);
    i += 2;
  }
  return bytes;
}

}  // namespace

std::optional<Text> ReadEscapedField(std::string_view field) {
  std::optional<std::string> bytes = UnescapeField(field);
  if (!bytes) return std::nullopt;
  return Text(*bytes);
}

std::optional<Text> ReadNameField(std::string_view field, size_t longest) {
  std::optional<std::string> bytes = UnescapeField(field);
  // "%00" decodes in UnescapeField; only here is a NUL refused.
  if (!bytes || bytes->find('\0') != std::string::npos || bytes->size() > longest)
    return std::nullopt;
  return Text(*bytes);
}

// A whole number written plainly, at most limit.
std::optional<int64_t> ReadPlainNumber(std::string_view digits, int64_t limit) {
  // Sixteen digits stay far below the int64_t maximum, so from_chars cannot overflow.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value > limit)
    return std::nullopt;
  return value;
}

// The line cut at single blanks; the last field may hold none (a field
// written by AppendField never does).
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t blank = line.find(' ', start);
    // At the last field blank is npos and the length wraps, so substr takes the rest; "a  b" gives
    // "a", "" and "b".
    parts.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return parts;
}

}  // namespace zorva

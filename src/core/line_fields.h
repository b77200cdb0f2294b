#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace zorva {

// The pieces the learner's files are written in: lines of fields separated by
// single blanks, where a name is ":" and its bytes with those below 0x21,
// 0x7F, "%" and ":" written as "%" and two upper-case hexadecimal digits,
// and a number is written plainly.

void AppendNameField(std::string& out, std::string_view bytes);
// A field exactly as AppendNameField writes it; nothing otherwise.
std::optional<Text> ReadEscapedField(std::string_view field);
// A name field exactly as AppendNameField writes it, of at most longest
// bytes and without a NUL byte; nothing otherwise.
std::optional<Text> ReadNameField(std::string_view field, size_t longest);
// A whole number written plainly (no sign, no leading zero except 0
// itself), at most limit.
std::optional<int64_t> ReadPlainNumber(std::string_view digits, int64_t limit);
// The line cut at single blanks.
std::vector<std::string_view> SplitFields(std::string_view line);

}  // namespace zorva

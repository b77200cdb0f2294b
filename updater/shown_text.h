#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorva {

// Text that came from a job, a file, the network or the file system, as the
// updater may show it: in its window, on the terminal and in zorva.log.
// Bytes that would act instead of being read are written out as escapes:
// control characters (C0, DEL and C1, the line feed included) as "\x1b" or
// "\u0085", the characters that change the direction of text or break
// lines (U+061C, U+200E, U+200F, U+2028, U+2029, U+202A to U+202E, U+2066 to
// U+2069) as "\u202e", and bytes that are not UTF-8 as "\xff". Everything
// else, Chinese included, stays as it is.
std::string Shown(std::string_view utf8);

// The same, shortened to about maxBytes bytes (at a character's
// end) and "…" added when it was longer: for names that may run to
// hundreds of bytes.
std::string ShownShort(std::string_view utf8, size_t maxBytes);

// A whole message the updater composed: as Shown, but the line feeds it
// puts between its own sentences stay line feeds.
std::string ShownMessage(std::string_view utf8);

}  // namespace zorva

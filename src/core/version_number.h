#pragma once

#include "core/text.h"

namespace zorva {

// Whether version names a strictly newer version than than. Version files
// hold a decimal number and versions compare as numbers, so "2.10" is 2.1
// and no newer than "2.9"; equal versions are not newer.
//
// How it fails: a text that does not begin with a number (a missing version
// file's empty text, "abc") reads as 0, a number is read up to its first
// byte that is not part of one (" 3.5beta" is 3.5) and within its first 255
// bytes, as TextToFloat reads it. "nan" is neither newer nor older than any
// version.
bool IsNewerVersion(const Text& version, const Text& than);

}  // namespace zorva

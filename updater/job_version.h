#pragma once

#include <cstddef>
#include <string_view>

namespace zorva {

// The longest version a job may name. Versions compare as numbers, and a
// number this long is already past what the comparison tells apart.
inline constexpr size_t kMaxJobVersionLength = 16;

// Whether version is what a job may name as the version it installs: a
// plain decimal number greater than 0, written with digits and at most one
// point between them ("2", "2.1", "10.25"), at most kMaxJobVersionLength
// characters. The comparison reads a version as a floating-point number,
// which would take "nan", "inf", "1e40", "0x10" or "2.0abc" too and then
// order them against every other version in ways no author meant: a "nan"
// job is neither newer nor older than anything.
bool IsPlainVersion(std::string_view version);

}  // namespace zorva

/*
 * Checks a job's version text character by character, so the numeric comparison never sees a form
 * it would misread.
 */
#include "updater/job_version.h"

#include <algorithm>

namespace zorva {

bool IsPlainVersion(std::string_view version) {
  if (version.empty() || version.size() > kMaxJobVersionLength) return false;
  // Only the first point splits, so "1.2.3" leaves fraction "2.3" and is refused.
  const size_t point = version.find('.');
  const std::string_view whole = version.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : version.substr(point + 1);
  auto digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || (point != std::string_view::npos && !digits(fraction))) return false;
  // "0" and "0.0" pass the digit test. Needing a nonzero digit keeps them out while "0.5" passes.
  return version.find_first_of("123456789") != std::string_view::npos;
}

}  // namespace zorva

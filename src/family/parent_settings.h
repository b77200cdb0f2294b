#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "family/daily_limit.h"

namespace zorva {

// What the parent set for this copy of the program, by learner (the name of
// the learner's folder): the daily limits, and the minutes given with the
// PIN on a day (only the latest day's are kept).
struct ParentSettings {
  struct Extra {
    int64_t day = 0;
    int minutes = 0;
    bool operator==(const Extra&) const = default;
  };

  std::map<Text, DailyLimit> limits;
  std::map<Text, Extra> extras;
  bool operator==(const ParentSettings&) const = default;

  // The learner's limit; none set is no limit.
  DailyLimit LimitOf(const Text& learner) const;
  // The minutes given to the learner on day.
  int ExtraMinutes(const Text& learner, int64_t day) const;
  // Gives minutes more on day (those of an earlier day are gone).
  void AddExtra(const Text& learner, int64_t day, int minutes);
};

// The settings file:
//   zorva-limits 1
//   limit :<learner> <together 0|1> <lessons weekday> <lessons weekend>
//         <programs weekday> <programs weekend>      (one line; "-" for none)
//   extra :<learner> <YYYY-MM-DD> <minutes>
// Names escaped as in the learning record.
std::string ComposeParentSettings(const ParentSettings& settings);
// Nothing for a file not as ComposeParentSettings writes it.
std::optional<ParentSettings> ParseParentSettings(std::string_view file);

// Reads the file at path: no file gives empty settings, a damaged one is set
// aside (and empty settings begin, with a log line).
ParentSettings ReadParentSettings(const std::string& path);
// Writes the file whole, mode 0600.
bool WriteParentSettings(const std::string& path, const ParentSettings& settings);

inline constexpr int kMostLimitMinutes = 24 * 60;
inline constexpr int kExtraMinutes = 15;

}  // namespace zorva

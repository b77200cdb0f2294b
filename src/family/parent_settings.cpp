/*
 * Turns ParentSettings into the versioned "zorva-limits 1" text and back, and reads and writes
 * that file. The struct's methods look up and update the two maps. ParseParentSettings accepts
 * only what ComposeParentSettings can produce: the header, complete lines, known keywords, bounded
 * numbers and one line per learner of each kind. ReadParentSettings falls back to empty settings
 * and moves a damaged file aside.
 */
#include "family/parent_settings.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

#include "core/damaged_file.h"
#include "core/line_fields.h"
#include "core/pending_file.h"
#include "family/learning_record.h"

namespace zorva {

namespace {

constexpr std::string_view kHeader = "zorva-limits 1\n";
constexpr size_t kLongestLearner = 256;
constexpr size_t kLargestSettingsFile = 1024 * 1024;
constexpr int kMostExtraMinutes = 24 * 60;

// Any negative allowance is written as "-", which ReadMinutes reads back as DailyLimit::kNoLimit.
void AppendMinutes(std::string& out, int minutes) {
  out += ' ';
  out += minutes < 0 ? std::string("-") : std::to_string(minutes);
}

std::optional<int> ReadMinutes(std::string_view field) {
  if (field == "-") return DailyLimit::kNoLimit;
  // Besides "-", only a plain number is accepted, with kMostLimitMinutes as the bound given to
  // ReadPlainNumber.
  const std::optional<int64_t> minutes = ReadPlainNumber(field, kMostLimitMinutes);
  if (!minutes) return std::nullopt;
  return static_cast<int>(*minutes);
}

}  // namespace

DailyLimit ParentSettings::LimitOf(const Text& learner) const {
  const auto found = limits.find(learner);
  // A learner with no entry gets a default-constructed DailyLimit.
  return found == limits.end() ? DailyLimit{} : found->second;
}

int ParentSettings::ExtraMinutes(const Text& learner, int64_t day) const {
  const auto found = extras.find(learner);
  // Extras count only on their own day: minutes given on day 100 give 0 when asked about day 101.
  return found == extras.end() || found->second.day != day ? 0 : found->second.minutes;
}

void ParentSettings::AddExtra(const Text& learner, int64_t day, int minutes) {
  // operator[] makes an Extra{0, 0} for a new learner, and a different day replaces the stored one
  // with a fresh zero.
  Extra& extra = extras[learner];
  if (extra.day != day) extra = Extra{day, 0};
  // Capped so the file stays readable: 1430 already given plus 15 stores 1440.
  extra.minutes = std::min(kMostExtraMinutes, extra.minutes + minutes);
}

std::string ComposeParentSettings(const ParentSettings& settings) {
  std::string out(kHeader);
  // std::map iterates in key order, so the same settings always produce the same text.
  for (const auto& [learner, limit] : settings.limits) {
    out += "limit ";
    AppendNameField(out, learner.view());
    out += limit.together ? " 1" : " 0";
    for (int minutes :
         {limit.lessonsWeekday, limit.lessonsWeekend, limit.programsWeekday, limit.programsWeekend})
      AppendMinutes(out, std::min(minutes, kMostLimitMinutes));
    out += '\n';
  }
  for (const auto& [learner, extra] : settings.extras) {
    out += "extra ";
    AppendNameField(out, learner.view());
    out += ' ' + DateText(extra.day) + ' ' +
           std::to_string(std::clamp(extra.minutes, 0, kMostExtraMinutes)) + '\n';
  }
  return out;
}

std::optional<ParentSettings> ParseParentSettings(std::string_view file) {
  if (file.size() > kLargestSettingsFile || !file.starts_with(kHeader)) return std::nullopt;
  file.remove_prefix(kHeader.size());
  ParentSettings settings;
  while (!file.empty()) {
    const size_t end = file.find('\n');
    // A final line without its newline rejects the whole file.
    if (end == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> parts = SplitFields(file.substr(0, end));
    file.remove_prefix(end + 1);
    if (parts.size() < 2) return std::nullopt;
    const std::optional<Text> learner = ReadNameField(parts[1], kLongestLearner);
    // Every line's second field is the learner, and an empty or overlong name rejects the file.
    if (!learner || learner->IsEmpty()) return std::nullopt;
    // With together "1", the program minutes are still read and kept.
    if (parts[0] == "limit" && parts.size() == 7 && (parts[2] == "0" || parts[2] == "1")) {
      int minutes[4];
      for (int i = 0; i < 4; ++i) {
        const std::optional<int> read = ReadMinutes(parts[3 + i]);
        if (!read) return std::nullopt;
        minutes[i] = *read;
      }
      // A second limit line for the same learner fails emplace and rejects the file.
      if (!settings.limits
               .emplace(*learner,
                        DailyLimit{parts[2] == "1", minutes[0], minutes[1], minutes[2], minutes[3]})
               .second)
        return std::nullopt;
    } else if (parts[0] == "extra" && parts.size() == 4) {
      const std::optional<int64_t> day = ParseDate(parts[2]);
      const std::optional<int64_t> minutes = ReadPlainNumber(parts[3], kMostExtraMinutes);
      if (!day || !minutes) return std::nullopt;
      if (!settings.extras
               .emplace(*learner, ParentSettings::Extra{*day, static_cast<int>(*minutes)})
               .second)
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return settings;
}

ParentSettings ReadParentSettings(const std::string& path) {
  const WholeFile file = ReadFileWhole(path, kLargestSettingsFile);
  if (file.bytes) {
    if (std::optional<ParentSettings> settings = ParseParentSettings(*file.bytes)) return *settings;
  }
  // A file that is simply not there gives empty settings silently. Any other failure, including
  // bytes that did not parse, moves the file aside and logs where it went.
  if (file.failure != WholeFile::Failure::NotOpened) {
    const std::string aside = SetAsideDamagedFile(path);
    qWarning("zorva: the parent settings %s could not be read; set aside as %s", path.c_str(),
             aside.empty() ? "(not moved)" : aside.c_str());
  }
  return ParentSettings{};
}

bool WriteParentSettings(const std::string& path, const ParentSettings& settings) {
  // Replaces the file as a whole, with mode 0600.
  return WriteFileWhole(path, ComposeParentSettings(settings), PendingFile::Mode::Exactly(0600));
}

}  // namespace zorva

/*
 * Moves a file the program cannot read aside under its path, the ".damaged-" mark and a UTC time
 * stamp, then thins out that file's older copies. SetAsideDamagedFile builds the name, adds a
 * counter while the name is taken, renames, and only after a successful rename calls
 * RemoveOldestCopies, which keeps the kMostDamagedKept names that sort last. Errors while listing
 * or removing end quietly.
 */
#include "core/damaged_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zorva {

namespace {

constexpr char kMark[] = ".damaged-";

// Sorts as it happened: 20261213-150102-123456.
std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  char stamp[40];
  // Zero-padded fields of fixed width make text order time order; a bare stamp also sorts before
  // its own "-01" form.
  std::snprintf(stamp, sizeof stamp, "%s-%06d", text, static_cast<int>(micros));
  return stamp;
}

void RemoveOldestCopies(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::string prefix = path.filename().string() + kMark;
  std::vector<fs::path> copies;
  std::error_code error;
  for (fs::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(prefix)) copies.push_back(it->path());
  }
  if (copies.size() <= static_cast<size_t>(kMostDamagedKept)) return;
  std::sort(copies.begin(), copies.end());
  // With five copies and kMostDamagedKept 3, i runs over 0 and 1, removing the two names that sort
  // first.
  for (size_t i = 0; i + kMostDamagedKept < copies.size(); ++i) fs::remove(copies[i], error);
}

}  // namespace

std::string SetAsideDamagedFile(const std::string& path) {
  // A later copy always sorts after the earlier ones, so that the oldest
  // are the ones removed.
  const std::string stamp = path + kMark + TimeStamp();
  std::string aside = stamp;
  for (int n = 1; std::filesystem::exists(aside) && n < 100; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-%02d", n);
    aside = stamp + suffix;
  }
  if (std::rename(path.c_str(), aside.c_str()) != 0) return {};
  RemoveOldestCopies(path);
  return aside;
}

}  // namespace zorva

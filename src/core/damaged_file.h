#pragma once

#include <string>

namespace zorva {

// How many damaged copies of one file are kept for a person to look at:
// a file damaged at every start would otherwise fill the folder.
inline constexpr int kMostDamagedKept = 3;

// Sets a file the program cannot read aside as <path>.damaged-<UTC time>,
// so that a fresh one can begin and the old bytes stay for support, and
// removes the oldest of that file's damaged copies beyond kMostDamagedKept.
// Answers the new name; empty when the file could not be moved (it is then
// left where it is).
std::string SetAsideDamagedFile(const std::string& path);

}  // namespace zorva

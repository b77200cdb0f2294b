#pragma once

#include "core/text.h"

namespace zorva {

// Each learner who signs in keeps their own things (lesson progress, what
// the movies saved) in a folder of their own, learners/<name>/ under the
// working directory, readable by the program's user only.

// The folder's name for a user name: the name itself when it is a plain
// file name of at most 64 bytes that does not start with "~"; otherwise "~"
// and 32 hexadecimal digits of the name's SHA-256, so that any name (with
// "/", "..", far too long) gets a folder of its own and no other name's.
Text LearnerFolderName(const Text& userName);

// The learner's folder, made (mode 0700, learners/ too) if missing and
// narrowed to 0700 if it was wider. Empty, with a log line, when it cannot
// be made: the learner then keeps nothing between runs, and nothing fails.
// Empty as well for an empty user name or working directory.
Text OpenLearnerFolder(const Text& userName);

}  // namespace zorva

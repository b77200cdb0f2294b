#pragma once

#include "core/text.h"

namespace zorva {

// Each learner who signs in keeps their own things (lesson progress, what
// the movies saved) in a folder of their own, learners/<name>/ under the
// working directory, readable by the program's user only.

// The folder's name for a user name (code page 936 bytes): the name's UTF-8
// form when that is a plain file name of at most 64 bytes that holds no
// control character, does not start with "~" and converts back to the same
// name; otherwise "~" and 32 hexadecimal digits of the SHA-256 of the
// name's bytes. So every name gets a folder of its own and no other name's,
// and a person reading the folder or a log line in a UTF-8 terminal sees the
// learner's name.
Text LearnerFolderName(const Text& userName);

// The learner's folder, made (mode 0700, learners/ too) if missing and
// narrowed to 0700 if it was wider. A folder an earlier version made from
// the name's raw bytes becomes this one when this one does not exist yet.
// Empty, with a log line, when it cannot be made: the learner then keeps
// nothing between runs, and nothing fails. Empty as well for an empty user
// name or working directory.
Text OpenLearnerFolder(const Text& userName);

}  // namespace zorva

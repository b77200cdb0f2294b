#pragma once

#include <vector>

#include "core/text.h"
#include "family/learning_record.h"

namespace zorva {

// Where the parent's settings for this copy live: parent/ under the working
// directory, readable by the program's user only. The PIN is parent/pin;
// removing that file lets a parent who forgot the PIN set a new one.
Text ParentPinPath();
Text ParentSettingsPath();
// Makes parent/ (mode 0700) if missing; false when it cannot be made.
bool OpenParentFolder();

// The learners who used this copy: the names of the folders under
// learners/, in code point order.
std::vector<Text> LearnersOfThisCopy();
// A learner's record file, by the learner's folder name.
Text LearnerRecordPath(const Text& learnerFolder);
// The learner's record as the file holds it now, for reading only: empty
// when there is none or it cannot be read (the learner's own run sets a
// damaged file aside).
LearningRecord ReadLearnerRecord(const Text& learnerFolder);

}  // namespace zorva

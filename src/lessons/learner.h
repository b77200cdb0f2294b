#pragma once

#include <memory>
#include <vector>

#include "core/text.h"
#include "lessons/learner_history.h"

namespace zorva {

// The signed-in learner: the name, the folder of their own, the lessons they
// played and where the movies keep what they save. The program makes it once
// the sign-in succeeds and hands it to the windows that show or change it; it
// outlives them all.
class Learner {
 public:
  // The learner signed in as userName, with their folder opened (made when
  // missing) and their lessons read from it. Without a folder (an empty name,
  // or one that could not be made, which is logged) the learner keeps
  // nothing between runs, and nothing fails.
  static std::unique_ptr<Learner> Open(const Text& userName);

  // A learner whose folder is already open; an empty folder keeps nothing.
  Learner(Text name, Text folder);

  const Text& Name() const { return m_name; }
  // Empty when the learner has none.
  const Text& Folder() const { return m_folder; }
  // The file the movies' saved data goes to; empty without a folder.
  Text SavedDataFile() const;

  // The lessons played, newest first.
  const LearnerHistory& History() const { return m_history; }
  // At most count lessons, newest first.
  std::vector<LessonRecord> RecentLessons(size_t count) const;
  // A page of a lesson was shown (ended false) or the lesson ran to its end
  // on that page (ended true).
  void RecordPage(const LessonRecord& page);

 private:
  Text m_name;
  Text m_folder;
  LearnerHistory m_history;
};

}  // namespace zorva

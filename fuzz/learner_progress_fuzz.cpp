// The learner's progress file reader must survive any input (a damaged or
// hand-edited file) and read back what it wrote: a file it accepts is
// written again as the same lessons.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lessons/learner_progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto lessons = zorva::ParseProgress(file);
  if (!lessons) return 0;
  const std::string written = zorva::ComposeProgress(*lessons);
  const auto again = zorva::ParseProgress(written);
  if (!again || *again != *lessons) {
    std::fprintf(stderr, "a file read whole does not read back the same\n");
    std::abort();
  }
  for (const zorva::LessonRecord& lesson : *lessons) {
    if (lesson.page < 1) std::abort();
  }
  return 0;
}

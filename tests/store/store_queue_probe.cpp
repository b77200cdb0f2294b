// A client's download queue in a process of its own, for the tests that end
// it with SIGKILL at a chosen stage and start it again:
//   store_queue_probe STORE BASE KEY PAGES [STAGE N]
// queues lesson KEY (pages page01.swf ... of BASE/lesson/KEY/0010/) unless
// it is queued or kept already, and runs the queue to its end; with STAGE
// (body, pending, recorded, kept, between) the process kills itself at that stage's
// Nth arrival (for body: in the middle of the Nth file). Exits 0 when the lesson is kept, 1 with
// the job's message otherwise.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/content_store.h"
#include "store/download_queue.h"

using namespace zorva;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) return 2;
  const std::string key = argv[3];
  const int pages = std::atoi(argv[4]);
  ContentStore store(argv[1]);
  std::string message;
  if (!store.Open(&message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  DownloadQueue queue(store, StoreLimits{0, 0});
  if (argc == 7) {
    const std::string stage = argv[5];
    const int at = std::atoi(argv[6]);
    // "body N" is the middle of the Nth file fetched (a mebibyte in);
    // the others count the stage's arrivals.
    queue.SetStageHook([stage, at, count = 0, file = 1](QueueStage s, uint64_t held) mutable {
      const char* name = s == QueueStage::BodyWritten    ? "body"
                         : s == QueueStage::QueuePending ? "pending"
                         : s == QueueStage::FileRecorded ? "recorded"
                         : s == QueueStage::FileKept     ? "kept"
                                                         : "between";
      if (s == QueueStage::BetweenFiles) ++file;
      if (stage != name) return;
      if (s == QueueStage::BodyWritten ? file == at && held >= (1u << 20) : ++count == at) {
        ::raise(SIGKILL);
      }
    });
  }
  if (!queue.Load(&message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  if (!queue.JobFor(key) && !store.Manifest().Lesson(key)) {
    LessonToKeep lesson{key, key, "<pages/>", {}};
    for (int i = 1; i <= pages; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "page%02d.swf", i);
      lesson.movies.push_back({"lesson/" + key + "/" + name,
                               std::string(argv[2]) + "/lesson/" + key + "/0010/" + name});
    }
    if (!queue.Enqueue(lesson, &message)) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return 1;
    }
  }
  while (queue.RunNext()) {
  }
  if (const QueuedJob* job = queue.JobFor(key)) {
    std::fprintf(stderr, "%s\n", job->message.c_str());
    return 1;
  }
  return store.LooksWhole(key) ? 0 : 1;
}

// What the movies' saves cost the thread that takes them (the program's
// window thread): one large item, then 40 small ones, as a movie that keeps
// a big shared object and then saves its state as it goes. Prints the
// caller's time for the small saves and how long the file then took to be
// whole on disk.
//
//   bench_saves [FOLDER]   (default: a new folder under /tmp)
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "player/movie_storage.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string folder = argc > 1 ? argv[1] : "";
  if (folder.empty()) {
    char pattern[] = "/tmp/zorva-bench-saves-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    folder = pattern;
  }
  const QString file = QString::fromStdString(folder + "/movies.json");
  constexpr int kSmall = 40;
  for (int run = 1; run <= 3; ++run) {
    fs::remove(file.toStdString());
    zorva::MovieStorage storage(file);
    storage.Set("large", QString(3 << 20, 'x'));
    storage.Flush();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSmall; ++i) storage.Set(QString("small%1").arg(i), QString::number(i));
    const double caller = MillisecondsSince(start);
    const Clock::time_point flushing = Clock::now();
    storage.Flush();
    std::printf(
        "run %d: %d small saves after a 3 MiB one: %.2f ms of the caller's thread; "
        "the file whole on disk %.1f ms later (%lld bytes)\n",
        run, kSmall, caller, MillisecondsSince(flushing),
        static_cast<long long>(fs::file_size(file.toStdString())));
  }
  if (argc <= 1) fs::remove_all(folder);
  return 0;
}

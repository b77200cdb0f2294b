// Keeps a lesson of 16 movies of 4 MiB each from zorva-server on the
// loopback through the download queue, and prints its throughput next to
// curl's for the same files, the time "检查" takes to verify them, and the
// cost of the records: a queue and manifest written whole after each file.
//
// Usage: bench_store_queue [ZORVA_SERVER]   (default: the built zorva-server)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_server.h"
#include "store/content_store.h"
#include "store/download_queue.h"

namespace {

constexpr int kMovies = 16;
// 4u << 20 is 4194304 bytes, so the 16 movies make 64 MiB.
constexpr size_t kMovieBytes = 4u << 20;
constexpr double kMiB = 1024.0 * 1024.0;

std::string Name(int i) {
  char name[32];
  // Zero-padded: page01.swf to page16.swf.
  std::snprintf(name, sizeof name, "page%02d.swf", i);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZORVA_SERVER_EXE);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string lessonDir = root + "/content/lesson/bench/0010";
  QDir().mkpath(QString::fromStdString(lessonDir));
  // A fixed seed gives the same bytes on every run.
  std::mt19937 random(1);
  for (int i = 1; i <= kMovies; ++i) {
    std::string bytes(kMovieBytes, '\0');
    // Only the low byte of each 32-bit draw is kept.
    for (char& c : bytes) c = static_cast<char>(random());
    // The temporary stream closes at the end of the statement, so each file is complete before the
    // server starts.
    std::ofstream(lessonDir + "/" + Name(i), std::ios::binary) << bytes;
  }
  QProcess server;
  const QString base =
      zorva::bench::StartServer(server, exe, dir.path() + "/content", dir.path() + "/bench.db");
  // An empty base URL means the server did not come up.
  if (base.isEmpty()) {
    std::fprintf(stderr, "zorva-server did not come up\n");
    return 1;
  }

  const double total = kMovies * kMovieBytes / kMiB;
  QElapsedTimer timer;
  timer.start();
  for (int i = 1; i <= kMovies; ++i) {
    // One curl process per file, each writing over the same output, so the time includes starting
    // curl sixteen times.
    QProcess::execute("curl", {"-s", "-o", dir.path() + "/curl.out",
                               base + "/lesson/bench/0010/" + QString::fromStdString(Name(i))});
  }
  const double curlSeconds = timer.nsecsElapsed() / 1e9;

  zorva::ContentStore store(root + "/store");
  std::string message;
  if (!store.Open(&message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  zorva::DownloadQueue queue(store, zorva::StoreLimits{0, 0});
  queue.Load(&message);
  zorva::LessonToKeep lesson{"bench", "bench", "<pages/>", {}};
  for (int i = 1; i <= kMovies; ++i) {
    lesson.movies.push_back(
        {"lesson/bench/" + Name(i), base.toStdString() + "/lesson/bench/0010/" + Name(i)});
  }
  timer.restart();
  // RunNext is called until it returns false, draining the queue within the timed span.
  queue.Enqueue(lesson, &message);
  while (queue.RunNext()) {
  }
  const double queueSeconds = timer.nsecsElapsed() / 1e9;
  // The store is checked before its verify and manifest times are taken, so those run on the full
  // lesson.
  if (!store.LooksWhole("bench")) {
    std::fprintf(stderr, "the lesson was not kept: %s\n", message.c_str());
    return 1;
  }

  timer.restart();
  // Verify returns one entry per damaged file; its size is the count printed.
  const size_t damaged = store.Verify("bench").size();
  const double verifySeconds = timer.nsecsElapsed() / 1e9;

  timer.restart();
  constexpr int kRecordWrites = 200;
  for (int i = 0; i < kRecordWrites; ++i) store.SaveManifest(&message);
  // Nanoseconds over 1e6 give ms, averaged over the 200 writes.
  const double manifestMs = timer.nsecsElapsed() / 1e6 / kRecordWrites;

  std::printf("lesson: %d movies, %.0f MiB from zorva-server on the loopback\n", kMovies, total);
  std::printf("curl, one process a file:     %6.2f s  %7.1f MiB/s\n", curlSeconds,
              total / curlSeconds);
  std::printf("download queue, kept whole:   %6.2f s  %7.1f MiB/s\n", queueSeconds,
              total / queueSeconds);
  std::printf("verify (SHA-256 of each):     %6.2f s  %7.1f MiB/s  (%zu damaged)\n", verifySeconds,
              total / verifySeconds, damaged);
  std::printf("manifest written whole:       %6.2f ms a write (%zu files recorded)\n", manifestMs,
              store.Manifest().files.size());
  // The server is stopped and waited for before the temporary directory is removed with it.
  server.terminate();
  server.waitForFinished();
  return 0;
}

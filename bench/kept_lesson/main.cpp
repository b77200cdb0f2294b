// A page switch of a lesson kept on this computer against the same lesson
// online over a link slowed to 2 Mbit/s (a proxy in this program between
// the client and zorva-server on the loopback: 25 ms added to each request,
// 250,000 bytes a second towards the client). The lessons are playable
// movies of the sample's size and a larger one (a stage with a moving
// square and an uncompressed narration tone that makes up the size). For
// each, the median over the lesson's pages of
//   - the movie fetch: FetchMovie, online and kept;
//   - the first frame: from the player's LoadMovie of the page to that
//     page's first reported frame in the web player (Ruffle in the web
//     engine), online and kept. Online, the player is told no next movies,
//     so every page is fetched when it is loaded; the figure of a page
//     fetched ahead (NextMovies while the page before plays) follows.
// The first frame needs a display: bench_kept_lesson_run runs it under Xvfb.
//
// Usage: bench_kept_lesson [ZORVA_SERVER]   (default: the built zorva-server)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_server.h"
#include "event_wait.h"
#include "lesson_page.h"
#include "lessons/kept_movies.h"
#include "median.h"
#include "net/movie_fetch.h"
#include "player/ruffle_player.h"
#include "player/shockwave_flash.h"
#include "player/web_engine.h"
#include "slow_link.h"
#include "store/content_store.h"
#include "store/download_queue.h"
#include "support/swf_writer.h"

namespace {

using namespace zorva::bench;

constexpr double kBytesPerSecond = 250000;  // 2 Mbit/s
constexpr auto kOneWay = std::chrono::milliseconds(25);
constexpr int kPages = 7;
// How long a page plays before the switch when the next one is fetched
// ahead; lesson pages play for seconds.
constexpr int kPlayAheadMs = 2000;

struct Lesson {
  const char* name;
  size_t size;  // each page movie's bytes
};

// A generated lesson page of size bytes (within one): its narration, a
// tone of uncompressed sound started on the first frame, makes up the size,
// so the link carries every byte of it.
std::string PageMovie(int page, size_t size) {
  const zorva::test::SwfSpec spec = LessonPage(page);
  constexpr double kSoundRate = 11025;  // 16-bit samples, ToneTags's rate
  const size_t bare = zorva::test::PlainSwf(spec, zorva::test::ToneTags(2, 440, 0)).size();
  const double samples = size > bare ? static_cast<double>((size - bare) / 2) : 0;
  return zorva::test::PlainSwf(spec, zorva::test::ToneTags(2, 440, (samples + 0.5) / kSoundRate));
}

// The player in its control as the lesson window shows it, and whether it
// reported a frame since the flag was last cleared.
struct Player {
  zorva::CShockwaveflash1& control;
  bool reported = false;

  // From LoadMovie of url to its first frame, in ms; a negative figure when
  // no frame came within a minute. The player rests a little first, as it
  // does between pages.
  double FirstFrame(const zorva::Text& url) {
    Run(300);
    reported = false;
    QElapsedTimer timer;
    timer.start();
    control.LoadMovie(0, url);
    if (!RunUntil([this] { return reported; }, 60000)) return -1;
    return timer.nsecsElapsed() / 1e6;
  }
};

void UseKept(const zorva::KeptMovies* kept) {
  if (!kept) {
    zorva::SetKeptMovieSource({});
    return;
  }
  zorva::SetKeptMovieSource([kept](const std::string& url) { return kept->Read(url); });
}

}  // namespace

int main(int argc, char** argv) {
  zorva::PrepareWebEngine();
  QApplication app(argc, argv);
  // The player notes every movie's first frame; the figures are what to read.
  QLoggingCategory::setFilterRules("default.debug=false");
  const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZORVA_SERVER_EXE);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::vector<Lesson> lessons = {{"sample", 3000}, {"large", 200000}};
  auto file = [](const Lesson& lesson, int page) {
    return std::string("lesson/") + lesson.name + "/0010/p" + std::to_string(page) + ".swf";
  };
  std::vector<size_t> sizes;
  for (const Lesson& lesson : lessons) {
    QDir().mkpath(QString::fromStdString(root + "/content/lesson/" + lesson.name + "/0010"));
    for (int page = 1; page <= kPages; ++page) {
      const std::string movie = PageMovie(page, lesson.size);
      std::ofstream(root + "/content/" + file(lesson, page), std::ios::binary) << movie;
      if (page == 1) sizes.push_back(movie.size());
    }
  }
  QProcess server;
  const QString direct =
      StartServer(server, exe, dir.path() + "/content", dir.path() + "/bench.db");
  if (direct.isEmpty()) {
    std::fprintf(stderr, "zorva-server did not come up\n");
    return 1;
  }
  const SlowLink link(direct.section(':', -1).toInt(), kBytesPerSecond, kOneWay);
  if (!link.Port()) {
    std::fprintf(stderr, "the slow link could not listen\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(link.Port());
  auto url = [&](const Lesson& lesson, int page) {
    return zorva::Text(base + "/" + file(lesson, page));
  };

  zorva::ContentStore store(root + "/store");
  std::string message;
  store.Open(&message);
  zorva::DownloadQueue queue(store, zorva::StoreLimits{0, 0});
  queue.Load(&message);
  for (const Lesson& lesson : lessons) {
    zorva::LessonToKeep keep{lesson.name, lesson.name, "<pages/>", {}};
    for (int page = 1; page <= kPages; ++page) {
      keep.movies.push_back({file(lesson, page), base + "/" + file(lesson, page)});
    }
    queue.Enqueue(keep, &message);
  }
  while (queue.RunNext()) {
  }
  const zorva::KeptMovies kept(store.Folder(), store.Manifest());

  std::printf(
      "movie fetch of a page switch (FetchMovie), median of %d pages, "
      "link 2 Mbit/s, +25 ms a request\n",
      kPages);
  for (size_t i = 0; i < lessons.size(); ++i) {
    std::vector<double> online, local;
    for (int page = 1; page <= kPages; ++page) {
      UseKept(nullptr);
      QElapsedTimer timer;
      timer.start();
      const bool fetched = zorva::FetchMovie(url(lessons[i], page)).has_value();
      online.push_back(timer.nsecsElapsed() / 1e6);
      UseKept(&kept);
      timer.restart();
      const bool read = zorva::FetchMovie(url(lessons[i], page)).has_value();
      local.push_back(timer.nsecsElapsed() / 1e6);
      if (!fetched || !read) {
        std::fprintf(stderr, "page %d of %s did not come\n", page, lessons[i].name);
        return 1;
      }
    }
    std::printf("  %-6s movies of %6zu bytes: online %7.1f ms   kept %6.2f ms\n", lessons[i].name,
                sizes[i], Median(online), Median(local));
  }
  std::fflush(stdout);

  if (!zorva::RufflePlayer::Available()) {
    std::fprintf(stderr, "the web player cannot run here (it needs a display)\n");
    return 1;
  }
  auto* ruffle = new zorva::RufflePlayer;
  zorva::CShockwaveflash1 control(std::unique_ptr<zorva::MoviePlayer>(ruffle), nullptr);
  control.resize(837, 556);  // the lesson window's player
  control.show();
  Player player{control};
  QObject::connect(ruffle, &zorva::RufflePlayer::frameReported,
                   [&player](int) { player.reported = true; });
  // Start-up (the page coming up, Ruffle compiling its core) is no page
  // switch's: two movies first.
  UseKept(&kept);
  if (player.FirstFrame(url(lessons[0], 1)) < 0 || player.FirstFrame(url(lessons[0], 2)) < 0) {
    std::fprintf(stderr, "the web player showed no movie\n");
    return 1;
  }
  std::printf(
      "first frame of a page switch (LoadMovie to the page's first reported frame in the "
      "web player), median of %d pages, same link\n"
      "  online: the page fetched when it is loaded (the player told no next movies)\n"
      "  ahead:  online, the page named to the player as next (NextMovies) while the page "
      "before plays %.0f s\n",
      kPages, kPlayAheadMs / 1000.0);
  uint64_t keptBytes = 0;
  for (size_t i = 0; i < lessons.size(); ++i) {
    std::vector<double> online, local, ahead;
    for (int page = 1; page <= kPages; ++page) {
      const zorva::Text address = url(lessons[i], page);
      UseKept(nullptr);
      control.NextMovies({});
      online.push_back(player.FirstFrame(address));
      UseKept(&kept);
      const uint64_t before = link.BytesDown();
      local.push_back(player.FirstFrame(address));
      keptBytes += link.BytesDown() - before;
      UseKept(nullptr);
      control.NextMovies({address});
      Run(kPlayAheadMs);
      ahead.push_back(player.FirstFrame(address));
      if (online.back() < 0 || local.back() < 0 || ahead.back() < 0) {
        std::fprintf(stderr, "page %d of %s never showed\n", page, lessons[i].name);
        return 1;
      }
    }
    control.NextMovies({});
    std::printf("  %-6s movies of %6zu bytes: online %7.0f ms   kept %5.0f ms   ahead %5.0f ms\n",
                lessons[i].name, sizes[i], Median(online), Median(local), Median(ahead));
  }
  std::printf("bytes over the link while kept pages were switched to: %llu\n",
              static_cast<unsigned long long>(keptBytes));
  UseKept(nullptr);
  server.terminate();
  server.waitForFinished();
  return 0;
}

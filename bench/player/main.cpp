// Figures of the web movie player, run on a real display (the bench_player
// target runs it under Xvfb): the time from process start to the first
// frame of the first movie, the median time from LoadMovie to the first
// reported frame once the player is warm, the proportional memory (PSS) of
// the whole process tree idle and while playing, and the CPU the tree uses
// while playing, where they go (each process's share, the page's script
// heap and WebAssembly memory, the CPU of each thread by name), and the page
// switch as the lesson's one-second tick sees it: from the tick that loads
// the next page to that page's first frame. zorva-server serves the sample
// content on the loopback and the figures use its six-page lesson; without
// it, a lesson of generated pages (12 fps, 3 s each, a square moving over a
// coloured stage).
//
// Usage: bench_player [ZORVA_SERVER [CONTENT_DIR]]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_server.h"
#include "event_wait.h"
#include "lesson_page.h"
#include "median.h"
#include "platform/startup_pages.h"
#include "player/ruffle_player.h"
#include "player/shockwave_flash.h"
#include "player/web_engine.h"
#include "proc_reader.h"

namespace {

using namespace zorva::bench;

constexpr char kSampleLesson[] = "shizi_bihua";
constexpr int kWarmLoads = 12;
constexpr int kPlaySeconds = 15;
constexpr int kSwitches = 8;

// Notes every WebAssembly memory the page creates, so the benchmark can
// weigh it; runs in the page before its own scripts.
constexpr char kWasmWatch[] = R"(
(() => {
  const memories = [];
  window.zorvaBenchMemories = memories;
  const note = (result) => {
    const instance = result.instance || result;
    for (const value of Object.values((instance && instance.exports) || {}))
      if (value instanceof WebAssembly.Memory) memories.push(value);
    return result;
  };
  for (const name of ["instantiate", "instantiateStreaming"]) {
    const real = WebAssembly[name];
    if (real) WebAssembly[name] = function (...args) { return real.apply(this, args).then(note); };
  }
})();
)";

// The page's script heap in use and the WebAssembly memory it holds, in
// MiB, as the page reports them: "script heap 9, WebAssembly 40".
std::string PageMemory(QWebEnginePage* page) {
  QString answer;
  page->runJavaScript(
      "JSON.stringify([performance.memory ? performance.memory.usedJSHeapSize : 0,"
      " (window.zorvaBenchMemories || []).reduce((s, m) => s + m.buffer.byteLength, 0)])",
      [&answer](const QVariant& v) { answer = v.toString(); });
  if (!RunUntil([&] { return !answer.isEmpty(); }, 5000)) return "page did not answer";
  const QStringList parts = answer.mid(1, answer.size() - 2).split(',');
  if (parts.size() != 2) return "page did not answer";
  return QString("script heap %1, WebAssembly %2")
      .arg(parts[0].toDouble() / (1 << 20), 0, 'f', 0)
      .arg(parts[1].toDouble() / (1 << 20), 0, 'f', 0)
      .toStdString();
}

// What the phases share: the player in its control, the served lesson and
// whether the player has reported a frame since the flag was last cleared.
struct Bench {
  zorva::RufflePlayer* ruffle;
  zorva::CShockwaveflash1& control;
  QString base;
  std::function<zorva::Text(int)> url;  // pages counted from 1
  int pages;
  // The server is the service's stand-in, not part of the client: its
  // process is left out of the client's figures.
  int serverPid;
  bool reported = false;

  // This process and every process below it, but the server.
  std::vector<int> Tree() const { return ProcessTree(0, serverPid); }
  bool WaitFirstFrame() {
    return RunUntil([this] { return reported; }, 60000);
  }
};

// From process start to the first movie's first frame.
bool StartUp(Bench& b) {
  b.control.LoadMovie(0, b.url(1));
  // The page up and its channel answering; the rest of the wait is Ruffle
  // compiling its core and showing the movie.
  if (RunUntil([&] { return b.ruffle->PageReady(); }, 60000)) {
    std::printf("page ready after process start: %.0f ms\n", SinceProcessStart());
  }
  if (!b.WaitFirstFrame()) {
    std::fprintf(stderr, "bench_player: the first movie never showed\n");
    return false;
  }
  std::printf("first frame after process start: %.0f ms\n", SinceProcessStart());
  return true;
}

// From LoadMovie to the first frame once the player is warm.
bool WarmLoads(Bench& b) {
  std::vector<double> warm;
  for (int i = 0; i < kWarmLoads; ++i) {
    Run(300);
    b.reported = false;
    QElapsedTimer timer;
    timer.start();
    b.control.LoadMovie(0, b.url(2 + i % (b.pages - 1)));
    if (!b.WaitFirstFrame()) {
      std::fprintf(stderr, "bench_player: a movie never showed\n");
      return false;
    }
    warm.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::printf("warm LoadMovie to first frame: median %.0f ms (min %.0f, max %.0f, %d loads)\n",
              Median(warm), *std::min_element(warm.begin(), warm.end()),
              *std::max_element(warm.begin(), warm.end()), kWarmLoads);
  return true;
}

// Idle: the page up, no movie.
void IdleMemory(Bench& b) {
  b.control.LoadMovie(0, zorva::Text(b.base.toStdString() + "/lesson/none/0010/none.swf"));
  Run(3000);
  std::printf("PSS of the process tree, idle: %.0f MiB (%s); private %.0f MiB\n",
              TreePssMiB(b.Tree()), PssByRole(b.Tree()).c_str(), TreePrivateMiB(b.Tree()));
  std::printf("  written by the tree itself, idle: %.0f MiB\n", TreeDirtyMiB(b.Tree()));
  std::printf("  by kind, idle: %s MiB\n", PssByKind(b.Tree()).c_str());
  std::printf("  the page idle: %s MiB\n", PageMemory(b.ruffle->page()).c_str());
}

// Playing the lesson page after page, as the lesson timer would: first
// the CPU, with nothing else going on in this process (reading every
// process's memory map costs more CPU than the player itself), then the
// memory, sampled four times a second.
void Playing(Bench& b) {
  int page = 1;
  b.control.LoadMovie(0, b.url(page));
  Run(1000);
  const std::map<int, double> before = TreeCpu(b.Tree());
  const ThreadTimes threadsBefore = ThreadCpu(b.Tree());
  QElapsedTimer wall;
  wall.start();
  while (wall.elapsed() < kPlaySeconds * 1000) {
    Run(250);
    if (!b.control.IsPlaying()) b.control.LoadMovie(0, b.url(page = page % b.pages + 1));
  }
  const std::map<int, double> after = TreeCpu(b.Tree());
  const ThreadTimes threadsAfter = ThreadCpu(b.Tree());
  const double seconds = wall.nsecsElapsed() / 1e9;
  double peak = 0;
  std::string peakRoles;
  std::vector<double> samples, privateSamples, dirtySamples;
  QElapsedTimer sampling;
  sampling.start();
  while (sampling.elapsed() < kPlaySeconds * 1000) {
    Run(250);
    if (!b.control.IsPlaying()) b.control.LoadMovie(0, b.url(page = page % b.pages + 1));
    const double now = TreePssMiB(b.Tree());
    samples.push_back(now);
    privateSamples.push_back(TreePrivateMiB(b.Tree()));
    dirtySamples.push_back(TreeDirtyMiB(b.Tree()));
    if (now > peak) {
      peak = now;
      peakRoles = PssByRole(b.Tree());
    }
  }
  const std::string pagePlaying = PageMemory(b.ruffle->page());
  double used = 0;
  std::map<std::string, double> byRole;
  for (const auto& [pid, cpu] : after) {
    auto it = before.find(pid);
    const double share = cpu - (it == before.end() ? 0 : it->second);
    used += share;
    byRole[Role(pid)] += share;
  }
  std::string roles;
  for (const auto& [role, cpu] : byRole) {
    if (!roles.empty()) roles += ", ";
    roles += role + " " + std::to_string(static_cast<int>(100 * cpu / seconds + 0.5));
  }
  std::printf(
      "PSS of the process tree, playing: %.0f MiB highest seen (%s), median %.0f MiB; "
      "private %.0f MiB highest seen\n",
      peak, peakRoles.c_str(), Median(samples),
      *std::max_element(privateSamples.begin(), privateSamples.end()));
  std::printf("  written by the tree itself, playing: %.0f MiB highest seen\n",
              *std::max_element(dirtySamples.begin(), dirtySamples.end()));
  std::printf("  the page playing: %s MiB\n", pagePlaying.c_str());
  std::printf("CPU of the process tree, playing: %.0f%% of one core over %d s (%s)\n",
              100.0 * used / seconds, kPlaySeconds, roles.c_str());
  std::printf("  busiest threads, %% of one core: %s\n",
              TopThreads(threadsBefore, threadsAfter, seconds).c_str());
}

// Page switches as the lesson's tick makes them: a tick every second; the
// tick after a page's first frame loads the next page, plays it and names
// the page after it, as the playback does. The figure is the time from
// that tick to the new page's first frame.
void PageSwitches(Bench& b) {
  std::vector<double> switches;
  QElapsedTimer sinceTick;
  bool shown = true;
  int next = 1;
  const QMetaObject::Connection watch =
      QObject::connect(b.ruffle, &zorva::RufflePlayer::frameReported, [&](int) {
        if (!shown) switches.push_back(sinceTick.nsecsElapsed() / 1e6);
        shown = true;
      });
  for (int tick = 0; tick < 2 * kSwitches + 2 && static_cast<int>(switches.size()) < kSwitches;
       ++tick) {
    Run(1000);
    if (!shown) continue;
    shown = false;
    sinceTick.start();
    b.control.LoadMovie(0, b.url(next = next % b.pages + 1));
    b.control.Play();
    b.control.NextMovies({b.url(next % b.pages + 1)});
  }
  QObject::disconnect(watch);
  if (!switches.empty()) {
    std::printf(
        "page switch, from the tick that loads the page to its first frame: median %.0f ms "
        "(min %.0f, max %.0f, %zu switches)\n",
        Median(switches), *std::min_element(switches.begin(), switches.end()),
        *std::max_element(switches.begin(), switches.end()), switches.size());
  }
}

// The announcement window: another web view on the shared profile, with
// a page of the service's. Ideally it shares the player's renderer.
void AnnouncementView(Bench& b) {
  QWebEngineView announcements;
  announcements.setPage(new QWebEnginePage(zorva::SharedWebProfile(), &announcements));
  announcements.resize(400, 300);
  announcements.show();
  bool loaded = false;
  QObject::connect(&announcements, &QWebEngineView::loadFinished,
                   [&loaded](bool) { loaded = true; });
  announcements.load(QUrl(b.base + "/gonggao.htm"));
  if (!RunUntil([&] { return loaded; }, 30000))
    std::fprintf(stderr, "bench_player: no announcement page\n");
  Run(2000);
  int renderers = 0;
  for (int pid : b.Tree()) renderers += Role(pid) == "renderer";
  std::printf("PSS with an announcement view open too: %.0f MiB (%s; %d renderer%s)\n",
              TreePssMiB(b.Tree()), PssByRole(b.Tree()).c_str(), renderers,
              renderers == 1 ? "" : "s");
}

}  // namespace

int main(int argc, char** argv) {
  zorva::PrepareWebEngine();
  QApplication app(argc, argv);
  // The client gives its start-up pages back once the first movie shows;
  // the figures are the client's.
  zorva::RufflePlayer::WhenFirstMovieShows([] { zorva::ReleaseStartupPagesLater(3000); });
  const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(ZORVA_SERVER_EXE);

  QTemporaryDir temp;
  QString content = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(ZORVA_SAMPLE_CONTENT);
  QString lesson = kSampleLesson;
  QStringList pages =
      QDir(content + "/lesson/" + lesson + "/0010").entryList({"*.swf"}, QDir::Files, QDir::Name);
  if (pages.isEmpty()) {
    content = temp.filePath("content");
    lesson = "bench";
    for (int page = 1; page <= 6; ++page) pages << QString("page%1.swf").arg(page);
  }
  const QString dir = temp.filePath("content/lesson/bench/0010");
  QDir().mkpath(dir);
  for (int page = 1; page <= 6 && lesson == "bench"; ++page) {
    zorva::test::SwfSpec spec = LessonPage(page);
    spec.kind = zorva::test::SwfKind::Zlib;
    std::ofstream(QString("%1/page%2.swf").arg(dir).arg(page).toStdString(), std::ios::binary)
        << zorva::test::MakeSwf(spec);
  }
  QProcess server;
  const QString base = StartServer(server, exe, content, temp.filePath("zorva.db"));
  if (base.isEmpty()) {
    std::fprintf(stderr, "bench_player: %s did not start\n", qPrintable(exe));
    return 1;
  }
  std::printf("load average at start: %s\n", Load().c_str());
  const int kPages = static_cast<int>(pages.size());
  std::printf("lesson: %s, %d pages\n", qPrintable(lesson), kPages);
  auto url = [&](int page) {
    return zorva::Text(QString("%1/lesson/%2/0010/%3")
                           .arg(base, lesson, pages[(page - 1) % kPages])
                           .toStdString());
  };

  if (!zorva::RufflePlayer::Available()) {
    std::fprintf(stderr, "bench_player: the web player cannot run here\n");
    return 1;
  }
  {
    QWebEngineScript watch;
    watch.setName("wasm-watch");
    watch.setSourceCode(kWasmWatch);
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(QWebEngineScript::MainWorld);
    zorva::SharedWebProfile()->scripts()->insert(watch);
  }
  auto* ruffle = new zorva::RufflePlayer;
  // As in the lesson window: what the movies save goes to a learner's file.
  QTemporaryDir learner;
  ruffle->KeepSavedData(zorva::Text((learner.path() + "/movies.json").toStdString()));
  zorva::CShockwaveflash1 control(std::unique_ptr<zorva::MoviePlayer>(ruffle), nullptr);
  control.resize(837, 556);  // the lesson window's player
  control.show();

  Bench bench{ruffle, control, base, url, kPages, static_cast<int>(server.processId())};
  QObject::connect(ruffle, &zorva::RufflePlayer::frameReported,
                   [&bench](int) { bench.reported = true; });
  if (!StartUp(bench) || !WarmLoads(bench)) return 1;
  IdleMemory(bench);
  Playing(bench);
  PageSwitches(bench);
  AnnouncementView(bench);
  std::printf("load average at end: %s\n", Load().c_str());
  server.terminate();
  server.waitForFinished(5000);
  return 0;
}

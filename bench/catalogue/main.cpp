// Times the lesson window's LoadCatalogue end to end: the catalogue fetched
// from zorva-server on the loopback, the tree built and the entry table
// filled, with the indexed lookups the window uses and, for comparison, with
// a plain GetXmlValue scan per question.
//
// Usage: bench_catalogue [ZORVA_SERVER]   (default: the built zorva-server)
//
// The window is a real lesson window (offscreen unless QT_QPA_PLATFORM says
// otherwise), shown, with the headless movie player. Each figure is the
// median of 5 loads after one warm-up load; "load" is the call itself, "+
// events" adds handling what the load left queued (layout and painting of
// the new tree), "cpu" is the load's CPU time on the window's thread (the
// server's work on the fetch not included). The fetch alone is timed too,
// with FetchText.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_server.h"
#include "lessons/catalogue_search.h"
#include "lessons/catalogue_tree.h"
#include "lessons/learner.h"
#include "lessons/lesson_form.h"
#include "median.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "platform/program_values.h"
#include "platform/quit.h"
#include "xml_lookup/catalogue_generator.h"

namespace {

using zorva::bench::Median;
using zorva::bench::StartServer;

using zorva::CatalogueLookup;
using zorva::Text;

constexpr int kRuns = 5;

struct Figures {
  double loadMs;
  double withEventsMs;
  double cpuMs;  // the load's CPU time on this thread
};

// CPU time of this thread: what the load costs whatever else the machine
// is doing.
double ThreadCpuMs() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Figures TimeLoads(zorva::lesson_form& form, CatalogueLookup lookup) {
  std::vector<double> load;
  std::vector<double> withEvents;
  std::vector<double> cpu;
  form.LoadCatalogue(lookup);  // warm-up
  QApplication::processEvents();
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    const double cpuStart = ThreadCpuMs();
    timer.start();
    form.LoadCatalogue(lookup);
    load.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    cpu.push_back(ThreadCpuMs() - cpuStart);
    QApplication::processEvents();
    withEvents.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  return {Median(load), Median(withEvents), Median(cpu)};
}

double TimeFetch() {
  const Text url = zorva::requests::Catalogue(zorva::ServerBaseAddress());
  std::vector<double> fetch;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    const Text body = zorva::FetchText(url);
    fetch.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (body.IsEmpty()) return -1;
  }
  return Median(fetch);
}

// The entry table and the tree's items as one text, to compare two loads.
std::string Snapshot(const zorva::lesson_form& form) {
  std::string out;
  for (int i = 0; i < form.Entries().Count(); ++i) {
    const zorva::CatalogueEntry& e = form.Entries().Row(i);
    out += e.title.str() + '|' + e.dir.str() + '|' + e.type.str() + '|' + e.fileName.str() + '\n';
  }
  QTreeWidgetItemIterator it(form.Tree());
  for (; *it; ++it) out += (*it)->text(0).toStdString() + '\n';
  return out;
}

// The catalogue search on the window's tree: each keystroke of typing a
// lesson's title and deleting it again, timed from the field's change to
// the tree laid out and painted; the median of kRuns rounds per keystroke.
struct Keystroke {
  QString text;
  int matches = 0;
  double medianMs = 0;
  double medianCpuMs = 0;  // the thread's own processor time
};

std::vector<Keystroke> TimeSearch(zorva::lesson_form& form) {
  std::vector<Keystroke> keys;
  for (const char* text : {"第", "第1", "第12", "第123", "第1234", "第1234课", "第1234", "第123",
                           "第12", "第1", "第", ""})
    keys.push_back({QString::fromUtf8(text)});
  zorva::CatalogueSearch& search = *form.Search();
  std::vector<std::vector<double>> times(keys.size());
  std::vector<std::vector<double>> cpu(keys.size());
  for (int run = 0; run < kRuns; ++run) {
    search.Open();
    QApplication::processEvents();
    for (size_t i = 0; i < keys.size(); ++i) {
      QElapsedTimer timer;
      timer.start();
      const double cpuStart = ThreadCpuMs();
      keys[i].matches = search.Narrow(keys[i].text);
      QApplication::processEvents();
      times[i].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      cpu[i].push_back(ThreadCpuMs() - cpuStart);
    }
    search.Close();
    QApplication::processEvents();
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    keys[i].medianMs = Median(times[i]);
    keys[i].medianCpuMs = Median(cpu[i]);
  }
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("ZORVA_PLAYER", "timeline");
  QApplication app(argc, argv);
  zorva::InstallQtMessagePump();
  const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZORVA_SERVER_EXE);

  QTemporaryDir dir;
  if (!dir.isValid() || !QDir(dir.path()).mkpath("lesson")) {
    std::fprintf(stderr, "cannot make a temporary content folder\n");
    return 1;
  }
  QProcess server;
  const QString base = StartServer(server, exe, dir.path(), dir.filePath("zorva.db"));
  if (base.isEmpty()) {
    std::fprintf(stderr, "zorva-server did not start: %s\n", qPrintable(exe));
    return 1;
  }
  zorva::SetServerBaseAddress(Text(base.toStdString()));

  std::printf("LoadCatalogue end to end against zorva-server on %s (median of %d loads,\n",
              qPrintable(base), kRuns);
  std::printf(
      "wall-clock ms; \"+ events\" adds the layout and painting the load left queued).\n\n");
  std::printf("%8s %9s %7s %9s %9s %9s %9s %9s %9s %5s\n", "lessons", "bytes", "fetch", "indexed",
              "+ events", "cpu", "plain", "+ events", "cpu", "same");
  bool allSame = true;
  Figures indexed10000{};
  std::vector<Keystroke> search10000;
  for (int lessons : {100, 1000, 10000}) {
    const Text catalogue = zorva::bench::MakeCatalogue(lessons);
    std::ofstream(dir.filePath("lesson/lesson_list.xml").toStdString(), std::ios::binary)
        << catalogue.str();

    zorva::lesson_form form;
    zorva::Learner learner("", "");  // keeps nothing
    if (!form.Create(nullptr, learner)) return 1;
    form.show();
    QApplication::processEvents();
    const double fetch = TimeFetch();
    const Figures indexed = TimeLoads(form, CatalogueLookup::Indexed);
    const std::string indexedSnapshot = Snapshot(form);
    const Figures plain = TimeLoads(form, CatalogueLookup::Plain);
    const bool same = indexedSnapshot == Snapshot(form) && form.Entries().Count() == lessons;
    allSame = allSame && same;
    if (lessons == 10000) {
      indexed10000 = indexed;
      search10000 = TimeSearch(form);
    }
    std::printf("%8d %9d %7.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %5s\n", lessons,
                catalogue.GetLength(), fetch, indexed.loadMs, indexed.withEventsMs, indexed.cpuMs,
                plain.loadMs, plain.withEventsMs, plain.cpuMs, same ? "yes" : "NO");
    std::fflush(stdout);
  }
  std::printf("\n10,000 lessons with indexed lookups: %.1f ms wall clock, %.1f ms CPU time\n",
              indexed10000.loadMs, indexed10000.cpuMs);
  std::printf("(target: under 150 ms; the wall clock counts whatever else the machine does)\n");
  std::printf("tree and entry table of both lookups identical: %s\n", allSame ? "yes" : "NO");
  std::printf(
      "\nCatalogue search on the 10,000-lesson tree: each keystroke of typing a title\n"
      "and deleting it, until the tree is laid out and painted (median of %d rounds).\n\n",
      kRuns);
  std::printf("%-12s %8s %10s %10s\n", "field", "matches", "wall ms", "cpu ms");
  double slowest = 0;
  double slowestCpu = 0;
  for (const Keystroke& k : search10000) {
    std::printf("%-12s %8d %10.2f %10.2f\n", k.text.isEmpty() ? "(empty)" : qPrintable(k.text),
                k.matches, k.medianMs, k.medianCpuMs);
    slowest = std::max(slowest, k.medianMs);
    slowestCpu = std::max(slowestCpu, k.medianCpuMs);
  }
  std::printf(
      "\nslowest keystroke: %.1f ms wall clock, %.1f ms processor time of the\n"
      "user-interface thread (target: under 30 ms)\n",
      slowest, slowestCpu);
  server.terminate();
  server.waitForFinished(5000);
  return allSame ? 0 : 1;
}

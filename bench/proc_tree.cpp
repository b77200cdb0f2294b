// Memory and processor time of a process tree, read from /proc.
//
//   bench_proc_tree pss PID
//       the tree's PSS in MiB (the sum of Pss in each process's
//       smaps_rollup) and the memory it wrote itself (Private_Dirty, which
//       unlike PSS does not move with other programs mapping the same
//       libraries), each the median of three readings half a second apart
//   bench_proc_tree cpu PID WARMUP SECONDS
//       waits WARMUP seconds, then prints the tree's processor time over
//       the next SECONDS seconds (utime + stime of each process) as a
//       percentage of one core, how many processes the tree had, and its
//       busiest threads as "process/thread percent" (process by its --type
//       or command name)
//
// The tree is PID and every process below it. A process that ends inside
// the window takes its time with it; one that starts inside it counts from
// its start.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "proc_reader.h"

namespace {

using namespace zorva::bench;

constexpr char kUsage[] =
    "usage: bench_proc_tree pss PID\n"
    "       bench_proc_tree cpu PID WARMUP SECONDS\n";

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A whole number or a number of seconds, all of ARG; false for anything else.
template <typename Number>
bool Parse(const char* arg, Number& number) {
  char* end = nullptr;
  number = static_cast<Number>(std::strtod(arg, &end));
  return *arg && !*end;
}

double MedianOfThree(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[1];
}

int Pss(int root) {
  std::vector<double> pss, written;
  for (int i = 0; i < 3; ++i) {
    if (i) Sleep(0.5);
    pss.push_back(TreePssMiB(ProcessTree(root)));
    written.push_back(TreeDirtyMiB(ProcessTree(root)));
  }
  std::printf("%.0f %.0f\n", MedianOfThree(pss), MedianOfThree(written));
  return 0;
}

int Cpu(int root, double warmup, double seconds) {
  Sleep(warmup);
  const std::map<int, double> before = TreeCpu(ProcessTree(root));
  const ThreadTimes threadsBefore = ThreadCpu(ProcessTree(root));
  const auto start = std::chrono::steady_clock::now();
  Sleep(seconds);
  const std::map<int, double> after = TreeCpu(ProcessTree(root));
  const ThreadTimes threadsAfter = ThreadCpu(ProcessTree(root));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double used = 0;
  for (const auto& [pid, cpu] : after) {
    auto it = before.find(pid);
    used += cpu - (it == before.end() ? 0 : it->second);
  }
  std::printf("%.1f %zu %s\n", 100 * used / elapsed, after.size(),
              TopThreads(threadsBefore, threadsAfter, elapsed, 1).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  int root = 0;
  double warmup = 0, seconds = 0;
  if (argc == 3 && command == "pss" && Parse(argv[2], root) && root > 0) return Pss(root);
  if (argc == 5 && command == "cpu" && Parse(argv[2], root) && root > 0 && Parse(argv[3], warmup) &&
      Parse(argv[4], seconds))
    return Cpu(root, warmup, seconds);
  std::fputs(kUsage, stderr);
  return 2;
}

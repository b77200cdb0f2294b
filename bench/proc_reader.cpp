/*
 * Reads Linux /proc text files for a process tree and turns them into memory, processor-time and
 * load figures. Every per-process read goes through ReadFile, which returns an empty string for a
 * file that cannot be opened, so a process that has ended reads as empty and its figures come out
 * as zero, "?" or absent. FieldsAfterName is the shared stat parser that CpuSeconds, Parent and
 * SinceProcessStart index into. ProcessTree yields the pid list that the Tree sums, PssByRole,
 * PssByKind, TreeCpu and ThreadCpu consume, and TopThreads compares two ThreadCpu samples the
 * caller takes some seconds apart.
 */
#include "proc_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorva::bench {

namespace {

// A file that cannot be opened leaves the stream failed, so the iterator range is empty and the
// result is "".
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

std::string ProcFile(int pid, const char* name) {
  return ReadFile("/proc/" + std::to_string(pid) + "/" + name);
}

// The fields of a stat file after the command name, which may hold spaces
// and parentheses: the first is field 3 (the state).
std::vector<std::string> FieldsAfterName(const std::string& stat) {
  // The last ')' is used because the name itself may contain one: "12 (a) b) S 1" still yields "S"
  // first.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// User and system time (fields 14 and 15) of a stat file in seconds; 0 for
// one that could not be read.
double CpuSeconds(const std::string& stat) {
  const std::vector<std::string> fields = FieldsAfterName(stat);
  // Field 3 sits at index 0, so utime (14) is index 11 and stime (15) index 12; at 100 ticks a
  // second, 250 + 50 ticks give 3.0 s.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
}

}  // namespace

double SinceProcessStart() {
  // Field 22: the start time in ticks since boot.
  const double startMs =
      std::stod(FieldsAfterName(ReadFile("/proc/self/stat"))[19]) * 1000.0 / sysconf(_SC_CLK_TCK);
  // The kernel counts the start time from boot, so the boot-time clock gives the same base and the
  // difference is the age in ms.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6 - startMs;
}

std::vector<int> ProcessTree(int root, int leaveOut) {
  // Breadth-first walk: the vector grows while it is scanned, so an index is used where push_back
  // would invalidate an iterator.
  std::vector<int> tree{root ? root : static_cast<int>(getpid())};
  for (size_t i = 0; i < tree.size(); ++i) {
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
    // The error_code form makes a vanished process's task directory yield no entries instead of
    // throwing.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream children(task.path() / "children");
      for (int pid = 0; children >> pid;) {
        // LEAVE_OUT is never added, so nothing below it is ever visited; the find keeps a pid from
        // being walked twice.
        if (pid != leaveOut && std::find(tree.begin(), tree.end(), pid) == tree.end())
          tree.push_back(pid);
      }
    }
  }
  return tree;
}

std::string CommandRole(int pid) {
  // A process that renames itself may join its arguments with spaces.
  std::string cmdline = ProcFile(pid, "cmdline");
  // Arguments are NUL-separated, so both NUL-joined and space-joined command lines split into the
  // same words.
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  std::istringstream in(cmdline);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return "?";
  for (const std::string& word : words) {
    // The 7 characters of "--type=" are dropped: "--type=gpu-process" gives "gpu-process".
    if (word.rfind("--type=", 0) == 0) return word.substr(7);
  }
  // With no --type, "/usr/bin/foo --x" gives "foo".
  return std::filesystem::path(words[0]).filename().string();
}

int Parent(int pid) {
  const std::vector<std::string> fields = FieldsAfterName(ProcFile(pid, "stat"));
  // Index 1 is field 4, the parent pid.
  return fields.size() > 1 ? std::stoi(fields[1]) : 0;
}

std::string Role(int pid) {
  if (pid == getpid()) return "client";
  // Renderers are forked from a zygote and keep its command line: a
  // zygote's child is a renderer.
  const std::string role = CommandRole(pid);
  // For a gone process Parent gives 0, whose cmdline cannot be read, so the role stays "zygote".
  if (role == "zygote" && CommandRole(Parent(pid)) == "zygote") return "renderer";
  return role;
}

double RollupMiB(int pid, const std::string& field) {
  std::istringstream rollup(ProcFile(pid, "smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    // Matching "Pss:" keeps "Pss" from matching lines such as "Pss_Anon:"; stod skips the padding
    // and stops at " kB", and 2048 kB gives 2.0 MiB.
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

double TreePssMiB(const std::vector<int>& tree) {
  double mib = 0;
  for (int pid : tree) mib += RollupMiB(pid, "Pss");
  return mib;
}

double TreePrivateMiB(const std::vector<int>& tree) {
  double mib = 0;
  for (int pid : tree) mib += RollupMiB(pid, "Private_Clean") + RollupMiB(pid, "Private_Dirty");
  return mib;
}

double TreeDirtyMiB(const std::vector<int>& tree) {
  double mib = 0;
  for (int pid : tree) mib += RollupMiB(pid, "Private_Dirty");
  return mib;
}

std::string PssByRole(const std::vector<int>& tree) {
  std::map<std::string, double> roles;
  for (int pid : tree) roles[Role(pid)] += RollupMiB(pid, "Pss");
  std::string out;
  for (const auto& [role, mib] : roles) {
    if (!out.empty()) out += ", ";
    // Adding 0.5 before truncating rounds to nearest: 179.6 prints as 180; the map orders roles by
    // name.
    out += role + " " + std::to_string(static_cast<int>(mib + 0.5));
  }
  return out;
}

std::string PssByKind(const std::vector<int>& tree) {
  std::map<std::string, double> kinds;
  for (int pid : tree) {
    std::istringstream smaps(ProcFile(pid, "smaps"));
    std::string line, kind;
    while (std::getline(smaps, line)) {
      const std::string first = line.substr(0, line.find(' '));
      // Field lines such as "Pss:" end in a colon, a header's address range does not; the kind set
      // here applies to the Pss lines that follow it.
      if (!first.empty() && first.back() != ':') {  // a mapping's header, not one of its fields
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        const unsigned long long start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        // 64ull << 20 is 67108864, so an unnamed mapping at 0x7f0004000000 counts as C heap.
        if (name == "[heap]" || (name.empty() && start % (64ull << 20) == 0)) {
          kind = "C heap";
        } else if (name.rfind("/memfd:", 0) == 0 || name.rfind("/dev/shm", 0) == 0 ||
                   name.find("(deleted)") != std::string::npos) {
          kind = "shared";
        } else if (!name.empty() && name[0] == '/') {
          kind = "files";
        } else {
          kind = "other";
        }
      } else if (line.rfind("Pss:", 0) == 0) {
        kinds[kind] += std::stod(line.substr(4)) / 1024;
      }
    }
  }
  std::string out;
  for (const char* kind : {"files", "C heap", "other", "shared"}) {
    if (!out.empty()) out += ", ";
    // operator[] inserts missing kinds, so all four always print, as 0 when absent.
    out += std::string(kind) + " " + std::to_string(static_cast<int>(kinds[kind] + 0.5));
  }
  return out;
}

std::string Load() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  // The three load averages are copied as text; an unreadable file gives two spaces.
  return one + " " + five + " " + fifteen;
}

std::map<int, double> TreeCpu(const std::vector<int>& tree) {
  std::map<int, double> cpu;
  for (int pid : tree) {
    const std::string stat = ProcFile(pid, "stat");
    // A gone process is left out of the map rather than recorded as 0.
    if (!stat.empty()) cpu[pid] = CpuSeconds(stat);
  }
  return cpu;
}

ThreadTimes ThreadCpu(const std::vector<int>& tree) {
  ThreadTimes cpu;
  for (int pid : tree) {
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      const std::string stat = ReadFile(task.path() / "stat");
      const size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      // The thread name lies between the first '(' and the last ')'.
      std::string name = stat.substr(open + 1, close - open - 1);
      // Numbered pools ("ThreadPoolForeg", "Chrome_ChildIOT") count as one.
      while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
        name.pop_back();
      // The thread id is the task directory's name.
      cpu[{pid, std::stoi(task.path().filename().string()), name}] = CpuSeconds(stat);
    }
  }
  return cpu;
}

std::string TopThreads(const ThreadTimes& before, const ThreadTimes& after, double seconds,
                       int decimals) {
  std::map<std::string, double> byName;
  for (const auto& [key, cpu] : after) {
    auto it = before.find(key);
    byName[Role(std::get<0>(key)) + "/" + std::get<2>(key)] +=
        cpu - (it == before.end() ? 0 : it->second);
  }
  std::vector<std::pair<double, std::string>> sorted;
  // Negating makes the ascending sort put the busiest first, ties ordered by name.
  for (const auto& [name, cpu] : byName) sorted.emplace_back(-cpu, name);
  std::sort(sorted.begin(), sorted.end());
  // Below half the last place a figure would print as zero.
  double smallest = 0.5;
  // With DECIMALS 1 the threshold is 0.05.
  for (int i = 0; i < decimals; ++i) smallest /= 10;
  std::string out;
  for (size_t i = 0; i < sorted.size() && i < 8; ++i) {
    // 0.3 CPU seconds over 5 s is 6 percent of one core.
    const double percent = -100 * sorted[i].first / seconds;
    // The list is descending, so the first figure under the threshold ends it.
    if (percent < smallest) break;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.*f", decimals, percent);
    if (!out.empty()) out += ", ";
    out += sorted[i].second + " " + figure;
  }
  return out;
}

}  // namespace zorva::bench

// What the benchmarks read from /proc about a process tree: its memory
// (PSS, private and written memory, by process role and by kind), its
// processor time by process and by thread, and the machine's load. Linux
// only; a process that ends while it is read counts as empty.

#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zorva::bench {

// Milliseconds since this process started, from the kernel's record.
double SinceProcessStart();

// ROOT (this process when 0) and every process below it, but LEAVE_OUT and
// what runs below it (0 leaves nothing out). Children are found through
// /proc/PID/task/*/children, so the walk reads only the tree's own entries.
std::vector<int> ProcessTree(int root = 0, int leaveOut = 0);

// The web engine role a process's command line names with --type=
// ("renderer", "zygote", "utility", ...), else the file name of its
// command; "?" for a process that is gone.
std::string CommandRole(int pid);

// The parent of a process; 0 for one that is gone.
int Parent(int pid);

// What a process of the tree is: "client" for this one, else its command
// role, with a zygote's child a renderer.
std::string Role(int pid);

// One field of a process's memory summary ("Pss", "Private_Dirty", ...).
double RollupMiB(int pid, const std::string& field);

double TreePssMiB(const std::vector<int>& tree);

// Memory no other process shares. PSS also charges a share of the web
// engine's libraries, which moves with how many other programs on the
// machine map them; this does not.
double TreePrivateMiB(const std::vector<int>& tree);

// Memory the tree wrote to itself (heaps, WebAssembly memory, the picture):
// of the figures here the one that least depends on what else runs on the
// machine.
double TreeDirtyMiB(const std::vector<int>& tree);

// PSS by role, "client 180, renderer 200, ...".
std::string PssByRole(const std::vector<int>& tree);

// The tree's PSS by kind of memory: "files 120, C heap 75, other 95,
// shared 3". Files are the program's and libraries' code and data mapped
// from disk (mostly the web engine's, shared between its processes); the C
// heap is the C library allocator's main heap and its per-thread pools
// (anonymous mappings that start on a 64 MiB boundary, as glibc places
// them); other is the rest of the anonymous memory: the script heap, the
// WebAssembly memory, compiled code and the engine's own allocators.
std::string PssByKind(const std::vector<int>& tree);

// The machine's load averages, printed beside the figures: on a busy
// machine every figure here grows.
std::string Load();

// CPU seconds used so far by the processes of the tree that still run.
std::map<int, double> TreeCpu(const std::vector<int>& tree);

// CPU seconds used so far by each thread of the tree, by process, thread
// id and thread name.
using ThreadTimes = std::map<std::tuple<int, int, std::string>, double>;
ThreadTimes ThreadCpu(const std::vector<int>& tree);

// The eight threads that used the most CPU between two samples, as
// percentages of one core with DECIMALS places: "client/VizCompositorTh 6,
// renderer/CrRendererMain 5, ...". Threads of the same role and name count
// as one; those that would show as zero are left out.
std::string TopThreads(const ThreadTimes& before, const ThreadTimes& after, double seconds,
                       int decimals = 0);

}  // namespace zorva::bench

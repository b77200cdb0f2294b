#!/usr/bin/env python3
"""Memory and processor time of a process tree, read from /proc.

  proc_tree.py pss PID
      the tree's PSS in MiB (the sum of Pss in each process's smaps_rollup)
      and the memory it wrote itself (Private_Dirty, which unlike PSS does
      not move with other programs mapping the same libraries), each the
      median of three readings half a second apart
  proc_tree.py cpu PID WARMUP SECONDS
      waits WARMUP seconds, then prints the tree's processor time over the
      next SECONDS seconds (utime + stime of each process) as a percentage
      of one core, how many processes the tree had, and its busiest threads
      as "process/thread percent" (process by its --type or command name)

The tree is PID and every process below it, children found through
/proc/PID/task/*/children. A process that ends inside the window takes its
time with it; one that starts inside it counts from its start.
"""

import os
import statistics
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def tree(root):
    pids, i = [root], 0
    while i < len(pids):
        tasks = f"/proc/{pids[i]}/task"
        try:
            for task in os.listdir(tasks):
                with open(f"{tasks}/{task}/children") as f:
                    pids.extend(int(p) for p in f.read().split() if int(p) not in pids)
        except OSError:
            pass
        i += 1
    return pids


def rollup_kib(pid, fields):
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.split(":")[0] in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kib(pid):
    return rollup_kib(pid, ("Pss",))


def tree_pss_mib(root):
    return sum(pss_kib(p) for p in tree(root)) / 1024


def tree_written_mib(root):
    return sum(rollup_kib(p, ("Private_Dirty",)) for p in tree(root)) / 1024


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime (fields 14, 15)
    except (OSError, IndexError):
        return None


def tree_cpu(root):
    ticks = {}
    for pid in tree(root):
        t = cpu_ticks(pid)
        if t is not None:
            ticks[pid] = t
    return ticks


def command_role(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return "?"
    # A process that renames itself may join its arguments with spaces.
    words = b" ".join(args).split()
    for word in words:
        if word.startswith(b"--type="):
            return word[7:].decode()
    return os.path.basename(words[0].decode()) if words else "?"


def parent(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def role(pid):
    # Qt WebEngine's renderers keep the command line of the zygote that
    # forked them.
    own = command_role(pid)
    if own == "zygote" and command_role(parent(pid)) == "zygote":
        return "renderer"
    return own


def thread_cpu(root):
    ticks = {}
    for pid in tree(root):
        name_of_process = role(pid)
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    text = f.read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")].rstrip("0123456789")
            fields = text.rsplit(")", 1)[1].split()
            ticks[(pid, int(tid), f"{name_of_process}/{name}")] = int(fields[11]) + int(fields[12])
    return ticks


def main(argv):
    if len(argv) == 3 and argv[1] == "pss":
        root = int(argv[2])
        pss, private = [], []
        for i in range(3):
            if i:
                time.sleep(0.5)
            pss.append(tree_pss_mib(root))
            private.append(tree_written_mib(root))
        print(f"{statistics.median(pss):.0f} {statistics.median(private):.0f}")
        return 0
    if len(argv) == 5 and argv[1] == "cpu":
        root, warmup, seconds = int(argv[2]), float(argv[3]), float(argv[4])
        time.sleep(warmup)
        before, threads_before = tree_cpu(root), thread_cpu(root)
        start = time.monotonic()
        time.sleep(seconds)
        after, threads_after = tree_cpu(root), thread_cpu(root)
        elapsed = time.monotonic() - start
        used = sum(t - before.get(pid, 0) for pid, t in after.items())
        by_name = {}
        for key, t in threads_after.items():
            by_name[key[2]] = by_name.get(key[2], 0) + t - threads_before.get(key, 0)
        busiest = sorted(by_name.items(), key=lambda item: -item[1])[:8]
        threads = ", ".join(f"{name} {100 * t / TICK / elapsed:.1f}" for name, t in busiest if t > 0)
        processes = len(after)
        print(f"{100 * used / TICK / elapsed:.1f} {processes} {threads}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

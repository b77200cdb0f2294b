#include "platform/startup_pages.h"

#include <QTimer>
#include <QtDebug>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <malloc.h>
#include <sys/mman.h>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace zorva {

int ReleaseStartupPages() {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return -1;
  int advised = 0;
  bool refused = false;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    // Private read-only mappings of files: code and constant data. Shared
    // ones (fonts, memory shared with the web engine's processes) and
    // anything writable stay as they are.
    if (path.empty() || path.front() != '/' || (perms != "r-xp" && perms != "r--p")) continue;
    const auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT) == 0) {
      ++advised;
    } else if (errno == EINVAL) {
      refused = true;
    }
  }
  // Refused everywhere: a kernel before 5.4, which does not know the advice.
  if (advised == 0 && refused) return -1;
  // What the C library's heap holds free goes back as well.
  malloc_trim(0);
  return advised;
}

void ReleaseStartupPagesLater(int delayMs) {
  QTimer::singleShot(
      delayMs, [] { qDebug("start-up pages released from %d mappings", ReleaseStartupPages()); });
}

}  // namespace zorva

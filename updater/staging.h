#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "updater/update_job.h"
#include "updater/update_result.h"
#include "workfolder/folder_handles.h"

namespace zorva {

// This run's staging folder under "dl/" ("update-" and random letters),
// locked for as long as the run lasts (so that another updater's recovery
// leaves it alone) and removed when the run ends, unless told to keep it.
class Staging {
 public:
  explicit Staging(int dl);
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  bool Ok() const { return m_dir.Ok(); }
  int Dir() const { return m_dir.Get(); }
  std::string Name() const;  // "dl/update-…", for messages
  void Keep() { m_keep = true; }

 private:
  int m_dl;
  Fd m_dir;
  std::string m_name;
  bool m_keep = false;
};

// Puts the staged files of the job's files numbered in which ("new/<n>" in
// the staging folder, n counting from 1) in place, the version file last.
// Each old file first gets a second link in "old/", so the destination
// never goes missing; the journal written before the first change lets a
// later start roll back a run that was killed. On a failure or cancel this
// run rolls back itself.
UpdateResult InstallStaged(const UpdateJob& job, const std::vector<size_t>& which, int work,
                           Staging& staging, UpdaterView& view, const std::atomic<bool>& cancel);

}  // namespace zorva

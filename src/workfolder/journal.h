#pragma once

#include <optional>
#include <string>
#include <vector>

#include "workfolder/folder_handles.h"

namespace zorva {

// One replacement as the journal records it: the destination, and whether
// it had an old file, kept as the staging folder's "old/<number>" while the
// run lasts.
struct JournalEntry {
  int number = 0;
  bool hadOld = false;
  std::string local;
};

// What a run is about to do to the working directory, written into its
// staging folder before the first change: the folders it creates and every
// replacement. A run that ends before it could remove the journal (a kill,
// a power loss) is rolled back from it at the next start.
struct Journal {
  std::vector<std::string> createdFolders;  // top-down
  std::vector<JournalEntry> entries;        // in the order of replacement
};

// Writes the journal whole and durably into the staging folder; false when
// it could not.
bool WriteJournal(int staging, const Journal& journal);

// The journal of a staging folder; nothing when it has none.
std::optional<Journal> ReadJournal(int staging);

// Removes the journal: the run is committed. False when it could not.
bool RemoveJournal(int staging);

// Puts back what the journal describes: every old file from "old/" over its
// destination, every destination without an old file that the run put in
// place removed, the created folders removed again when empty. Steps that
// never happened are skipped (an old file without its second link in
// "old/" was never replaced; a new file still in the staging folder's
// "new/" was never put in place), and a file that is not there, or whose
// name the file system cannot even hold, was never made: so it works at
// whatever point the run stopped. False when something could not be put
// back; the destinations left changed then go into leftChanged.
bool RollBack(int work, int staging, const Journal& journal,
              std::vector<std::string>* leftChanged = nullptr);

// Finishes what interrupted runs left in work's "dl/": each staging folder
// that no running updater holds is rolled back from its journal, if any,
// and removed. Returns how many runs were rolled back; a message naming
// what could not be put back goes into problem. The caller holds the
// working directory's update lock (TakeUpdateLock).
int RecoverInterruptedRuns(int work, std::string* problem);

// The same for the working directory at workDir, under its update lock (0
// when it cannot be opened). While another updater holds the lock nothing
// is done (that updater recovers for itself) and busy, when given, is set.
int RecoverInterruptedRuns(const std::string& workDir, std::string* problem, bool* busy = nullptr);

}  // namespace zorva

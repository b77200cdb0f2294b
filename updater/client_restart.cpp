/*
 * Decides whether the updater restarts the client and how long it waits, reads the handed-over
 * client's process number, and picks the program to restart.
 */
#include "updater/client_restart.h"

#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "workfolder/hand_off.h"

namespace zorva {

ClientRestart DecideClientRestart(const UpdateResult& result, bool handedOver) {
  if (result.restartKnown) {
    // A job whose restart flag was read waits 60000 ms; one that could not be read waits 10000 ms.
    return {result.restart && (handedOver || result.outcome == UpdateOutcome::Applied), 60000};
  }
  return {handedOver, 10000};
}

pid_t ClientPidFrom(const char* value) {
  if (!value) return 0;
  char* end = nullptr;
  // An empty value parses as 0 with end at the terminator, so pid > 1 rejects it; trailing text
  // such as "12x" fails the *end check.
  const long pid = std::strtol(value, &end, 10);
  // (A number past pid_t's range is no process, not the process it would
  // wrap around to.)
  return (end && *end == '\0' && pid > 1 && pid <= std::numeric_limits<pid_t>::max())
             ? static_cast<pid_t>(pid)
             : 0;
}

std::filesystem::path ClientProgram(const std::filesystem::path& work) {
  const char* handedOver = std::getenv(kClientProgramEnv);
  // Falls back to work/zorva when the variable is unset, empty or names a file that cannot be
  // executed.
  if (handedOver && *handedOver && ::access(handedOver, X_OK) == 0) return handedOver;
  return work / "zorva";
}

}  // namespace zorva

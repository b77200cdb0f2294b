#pragma once

#include <sys/types.h>

#include <filesystem>

#include "updater/update_result.h"

namespace zorva {

// Whether the updater starts the client again, and how long it first waits
// for the client that handed over to end.
struct ClientRestart {
  bool start = false;
  int waitMs = 0;
};

// The client is started again when it ended for this job: it handed over a
// job that restarts it (as far as the job could be read, whatever came of
// it: applied, refused, failed or cancelled), or a job that could not be
// read at all and it ended soon after. A client that handed over an item
// keeps running and is left alone. Without a client that handed over
// (handedOver false), only an applied restarting job starts one.
ClientRestart DecideClientRestart(const UpdateResult& result, bool handedOver);

// The client that handed over, from the value of ZORVA_CLIENT_PID
// (kClientPidEnv): a decimal process number above 1, else 0 (none).
pid_t ClientPidFrom(const char* value);

// The client to start again: the program that handed over
// (ZORVA_CLIENT_PROGRAM, when it can be run), else "zorva" in the working
// directory.
std::filesystem::path ClientProgram(const std::filesystem::path& work);

}  // namespace zorva

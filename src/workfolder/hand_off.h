#pragma once

namespace zorva {

// What the client hands the updater, and where: both programs spell these
// names from here.

// The job the updater applies, in the working directory: the program's
// job, or an item's moved over it by the client.
inline constexpr char kJobFolder[] = "dl";
inline constexpr char kJobFileName[] = "download.xml";
inline constexpr char kJobFile[] = "dl/download.xml";

// The start of the name of an updater's staging folder in "dl/"; a run
// holds its folder locked while it lasts.
inline constexpr char kStagingPrefix[] = "update-";

// The environment the client leaves for the updater it starts: its process
// number, waited for before a restarting job touches a file, and the
// program to start again when the job is done.
inline constexpr char kClientPidEnv[] = "ZORVA_CLIENT_PID";
inline constexpr char kClientProgramEnv[] = "ZORVA_CLIENT_PROGRAM";

}  // namespace zorva

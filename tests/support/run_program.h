#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace zorva::test {

struct ProgramResult {
  int exitCode = -1;  // -1 when the program did not end by itself
  std::string out;
  std::string err;
};

// Runs a program with the arguments as raw bytes and waits for it. Its stdout
// and stderr are caught in two files in scratch, so that neither pipe can
// fill up and block; the files are removed again.
inline ProgramResult RunProgram(const char* program, const std::filesystem::path& scratch,
                                const std::vector<std::string>& args) {
  const std::filesystem::path outPath = scratch / ".stdout", errPath = scratch / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ProgramResult r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  }
  r.out = ReadFileBytes(outPath);
  r.err = ReadFileBytes(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

// How a program ended: its exit code, or the signal that ended it.
struct ProgramEnd {
  int exitCode = -1;  // -1 when it did not exit by itself
  int signal = 0;     // the signal that ended it, or 0
};

// Runs a program without arguments in dir, with the environment variables
// given ("NAME=value") added, its stdout going nowhere and its stderr a pipe
// whose reader has already gone, as when whoever started it has closed its
// end. Waits up to timeoutSeconds, then kills it.
inline ProgramEnd RunWithClosedStderr(const char* program, const std::filesystem::path& dir,
                                      const std::vector<std::string>& environment,
                                      int timeoutSeconds = 60) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int pipe[2];
    if (::pipe(pipe) != 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::close(pipe[0]);
    ::dup2(pipe[1], 2);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ProgramEnd end;
  int status = 0;
  for (int tenth = 0; pid > 0; ++tenth) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (tenth == timeoutSeconds * 10) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return end;
    }
    ::usleep(100 * 1000);
  }
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace zorva::test

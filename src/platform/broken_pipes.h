#pragma once

namespace zorva {

// Keeps the program alive when a stream it writes to has lost its reader
// (stderr a pipe whose other end was closed, a terminal gone away): a write
// there fails with EPIPE, and the log line it carried is lost, nothing more.
// Left as it is, SIGPIPE would end the program, an updater before it starts
// the client again. The signal is caught by a handler that does nothing,
// not ignored: a caught signal is back to its default in every program
// started later, which an ignored one would not be. Call early in main.
void SurviveBrokenPipes();

}  // namespace zorva

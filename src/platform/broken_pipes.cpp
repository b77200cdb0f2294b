/*
 * Installs an empty SIGPIPE handler with SA_RESTART, so calls the signal interrupts resume rather
 * than fail.
 */
#include "platform/broken_pipes.h"

#include <signal.h>

namespace zorva {

namespace {

void Nothing(int) {}

}  // namespace

void SurviveBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = Nothing;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace zorva

// Runs a command of the user's (the shell's command line) and takes the
// first line it prints, with the event loop running meanwhile: how the
// access token of an OAuth2 account is got. The token is never stored.
#pragma once

#include <cstdint>
#include <string>

#include "platform/event_loop.h"

namespace fennel {

struct CommandLine {
  bool ok = false;
  std::string line;   // the first line of its output, without the line end
  std::string error;  // why there is no line (CP932), when not ok
};

// Runs command with /bin/sh -c; standard input is /dev/null, standard error
// goes where the program's goes. Waits at most timeoutMs (then the command
// is killed). A command that ends with a failure, prints nothing, or runs
// too long gives no line.
CommandLine FirstLineOfCommand(EventLoop& loop, const std::string& command, int64_t timeoutMs);

}  // namespace fennel

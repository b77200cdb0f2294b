// zorva-tool: looks at the client's files and servers with exactly the
// client's rules. Prints raw bytes to stdout, errors to stderr.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/command.h"

namespace zorva::tool {

namespace {

// Built anew on each call in a fixed order (core, net, job, catalogue); help lists commands in
// this order, and main runs the first command with a matching name.
std::vector<Command> AllCommands() {
  std::vector<Command> all = CoreCommands();
  for (const Command& c : NetCommands()) all.push_back(c);
  for (const Command& c : JobCommands()) all.push_back(c);
  for (const Command& c : CatalogueCommands()) all.push_back(c);
  return all;
}

void PrintToolHelp(FILE* out) {
  std::fprintf(
      out,
      "usage: zorva-tool COMMAND [ARGUMENTS]\n"
      "The Zorva client's companion: XML lookup, codec, saved files, transfers,\nupdate jobs.\n\n"
      "commands:\n");
  for (const Command& c : AllCommands()) std::fprintf(out, "  %-16s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'zorva-tool COMMAND --help' describes one command.\n");
}

}  // namespace

// Prints the usage of every command with that name and returns 2 even when no name matches.
int UsageError(const char* commandName) {
  for (const Command& c : AllCommands()) {
    if (std::strcmp(c.name, commandName) == 0)
      std::fprintf(stderr, "usage: zorva-tool %s\n", c.usage);
  }
  return 2;
}

}  // namespace zorva::tool

int main(int argc, char** argv) {
  using namespace zorva::tool;
  // With no command at all, help goes to stderr and the exit code is 2; asked-for help goes to
  // stdout with 0.
  if (argc < 2) {
    PrintToolHelp(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintToolHelp(stdout);
    return 0;
  }
  for (const Command& c : AllCommands()) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    // Help is recognised only as the first argument after the command; anywhere else it is passed
    // to the command.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::printf("usage: zorva-tool %s\n%s\n", c.usage, c.help);
      return 0;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "zorva-tool: unknown command '%s' (see zorva-tool --help)\n", name.c_str());
  return 2;
}

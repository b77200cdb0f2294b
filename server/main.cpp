// zorva-server: the stand-in for the service's web server.

#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cp936.h"
#include "core/text.h"
#include "server/accounts.h"
#include "server/content_folder.h"
#include "server/database.h"
#include "server/descriptor_limit.h"
#include "server/guarded_server.h"
#include "server/service.h"

namespace {

using namespace zorva;
using namespace zorva::server;

// Printed as it stands by --help; the raw string keeps its line breaks and quotes without escapes.
constexpr const char* kUsage = R"(usage: zorva-server COMMAND [OPTIONS]

Commands:
  serve [--listen HOST:PORT ...] [--prefix /PATH] [--content DIR]
        [--cert FILE --key FILE]
      Answers the client's requests. Several --listen options open several
      listeners (default 127.0.0.1:8080); port 0 picks a free port. Each
      listener is reported as "listening on http://HOST:PORT". With --prefix
      everything is also served under that path. --content is the folder
      whose files are served (default: the sample content). With --cert (the
      server's certificate, followed by its chain, PEM) and --key (its
      private key, PEM) every listener serves https instead, reported as
      "listening on https://HOST:PORT".
  add-user NAME PASSWORD [--type TYPE]
      Adds a user (NAME and PASSWORD as typed in the terminal, UTF-8; taken
      as code page 936, as the client sends them). Only a salted hash of the
      password is stored. TYPE defaults to
      "normal" and is what sign-in replies carry as user_type.
  suggestions
      Lists the suggestions received: id, time (UTC), user, type, content,
      separated by tabs, one per line (line breaks shown as \n).

Options for every command:
  --db FILE   the database (default: zorva.db in the current directory)
  --help      this text
)";

// Everything Parse collects in one pass. Options may come before or after the command, so the
// first word that is no option becomes the command and every later one lands in positional, in
// order. The initial values here are what an absent option leaves.
struct Arguments {
  std::string command;
  std::string db = "zorva.db";
  std::vector<std::string> listen;
  std::string prefix;
  std::string content = ZORVA_SAMPLE_CONTENT;
  std::string type;
  std::string cert;
  std::string key;
  std::vector<std::string> positional;
  bool help = false;
};

// Exit code 2 marks a usage mistake, apart from the 1 the commands return when the work itself
// fails; every caller returns this result straight away.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "zorva-server: %s\n(zorva-server --help shows the usage)\n",
               message.c_str());
  return 2;
}

// Returns 0 when parsed, otherwise the exit code.
int Parse(int argc, char** argv, Arguments* args) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the following word as the option's value and advances i past it, so that word is never
    // read as a command or option; false when the option is the last word, e.g. "zorva-server
    // --db" gives i + 1 == argc == 2.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    // --help does not stop parsing, so a later bad option still returns its error code; main
    // prints the usage only after a clean parse.
    if (arg == "--help" || arg == "-h") {
      args->help = true;
    } else if (arg == "--db") {
      if (!value(&args->db)) return UsageError("--db needs a file");
    } else if (arg == "--listen") {
      std::string address;
      if (!value(&address)) return UsageError("--listen needs HOST:PORT");
      args->listen.push_back(address);
    } else if (arg == "--prefix") {
      if (!value(&args->prefix)) return UsageError("--prefix needs a path");
    } else if (arg == "--content") {
      if (!value(&args->content)) return UsageError("--content needs a folder");
    } else if (arg == "--cert") {
      if (!value(&args->cert)) return UsageError("--cert needs a file");
    } else if (arg == "--key") {
      if (!value(&args->key)) return UsageError("--key needs a file");
    } else if (arg == "--type") {
      if (!value(&args->type)) return UsageError("--type needs a value");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else if (args->command.empty()) {
      args->command = arg;
    } else {
      args->positional.push_back(arg);
    }
  }
  return 0;
}

// Reports the failure on stderr itself, so callers only test for null and return 1.
std::unique_ptr<Database> OpenDatabase(const std::string& path) {
  std::string error;
  auto db = Database::Open(path, &error);
  if (!db) std::fprintf(stderr, "zorva-server: cannot open %s: %s\n", path.c_str(), error.c_str());
  return db;
}

// Splits at the last colon so an IPv6 host keeps its own colons: "[::1]:8080" gives host "::1" and
// port 8080. The port must be one to five decimal digits, which keeps stoi within int, and at most
// 65535; "0" passes and later means any free port. An empty host (":80") or empty port ("host:")
// is refused.
bool SplitAddress(const std::string& address, std::string* host, int* port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
  std::string portText = address.substr(colon + 1);
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *port = std::stoi(portText);
  if (*port > 65535) return false;
  *host = address.substr(0, colon);
  // Brackets are removed only when both are present with something between them; the listening
  // line puts them back whenever the host holds a colon.
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  return true;
}

int Serve(const Arguments& args) {
  // Giving exactly one of the two is a usage error; giving neither means plain http.
  if (args.cert.empty() != args.key.empty()) return UsageError("--cert and --key go together");
  const bool tls = !args.cert.empty();
  // The content folder and the database are checked before any signal handling or listener is set
  // up, so a bad path exits with 1 and nothing is bound.
  ContentFolder content(args.content);
  if (!content.IsValid()) {
    std::fprintf(stderr, "zorva-server: the content folder %s does not exist\n",
                 args.content.c_str());
    return 1;
  }
  auto db = OpenDatabase(args.db);
  if (!db) return 1;

  // The signals are taken by sigwait below; every thread started from here
  // inherits the mask, so none of them is interrupted.
  // A shell starts background jobs with SIGINT ignored; the server still
  // wants it.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a connection the client has closed fails with an error
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  // One Service answers on every listener; each server gets its routes from Attach below, so all
  // handlers share the same database and content folder.
  Service service(*db, content, args.prefix);
  std::vector<std::string> addresses = args.listen;
  if (addresses.empty()) addresses.push_back("127.0.0.1:8080");
  // Every listener refuses connections before the process runs out of
  // descriptors, and no client address takes all of them.
  const ConnectionLimits limits =
      FitToDescriptors(ConnectionLimits{}, RaiseDescriptorLimit(), addresses.size());

  std::vector<std::unique_ptr<GuardedServer>> servers;
  for (const auto& address : addresses) {
    std::string host;
    int port = 0;
    if (!SplitAddress(address, &host, &port)) return UsageError("bad --listen " + address);
    // Each listener has its own server and therefore its own connection counts; all of them get
    // the same limits, computed once from the raised descriptor limit and the number of listeners.
    auto server = std::make_unique<GuardedServer>(limits);
    std::string tlsError;
    if (tls && !server->UseTls(args.cert, args.key, &tlsError)) {
      std::fprintf(stderr, "zorva-server: %s\n", tlsError.c_str());
      return 1;
    }
    service.Attach(*server);
    // bind_to_any_port returns the chosen port or a negative value; both failure paths set port to
    // 0 so that one check reports them, and a successful port-0 bind prints the real port.
    if (port == 0) {
      port = server->bind_to_any_port(host);
      if (port < 0) port = 0;
    } else if (!server->bind_to_port(host, port)) {
      port = 0;
    }
    if (port == 0) {
      std::fprintf(stderr, "zorva-server: cannot listen on %s\n", address.c_str());
      return 1;
    }
    bool v6 = host.find(':') != std::string::npos;
    std::printf("listening on %s://%s%s%s:%d\n", tls ? "https" : "http", v6 ? "[" : "",
                host.c_str(), v6 ? "]" : "", port);
    servers.push_back(std::move(server));
  }
  std::string prefix = Service::NormalizePrefix(args.prefix);
  if (!prefix.empty()) std::printf("also under the prefix %s\n", prefix.c_str());
  std::printf("content: %s\n", content.Root().c_str());
  std::printf("connections: at most %zu on each listener, %zu from one client address\n",
              limits.maxConnections, limits.maxConnectionsPerAddress);
  // Flushed so that a parent reading stdout through a pipe, where it is block-buffered, sees the
  // listening lines before the first request arrives.
  std::fflush(stdout);

  std::vector<std::thread> threads;
  for (auto& server : servers) {
    // Run blocks until Shutdown, so each listener accepts on a thread of its own; the raw pointer
    // stays valid because servers outlives the joins below.
    threads.emplace_back([s = server.get()] { s->Run(); });
  }
  int signal = 0;
  // The main thread only waits here; Shutdown makes each Run return, and the joins ensure no
  // server thread is still running when service and db go out of scope.
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "zorva-server: %s, stopping\n", strsignal(signal));
  for (auto& server : servers) server->Shutdown();
  for (auto& thread : threads) thread.join();
  return 0;
}

int AddUser(const Arguments& args) {
  // NAME and PASSWORD must be exactly two words; an empty --type is passed on as empty.
  if (args.positional.size() != 2) return UsageError("add-user needs NAME and PASSWORD");
  Text name = FromUtf8(args.positional[0]);
  // Converting back and comparing detects characters code page 936 lacks, which the conversion
  // would otherwise replace, so the stored name is exactly what was typed.
  if (ToUtf8(name) != args.positional[0]) {
    std::fprintf(stderr, "zorva-server: the name holds characters code page 936 cannot hold\n");
    return 1;
  }
  auto db = OpenDatabase(args.db);
  if (!db) return 1;
  RegisterResult result =
      RegisterUser(*db, name.str(), FromUtf8(args.positional[1]).str(), FromUtf8(args.type).str());
  if (result != RegisterResult::Added) {
    std::fprintf(stderr, "zorva-server: cannot add %s: %s\n", args.positional[0].c_str(),
                 Describe(result));
    return 1;
  }
  std::printf("added user %s\n", args.positional[0].c_str());
  return 0;
}

// Tabs and line breaks inside a field would break the one-line-per-row
// listing, and any other control byte could steer the operator's terminal
// (any signed-in user writes these fields): show them all as escapes.
std::string Field(const std::string& cp936) {
  std::string out;
  // Stored fields are code page 936 bytes; they become UTF-8 first so the checks below see UTF-8
  // sequences and the terminal gets the text it expects.
  const std::string utf8 = ToUtf8(Text(cp936));
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control character (U+0080 .. U+009F) steers terminals as well.
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", next);
      out += escaped;
      ++i;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int ListSuggestions(const Arguments& args) {
  if (!args.positional.empty()) return UsageError("suggestions takes no arguments");
  auto db = OpenDatabase(args.db);
  if (!db) return 1;
  // One line per row with five tab-separated fields; id and received are printed as stored, the
  // user-written fields through Field.
  for (const auto& row : db->Suggestions()) {
    std::printf("%lld\t%s\t%s\t%s\t%s\n", row.id, row.received.c_str(), Field(row.user).c_str(),
                Field(row.type).c_str(), Field(row.content).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  // Parse returns nonzero only after printing a usage error, so main exits with that code at once.
  if (int rc = Parse(argc, argv, &args)) return rc;
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.command == "serve") return Serve(args);
  if (args.command == "add-user") return AddUser(args);
  if (args.command == "suggestions") return ListSuggestions(args);
  // No command at all and an unknown word get separate messages, both with exit code 2.
  if (args.command.empty()) return UsageError("no command given");
  return UsageError("unknown command " + args.command);
}

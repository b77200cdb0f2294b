/*
 * Runs SelectServer against ScriptedServer instances listed in the ZORVA_SERVER_CANDIDATES
 * environment variable. It checks that SelectServer returns the first candidate whose probe path
 * answers with exactly the expected text, and that no candidate after it is contacted. Each
 * Candidate value sets up one server's behaviour, and each SelectionCase row lists candidates in
 * order together with the index of the expected winner. Further tests check that a base with a
 * path prefix keeps that prefix in later request URLs, and that the variable replaces the three
 * candidates from the build. The variable is process-wide state, so every test sets or clears it
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "net/server_selection.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "support/scripted_server.h"

namespace zorva {
namespace {

using test::ScriptedReply;
using test::ScriptedServer;

// The exact body a candidate must return. A trailing line break, or bytes after a NUL, make it a
// different answer.
constexpr char kAnswer[] = "your internet is ok!";

// What one candidate does when probed.
enum class Candidate { Ok, Down, TrailingLineBreak, NulAfterAnswer, NotFound, Redirect };

// chosen indexes both the candidate list and the bases built from it; -1 expects an empty base.
struct SelectionCase {
  const char* name;
  std::vector<Candidate> candidates;
  int chosen;  // index of the winner, -1 for none
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectServerCases : public ::testing::TestWithParam<SelectionCase> {
 protected:
  // TearDown undoes both pieces of shared state: it resets the transfer timeouts and clears the
  // candidate variable, even after a failed expectation.
  void SetUp() override { SetTransferTimeouts(5000, 2); }
  void TearDown() override {
    ResetTransferTimeouts();
    unsetenv("ZORVA_SERVER_CANDIDATES");
  }
};

TEST_P(SelectServerCases, ChoosesTheFirstExactAnswer) {
  // The servers are held by unique_ptr so a Down candidate can be destroyed while its base, taken
  // earlier, stays in the list.
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  std::vector<std::string> bases;
  for (Candidate c : GetParam().candidates) {
    servers.push_back(std::make_unique<ScriptedServer>());
    ScriptedServer& s = *servers.back();
    // The base is recorded before any reset, so a Down candidate still keeps its place in the
    // list.
    bases.push_back(s.Base());
    switch (c) {
      case Candidate::Ok:
        s.On("/testinternet.txt", ScriptedReply::Ok(kAnswer));
        break;
      case Candidate::TrailingLineBreak:
        s.On("/testinternet.txt", ScriptedReply::Ok(std::string(kAnswer) + "\r\n"));
        break;
      case Candidate::NulAfterAnswer:
        s.On("/testinternet.txt", ScriptedReply::Ok(std::string(kAnswer) + '\0' + "tail"));
        break;
      case Candidate::Redirect:
        s.On("/testinternet.txt", ScriptedReply::Status(302, "Found", "Location: /ok"));
        s.On("/ok", ScriptedReply::Ok(kAnswer));
        break;
      // No route is registered for the probe path on this server.
      case Candidate::NotFound:
        break;
      case Candidate::Down:
        servers.back().reset();  // nobody listens on its port any more
        break;
    }
  }
  std::string list;
  // Joins the bases with semicolons, for example a;b;c, which is the separator the candidate list
  // is read with.
  for (const std::string& b : bases) list += (list.empty() ? "" : ";") + b;
  setenv("ZORVA_SERVER_CANDIDATES", list.c_str(), 1);

  const Text chosenBase = SelectServer();

  const int chosen = GetParam().chosen;
  // A -1 row expects an empty Text, which is what SelectServer returns when no candidate answers.
  EXPECT_EQ(chosenBase.str(), chosen < 0 ? "" : bases[chosen]);
  // Candidates after the winner are never probed.
  for (size_t i = chosen < 0 ? bases.size() : chosen + 1; i < bases.size(); ++i) {
    // Down candidates have a null entry and no connection count, so they are skipped.
    if (servers[i]) {
      EXPECT_EQ(servers[i]->Connections(), 0) << "candidate " << i;
    }
  }
}

using C = Candidate;
// In RedirectIsNotFollowed the 302 is not followed to /ok, and the two Down candidates after it
// leave nothing to choose.
INSTANTIATE_TEST_SUITE_P(
    Candidates, SelectServerCases,
    ::testing::Values(
        SelectionCase{"FirstAnswers", {C::Ok, C::Ok, C::Ok}, 0},
        SelectionCase{"FirstDownSecondAnswers", {C::Down, C::Ok, C::Ok}, 1},
        SelectionCase{"TrailingLineBreakIsNotAccepted", {C::TrailingLineBreak, C::Ok, C::Ok}, 1},
        SelectionCase{"BytesAfterANulByteAreNotAccepted", {C::NulAfterAnswer, C::Ok, C::Ok}, 1},
        SelectionCase{"OnlyTheThirdAnswers", {C::NotFound, C::Down, C::Ok}, 2},
        SelectionCase{"RedirectIsNotFollowed", {C::Redirect, C::Down, C::Down}, -1},
        SelectionCase{"NoneAnswers", {C::Down, C::NotFound, C::Down}, -1}),
    [](const auto& row) { return std::string(row.param.name); });

// The probe path is appended after the prefix, so only the prefixed path is registered. The two
// Down entries placed first make the third candidate the winner.
TEST(SelectServer, PrefixedThirdCandidateCarriesItsPathIntoLaterRequests) {
  ScriptedServer third;
  third.On("/xinxi50/testinternet.txt", ScriptedReply::Ok(kAnswer));
  // The temporary server is destroyed when the block ends, leaving a port with nothing listening
  // on it.
  int downPort;
  { downPort = ScriptedServer().Port(); }
  const std::string down = "http://127.0.0.1:" + std::to_string(downPort);
  const std::string prefixed = third.Base() + "/xinxi50";
  setenv("ZORVA_SERVER_CANDIDATES", (down + ";" + down + ";" + prefixed).c_str(), 1);
  const Text chosenBase = SelectServer();
  // Cleared straight after selection, because this test has no TearDown to clear it.
  unsetenv("ZORVA_SERVER_CANDIDATES");
  ASSERT_EQ(chosenBase.str(), prefixed);
  const Text signIn = requests::SignIn(chosenBase, "u", "p");
  // rfind at position 0 acts as a starts-with check: the sign-in URL must begin with the prefixed
  // base followed by the handler path.
  EXPECT_EQ(signIn.str().rfind(prefixed + "/Handler.asp?user=u&password=", 0), 0u);
}

TEST(ServerCandidates, EnvironmentOverridesTheBuildSettings) {
  unsetenv("ZORVA_SERVER_CANDIDATES");
  // With the variable unset, the build's settings supply three candidates.
  EXPECT_EQ(ServerCandidates().size(), 3u);
  setenv("ZORVA_SERVER_CANDIDATES", "http://a;http://b:81;http://c/xinxi50", 1);
  // Entries keep their ports and path prefixes exactly as written.
  EXPECT_EQ(ServerCandidates(), (std::vector<Text>{"http://a", "http://b:81", "http://c/xinxi50"}));
  unsetenv("ZORVA_SERVER_CANDIDATES");
}

}  // namespace
}  // namespace zorva

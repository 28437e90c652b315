// The update check against the loopback server: what it asks, what it takes as a list and what it refuses,
// and the check thread's life (one at a time, its end stops and waits for it).
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "CodePageU.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "UpdaterU.h"

namespace {

using namespace std::chrono_literals;

// One item with two versions, and only 2.6.0 is newer than the installed build. A list that
// skipped the version filter would show a count of 2 where the tests expect 1.
const std::string kList =
    "<update><item type=\"application\" name=\"Kadrolix\"><version value=\"2.5.9\"></version>"
    "<version value=\"2.6.0\"></version></item></update>";

// The loopback server answers only this route, so a check that asked another path or dropped the
// installation key would get no list.
std::string CheckPath() { return "/update/update.php?key=" + TUpdater::GetInstallationKey(); }

TUpdateCheckInput Input(const TLoopbackHttpServer& server) {
  TUpdateCheckInput input;
  input.Url = TUpdater::GetCheckUrl(server.Url("/"));
  return input;
}

TLoopbackResponse Answer(int status, std::string body) {
  TLoopbackResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

}  // namespace

TEST(Updater, AsksTheServerWithTheInstallationKey) {
  const std::string key = TUpdater::GetInstallationKey();
  struct statvfs info {};
  // The key is the root file system's id from statvfs, cut to 32 bits and written in decimal. The
  // check URL cuts the server address's trailing slashes to one before the path is added.
  ASSERT_EQ(statvfs("/", &info), 0);
  EXPECT_EQ(key, std::to_string(static_cast<std::uint32_t>(info.f_fsid)));
  EXPECT_EQ(TUpdater::GetCheckUrl("https://updates.example//"), "https://updates.example/update/update.php?key=" + key);
  EXPECT_EQ(TUpdateSettValues{}.ServerUrl.rfind("https://", 0), 0u);  // the default server is asked over TLS
}

TEST(Updater, TakesOnlyAListFromAGoodAnswer) {
  TLoopbackHttpServer server;
  server.Route(CheckPath(), Answer(200, kList));
  TUpdateCheckResult result = RunUpdateCheck(Input(server));
  EXPECT_EQ(result.Error, "");
  ASSERT_EQ(result.List.Count(), 1);
  ASSERT_EQ(result.List.GetItem(0)->VersionCount(), 1);  // 2.5.9 is older than the installed 2.5.722
  EXPECT_EQ(result.List.GetItem(0)->Versions[0]->Version, "2.6.0");

  // Each case must end in an error and an empty list. Only the answer of blanks sets empty, which
  // the result must flag apart from a bad answer.
  struct TCase {
    const char* name;
    TLoopbackResponse answer;
    bool empty;
  };
  TLoopbackResponse truncated = Answer(200, kList);
  // The server declares 100 bytes more than it sends, so the body arrives short of its announced
  // length.
  truncated.declaredLength = kList.size() + 100;
  // A 404 that holds a valid list still fails, so the status is judged apart from the body. The
  // last body is kMaxListSize blanks plus its two tags, just over the limit.
  const std::vector<TCase> cases = {
      {"error page holding a list", Answer(404, kList), false},
      {"server error", Answer(500, "<html>oops</html>"), false},
      {"page without a list", Answer(200, "<html><body>Maintenance</body></html>"), false},
      {"empty answer", Answer(200, "  \r\n"), true},
      {"truncated", truncated, false},
      {"larger than 1 MiB", Answer(200, "<update>" + std::string(TUpdateList::kMaxListSize, ' ') + "</update>"), false},
  };
  for (const TCase& c : cases) {
    TLoopbackHttpServer bad;
    bad.Route(CheckPath(), c.answer);
    result = RunUpdateCheck(Input(bad));
    EXPECT_NE(result.Error, "") << c.name;
    EXPECT_TRUE(result.List.IsEmpty()) << c.name;
    EXPECT_EQ(result.EmptyAnswer, c.empty) << c.name;
  }
  TUpdateCheckInput refused;
  // No one listens on this port, so the connection fails and must still come back as an error.
  refused.Url = "http://127.0.0.1:" + std::to_string(TLoopbackHttpServer::UnusedPort()) + "/";
  EXPECT_NE(RunUpdateCheck(refused).Error, "");
}

TEST(Updater, RunsOneCheckAtATimeAndHandsItsResultToTheUiThread) {
  TLoopbackHttpServer server;
  TLoopbackResponse slow = Answer(200, kList);
  // The server sends 10 bytes and then waits, so the first check is still running when the second
  // start is tried. ReleaseStalls ends the wait.
  slow.stallAfter = 10;
  slow.stallFor = 20s;
  server.Route(CheckPath(), slow);
  TUpdater updater;
  // A stale error that a successful check must clear.
  updater.CheckError = "old";
  int done = 0;
  ASSERT_TRUE(updater.StartCheck(Input(server), [&] { ++done; }));
  EXPECT_TRUE(updater.IsChecking());
  // A start while a check runs is refused and its handler is dropped; otherwise done would reach
  // 101.
  EXPECT_FALSE(updater.StartCheck(Input(server), [&] { done += 100; }));
  ASSERT_TRUE(server.WaitForStall(20s));
  server.ReleaseStalls();
  ASSERT_TRUE(WaitFor([&] { return done > 0; }));
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(updater.IsChecking());
  EXPECT_EQ(updater.CheckError, "");
  EXPECT_EQ(updater.Count(), 1);

  // A second check replaces the list; one that fails leaves it empty, with its reason.
  TLoopbackHttpServer failing;
  // The same updater takes a new check once the first has ended; done reaching 2 means this
  // check's handler ran.
  failing.Route(CheckPath(), Answer(404, "<html>404</html>"));
  ASSERT_TRUE(updater.StartCheck(Input(failing), [&] { ++done; }));
  ASSERT_TRUE(WaitFor([&] { return done == 2; }));
  EXPECT_TRUE(updater.IsEmpty());
  EXPECT_NE(updater.CheckError, "");
}

TEST(Updater, ItsEndStopsARunningCheckWhoseHandlerThenNeverRuns) {
  TLoopbackHttpServer server;
  TLoopbackResponse slow = Answer(200, kList);
  slow.stallAfter = 10;
  // The stall is longer than the time bound below, so the block can end in time only if the
  // updater's end stops the check.
  slow.stallFor = 60s;
  server.Route(CheckPath(), slow);
  bool done = false;
  const auto started = std::chrono::steady_clock::now();
  {
    TUpdater updater;
    ASSERT_TRUE(updater.StartCheck(Input(server), [&] { done = true; }));
    ASSERT_TRUE(server.WaitForStall(20s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 50s);  // far below the stall: the check was stopped
  // RunFor gives the event loop time to deliver a handler that was posted; done staying false
  // shows none ran.
  RunFor(100);
  EXPECT_FALSE(done);
}

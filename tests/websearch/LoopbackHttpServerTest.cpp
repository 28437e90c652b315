// The loopback test server spoken to byte by byte, so that the network tests stand on answers that are
// known to be right on the wire: framing, statuses, the request log, the proxy mode and stalls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "LoopbackHttpServer.h"

namespace {

using namespace std::chrono_literals;

// Sends Request and reads the answer until the server closes (or 10 s pass).
std::string Exchange(int port, std::string_view request) {
  // SOCK_CLOEXEC keeps the descriptor out of any child process started with exec, and the close
  // below runs on every path, a failed connect included.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  // The answer is read only if connect succeeds and one send call writes the whole request;
  // otherwise an empty string comes back, which fails any comparison with a real answer.
  // MSG_NOSIGNAL makes a peer that already closed return an error instead of raising SIGPIPE.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{fd, POLLIN, 0};
      // A 50 ms poll lets the loop check the 10 s deadline again, so a server that neither answers
      // nor closes still ends the read with whatever came; a poll time-out or error simply loops.
      if (::poll(&waiting, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      // recv returns 0 when the server closes, which is how every answer here ends, since they all
      // say Connection: close; a negative result ends the read as well.
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return answer;
}

TEST(LoopbackHttpServer, FramesEachBodyAsAsked) {
  TLoopbackHttpServer server;
  using TFraming = TLoopbackResponse::TFraming;
  // The same five-byte body is framed four ways with chunkSize 2. /short declares 9 but sends the
  // 5 bytes and closes. Chunked output splits "hello" into 2, 2 and 1 bytes and ends with the zero
  // chunk.
  struct TCase {
    const char* path;
    TFraming framing;
    std::optional<std::size_t> declared;
    std::string expected;
  } cases[] = {
      {"/length", TFraming::ContentLength, std::nullopt,
       "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
      {"/short", TFraming::ContentLength, 9,
       "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 9\r\nConnection: close\r\n\r\nhello"},
      {"/chunked", TFraming::Chunked, std::nullopt,
       "HTTP/1.1 200 OK\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n0\r\n\r\n"},
      {"/close", TFraming::UntilClose, std::nullopt, "HTTP/1.1 200 OK\r\nX-A: 1\r\nConnection: close\r\n\r\nhello"},
  };
  // Each case routes its own path just before asking for it, so no case replaces another case's
  // route.
  for (const TCase& c : cases) {
    TLoopbackResponse response;
    response.headers = {{"X-A", "1"}};
    response.body = "hello";
    response.framing = c.framing;
    response.declaredLength = c.declared;
    response.chunkSize = 2;
    server.Route(c.path, response);
    EXPECT_EQ(Exchange(server.Port(), "GET " + std::string(c.path) + " HTTP/1.1\r\nHost: x\r\n\r\n"), c.expected)
        << c.path;
  }
}

TEST(LoopbackHttpServer, LogsRawRequestsAndRoutesByPathOrQuery) {
  TLoopbackHttpServer server;
  TLoopbackResponse exact, byPath;
  exact.body = "exact";
  byPath.body = "by path";
  // Both the full target with its query and the bare path are routed. The checks show that an
  // exact target match wins, and a different query on the same path falls back to the path route.
  server.Route("/p?x=1", exact);
  server.Route("/p", byPath);
  // The header arrives twice in different case, so Header and HeaderCount must ignore the case of
  // names. The blank in the User-Agent value must survive whole.
  const std::string raw = "GET /p?x=1 HTTP/1.0\r\nUser-Agent: a b\r\nX-Twice: 1\r\nx-twice: 2\r\n\r\n";
  EXPECT_NE(Exchange(server.Port(), raw).find("\r\n\r\nexact"), std::string::npos);
  EXPECT_NE(Exchange(server.Port(), "GET /p?y=2 HTTP/1.0\r\n\r\n").find("\r\n\r\nby path"), std::string::npos);
  EXPECT_NE(Exchange(server.Port(), "GET /none HTTP/1.0\r\n\r\n").find("HTTP/1.1 404 Not Found\r\n"),
            std::string::npos);
  // All three requests count, the 404 one included. The log is waited for before it is read.
  ASSERT_TRUE(server.WaitForRequests(3, 5s));
  const TLoopbackRequest first = server.Requests()[0];
  EXPECT_EQ(first.raw, raw);
  EXPECT_EQ(first.method, "GET");
  EXPECT_EQ(first.target, "/p?x=1");
  EXPECT_EQ(first.version, "HTTP/1.0");
  EXPECT_EQ(first.Header("user-agent"), "a b");
  EXPECT_EQ(first.HeaderCount("X-TWICE"), 2);
  EXPECT_EQ(first.Header("Missing"), std::nullopt);
}

TEST(LoopbackHttpServer, TakesAbsoluteTargetsOnlyInProxyMode) {
  TLoopbackHttpServer server;
  TLoopbackResponse page;
  page.body = "page";
  server.Route("/p", page);
  const std::string absolute = "GET http://elsewhere.example:81/p HTTP/1.1\r\n\r\n";
  const std::string origin = "GET /p HTTP/1.1\r\n\r\n";
  // Outside proxy mode an absolute target gets 400 and an origin target is served. In proxy mode
  // the reverse holds, so the mode decides which form is accepted.
  EXPECT_NE(Exchange(server.Port(), absolute).find("HTTP/1.1 400 "), std::string::npos);
  EXPECT_NE(Exchange(server.Port(), origin).find("\r\n\r\npage"), std::string::npos);
  server.SetProxyMode(true);
  EXPECT_NE(Exchange(server.Port(), absolute).find("\r\n\r\npage"), std::string::npos);
  EXPECT_NE(Exchange(server.Port(), origin).find("HTTP/1.1 400 "), std::string::npos);
  // The refused requests are logged too, so index 2 is the proxied absolute request. Its path is
  // taken from the target, and target keeps the whole address.
  ASSERT_TRUE(server.WaitForRequests(4, 5s));
  EXPECT_EQ(server.Requests()[2].path, "/p");
  EXPECT_EQ(server.Requests()[2].target, "http://elsewhere.example:81/p");
}

TEST(LoopbackHttpServer, AStallHoldsTheRestUntilReleased) {
  TLoopbackHttpServer server;
  TLoopbackResponse response;
  response.body = "0123456789";
  // The server sends 4 body bytes and then holds the other 6 for up to 20 s.
  response.stallAfter = 4;
  response.stallFor = 20s;
  server.Route("/stall", response);
  // The releaser waits until the server reports the stall and releases it. Without it, Exchange
  // would wait until its own 10 s deadline.
  std::thread releaser([&] {
    if (server.WaitForStall(10s)) server.ReleaseStalls();
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = Exchange(server.Port(), "GET /stall HTTP/1.1\r\n\r\n");
  releaser.join();
  // Under 8 s shows that the release ended the wait, not the 20 s stall or the 10 s read limit,
  // and the body still arrives whole.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "0123456789");
}

// Destroying a server with a stalled answer and a client that sends nothing returns at once.
TEST(LoopbackHttpServer, EndsPromptlyWithStallsAndIdleClients) {
  // A unique_ptr lets the server be destroyed at a chosen moment while both clients are still
  // connected.
  auto server = std::make_unique<TLoopbackHttpServer>();
  TLoopbackResponse response;
  response.body = "abc";
  response.stallAfter = 1;
  response.stallFor = 30s;
  server->Route("/stall", response);
  std::thread client([port = server->Port()] { Exchange(port, "GET /stall HTTP/1.1\r\n\r\n"); });
  ASSERT_TRUE(server->WaitForStall(10s));
  // "GET /id" has no line end, so this client never completes a request.
  std::thread idle([port = server->Port()] { Exchange(port, "GET /id"); });
  // The pause gives the idle client time to connect before destruction starts.
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  // Only the destruction is timed. The joins come after the check, and each Exchange returns by
  // its own 10 s deadline at the latest.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  client.join();
  idle.join();
}

}  // namespace

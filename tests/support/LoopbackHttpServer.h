#pragma once
// A small HTTP server on 127.0.0.1 for the network tests: a route table of scripted answers (status,
// headers, a body sent with a length, chunked or until the connection closes, a declared length that the
// body falls short of, a stall in the middle of the body), a log that keeps every request's raw bytes,
// and a proxy mode in which it takes absolute-form requests and answers them as the origin would.
//
// Plain POSIX sockets and threads: one thread accepts, one thread serves each connection (one request,
// then the connection closes). Every wait has a time-out, and destroying the server ends every stall
// and joins every thread, so a test cannot hang on it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct TLoopbackRequest {
  std::string raw;  // the request line and the headers with their CR LF, as received
  std::string method, target, version;
  std::string path;  // the target without scheme and host (proxy requests carry them)
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of the first header of that name (letter case ignored); nullopt when there is none.
  std::optional<std::string> Header(std::string_view name) const;
  // How many headers of that name were received.
  int HeaderCount(std::string_view name) const;
};

struct TLoopbackResponse {
  enum class TFraming { ContentLength, Chunked, UntilClose };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  TFraming framing = TFraming::ContentLength;
  std::optional<std::size_t> declaredLength;  // Content-Length to announce instead of the body's size
  std::size_t chunkSize = 700;                // piece size of a chunked body
  std::size_t stallAfter = std::string::npos;  // body bytes sent before the stall
  std::chrono::milliseconds stallFor{0};       // ended early by ReleaseStalls or the server's end
};

class TLoopbackHttpServer {
 public:
  using THandler = std::function<TLoopbackResponse(const TLoopbackRequest&)>;

  TLoopbackHttpServer();
  ~TLoopbackHttpServer();
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:port".
  std::string Authority() const;
  // "http://127.0.0.1:port" followed by Path.
  std::string Url(std::string_view path = "/") const;

  // Answers for a target: the path with its query, or the path alone, matched exactly. Anything else
  // gets a 404 page.
  void Route(const std::string& target, TLoopbackResponse response);
  void Route(const std::string& target, THandler handler);
  // On: absolute-form requests ("GET http://host/path") are taken and routed by their path. Off: they get
  // a 400 answer, as an origin server would give.
  void SetProxyMode(bool on);

  std::vector<TLoopbackRequest> Requests() const;
  std::size_t RequestCount() const;
  // Waits until at least Count requests came in; false at the time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until an answer has begun its stall; false at the time-out.
  bool WaitForStall(std::chrono::milliseconds timeout) const;
  // Ends every stall now and every later one at once.
  void ReleaseStalls();

  // A loopback port that nothing listens on (bound for a moment, then let go), for refused connections.
  static int UnusedPort();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool SendAll(int fd, std::string_view bytes);
  TLoopbackResponse Answer(const TLoopbackRequest& request);

  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool proxyMode_ = false;
  bool released_ = false;
  int stalls_ = 0;
  std::map<std::string, THandler> routes_;
  std::vector<TLoopbackRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A loopback port that takes no connection: it listens with its queue filled up and never accepts, so a
// client's connect waits until its own time-out.
class TSilentListener {
 public:
  TSilentListener();
  ~TSilentListener();
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;
  int Port() const { return port_; }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

/*
 * Serves scripted HTTP answers on loopback: the constructor binds a kernel-chosen port and starts
 * AcceptLoop, which hands each accepted socket to its own Serve thread. Serve reads the head,
 * parses and logs it, picks an answer through Answer, sends it (perhaps split by a stall), then
 * half-closes and lingers. Each loop polls in kPollStep steps and rechecks stopping_ under mutex_,
 * and changed_ is notified whenever requests_, stalls_, released_ or stopping_ change, so the
 * destructor ends everything by setting stopping_ and joining.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
// Every poll waits at most this long, so a loop notices stopping_ within about 50 ms.
constexpr auto kPollStep = 50ms;
constexpr auto kReadLimit = 5s;                 // a request must arrive whole within this
constexpr auto kWriteLimit = 5s;                // a client that reads nothing is given up after this
// A head that has not ended within 64 KiB is dropped unanswered.
constexpr std::size_t kMaxRequestBytes = 1 << 16;

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Any unlisted code gets the phrase "Status", so the status line stays well formed.
const char* ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

TLoopbackRequest ParseRequest(std::string raw) {
  TLoopbackRequest request;
  std::string_view rest = raw;
  const auto takeLine = [&] {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    // With no CR LF left, the remainder is the last line and rest empties, so the header loop
    // always reaches an empty line.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    return line;
  };
  const std::string_view first = takeLine();
  const std::size_t a = first.find(' '), b = first.rfind(' ');
  if (a != std::string_view::npos && b > a) {
    request.method = first.substr(0, a);
    request.target = first.substr(a + 1, b - a - 1);
    request.version = first.substr(b + 1);
  }
  for (std::string_view line = takeLine(); !line.empty(); line = takeLine()) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  request.path = request.target;
  if (const std::size_t scheme = request.target.find("://"); scheme != std::string::npos) {
    const std::size_t slash = request.target.find('/', scheme + 3);
    request.path = slash == std::string::npos ? "/" : request.target.substr(slash);
  }
  request.raw = std::move(raw);
  return request;
}

}  // namespace

std::optional<std::string> TLoopbackRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameAscii(key, name)) return value;
  return std::nullopt;
}

int TLoopbackRequest::HeaderCount(std::string_view name) const {
  int count = 0;
  for (const auto& header : headers) count += SameAscii(header.first, name);
  return count;
}

TLoopbackHttpServer::TLoopbackHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("loopback server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then reads it back for port_.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // A throwing constructor runs no destructor, so the socket is closed here first.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("loopback server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Setting stopping_ and notifying ends stall waits at once; the accept, read and linger loops see
// it within one poll step.
TLoopbackHttpServer::~TLoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  acceptor_.join();
  // No new connection comes after the acceptor ended, so the list is no longer changed.
  for (std::thread& connection : connections_) connection.join();
  ::close(listenFd_);
}

std::string TLoopbackHttpServer::Authority() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TLoopbackHttpServer::Url(std::string_view path) const { return "http://" + Authority() + std::string(path); }

void TLoopbackHttpServer::Route(const std::string& target, TLoopbackResponse response) {
  Route(target, [response](const TLoopbackRequest&) { return response; });
}

void TLoopbackHttpServer::Route(const std::string& target, THandler handler) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(handler);
}

void TLoopbackHttpServer::SetProxyMode(bool on) {
  std::lock_guard lock(mutex_);
  proxyMode_ = on;
}

std::vector<TLoopbackRequest> TLoopbackHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TLoopbackHttpServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Holds at once when enough requests came earlier; otherwise each logged request's notify rechecks
// it.
bool TLoopbackHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// stalls_ only grows, so once any answer has stalled this is true at once, even after
// ReleaseStalls.
bool TLoopbackHttpServer::WaitForStall(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stalls_ > 0; });
}

void TLoopbackHttpServer::ReleaseStalls() {
  {
    // Set under the lock so that a Serve thread between testing its predicate and waiting cannot
    // miss the notify.
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

int TLoopbackHttpServer::UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

void TLoopbackHttpServer::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd waiting{listenFd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

// A target that differs from its path came in absolute form, which must match proxyMode_ or gets a
// 400. The lookup tries the path with its query, then the part before '?': "/a?b=1" tries
// "/a?b=1", then "/a". The handler is copied out and run after unlocking, so it may call Route or
// Requests without deadlocking on mutex_.
TLoopbackResponse TLoopbackHttpServer::Answer(const TLoopbackRequest& request) {
  THandler handler;
  {
    std::lock_guard lock(mutex_);
    const bool absolute = request.target != request.path;
    if (absolute != proxyMode_) {
      TLoopbackResponse refused;
      refused.status = 400;
      refused.body = absolute ? "absolute target to an origin server" : "origin-form target to a proxy";
      return refused;
    }
    auto found = routes_.find(request.path);
    if (found == routes_.end()) found = routes_.find(request.path.substr(0, request.path.find('?')));
    if (found != routes_.end()) handler = found->second;
  }
  if (!handler) {
    TLoopbackResponse missing;
    missing.status = 404;
    missing.body = "<html><body>no page at " + request.path + "</body></html>";
    return missing;
  }
  return handler(request);
}

// Sends in poll-gated pieces; false once kWriteLimit passes or send fails with anything other than
// EINTR or EAGAIN. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
bool TLoopbackHttpServer::SendAll(int fd, std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
  while (!bytes.empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void TLoopbackHttpServer::Serve(int fd) {
  std::string raw;
  const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
  std::size_t end = std::string::npos;
  while ((end = raw.find("\r\n\r\n")) == std::string::npos && raw.size() < kMaxRequestBytes &&
         std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 is the client's close and negative is an error; either way the head stays incomplete.
    if (got <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(got));
  }
  // A head that never ended (time-out, size limit, close or stop) gets no answer and no log entry.
  if (end == std::string::npos) {
    ::close(fd);
    return;
  }
  // Anything after the blank line, such as a request body, is cut off.
  raw.resize(end + 4);
  TLoopbackRequest request = ParseRequest(std::move(raw));
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();

  const TLoopbackResponse response = Answer(request);
  using TFraming = TLoopbackResponse::TFraming;
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonOf(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // declaredLength can promise more than the body holds, e.g. 100 for 40 bytes, so the client
  // meets a short body; UntilClose writes no length header at all.
  if (response.framing == TFraming::ContentLength)
    head += "Content-Length: " + std::to_string(response.declaredLength.value_or(response.body.size())) + "\r\n";
  else if (response.framing == TFraming::Chunked)
    head += "Transfer-Encoding: chunked\r\n";
  // Every answer closes the connection; with UntilClose that close is the only end of the body.
  head += "Connection: close\r\n\r\n";

  // Chunked parts go out in chunkSize pieces of hex size, CR LF, bytes, CR LF: 1500 bytes at 700
  // give 2bc, 2bc and 64. An empty part yields nothing, so the zero chunk is written once, at the
  // end.
  const auto encode = [&](std::string_view part) {
    if (response.framing != TFraming::Chunked) return std::string(part);
    std::string wire;
    for (std::size_t at = 0; at < part.size(); at += response.chunkSize) {
      const std::string_view piece = part.substr(at, response.chunkSize);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      wire += size;
      wire += piece;
      wire += "\r\n";
    }
    return wire;
  };
  const std::string_view body = response.body;
  // With stallAfter at npos, split is the body's size: the first send carries all of it and the
  // second an empty part.
  const std::size_t split = std::min(response.stallAfter, body.size());
  bool ok = SendAll(fd, head) && SendAll(fd, encode(body.substr(0, split)));
  if (ok && response.stallAfter != std::string::npos) {
    std::unique_lock lock(mutex_);
    ++stalls_;
    changed_.notify_all();
    // Waits out stallFor unless ReleaseStalls or the destructor ends it first; after a stop, the
    // rest of the body is not sent.
    changed_.wait_for(lock, response.stallFor, [&] { return stopping_ || released_; });
    ok = !stopping_;
  }
  if (ok) ok = SendAll(fd, encode(body.substr(split)));
  if (ok && response.framing == TFraming::Chunked) SendAll(fd, "0\r\n\r\n");
  ::shutdown(fd, SHUT_WR);
  // Lets the client read to the end before the socket goes, so that it sees a close, not a reset.
  const auto lingerEnd = std::chrono::steady_clock::now() + 1s;
  char sink[1024];
  while (std::chrono::steady_clock::now() < lingerEnd) {
    pollfd waiting{fd, POLLIN, 0};
    // Ends early when the client closes or fails (recv not positive) or when the server stops.
    if (::poll(&waiting, 1, static_cast<int>(kPollStep.count())) > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
    std::lock_guard lock(mutex_);
    if (stopping_) break;
  }
  ::close(fd);
}

TSilentListener::TSilentListener() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 0) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("silent listener: cannot listen");
  port_ = ntohs(address.sin_port);
  // Connections that nobody accepts fill the queue; later connection attempts get no answer.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so connect returns at once rather than waiting for a queue slot; a filler that
    // cannot be made is skipped.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (filler < 0) continue;
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(filler);
  }
}

TSilentListener::~TSilentListener() {
  for (const int filler : fillers_) ::close(filler);
  if (listenFd_ >= 0) ::close(listenFd_);
}

#pragma once
// The property the HTTP answer fuzz target checks and the corpus test replays: any bytes a server may
// answer end the download with one completion and at most one error, progress that never goes back, a
// text within its bound that holds no zero byte and no more than came, and in file mode a file only from
// a 2xx answer without error, holding exactly the bytes that came.
//
// Input: one byte of mode (bit 0: file mode, bit 1: a text bound of 100 bytes), then the raw answer, which
// a loopback server sends as it stands to the first connection of the download and then closes; later
// connections (redirects) get nothing.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "SDownloaderU.h"

namespace http_check {

// One thread that accepts one connection at a time on 127.0.0.1 and answers it with the bytes of the
// current round.
class TRawAnswerServer {
 public:
  TRawAnswerServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TRawAnswerServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ::shutdown(listen_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  // The answer of the round that begins now.
  void Begin(std::string_view answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
    answered_ = false;
  }

 private:
  void Serve() {
    for (;;) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        continue;
      }
      std::string answer;
      bool first = false;
      {
        std::lock_guard lock(mutex_);
        first = !answered_;
        answered_ = true;
        if (first) answer = answer_;
      }
      // The request is read before the answer goes, so closing never resets a connection with unread
      // bytes; every wait is bounded.
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && Readable(fd, 2000)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      for (std::size_t sent = 0; first && sent < answer.size();) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      while (Readable(fd, 2000) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(fd);
    }
  }
  static bool Readable(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
  }

  int listen_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string answer_;
  bool answered_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

inline TRawAnswerServer& Server() {
  static TRawAnswerServer server;
  return server;
}

// Folder: a scratch folder for the file mode's target.
inline std::string CheckHttpAnswer(std::string_view bytes, const std::filesystem::path& folder) {
  if (bytes.empty()) return {};
  const unsigned mode = static_cast<unsigned char>(bytes[0]);
  if (Server().Port() == 0) return "no loopback server";
  Server().Begin(bytes.substr(1));

  TSDownloader d;
  d.Url = "http://127.0.0.1:" + std::to_string(Server().Port()) + "/fuzz";
  d.UseCookies = true;  // no shared cookie store to grow from round to round
  d.SaveToFile = mode & 1;
  d.FileName = folder / "answer.bin";
  d.ConnectTimeout = std::chrono::seconds(5);
  d.StallTimeout = std::chrono::seconds(5);
  std::error_code ec;
  std::filesystem::remove(d.FileName, ec);
  if (mode & 2) d.MaxTextSize = 100;
  int completions = 0, errors = 0;
  std::uint32_t lastReceived = 0;
  std::string failure;
  d.OnDownloadComplete = [&](TSDownloader&) { ++completions; };
  d.OnDownloadError = [&](TSDownloader&) { ++errors; };
  d.OnDownloadProgress = [&](TSDownloader&, std::uint32_t, std::uint32_t received) {
    if (received < lastReceived) failure = "progress went back";
    lastReceived = received;
  };
  d.Download();

  if (!failure.empty()) return failure;
  if (completions != 1) return "completions: " + std::to_string(completions);
  if (errors != (d.ErrorText().empty() ? 0 : 1)) return "error events: " + std::to_string(errors);
  if (d.Status() < 0 || d.Status() > 999) return "status " + std::to_string(d.Status());
  if (d.Text.size() > d.MaxTextSize) return "the text is over its bound";
  if (d.Text.find('\0') != std::string::npos) return "the text holds a zero byte";
  if (d.Text.size() > lastReceived) return "the text holds more than came";
  const bool fileThere = std::filesystem::exists(d.FileName, ec);
  if (!d.SaveToFile && fileThere) return "a file in text mode";
  if (d.SaveToFile) {
    const bool whole = d.ErrorText().empty() && d.Status() >= 200 && d.Status() <= 299;
    if (fileThere != whole) return fileThere ? "a file from a failed answer" : "no file from a whole answer";
    if (fileThere && std::filesystem::file_size(d.FileName, ec) != lastReceived) return "the file is not what came";
  }
  return {};
}

}  // namespace http_check

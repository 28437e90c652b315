#pragma once
// The program's one HTTP client: a GET of one address into text or into a file, with an event after every
// chunk of at most 1024 bytes, an error event and a completion event. It blocks the calling thread until
// the transfer is over; callers that must keep the window responsive call it from a worker. Built on
// libcurl, one easy handle per Download; no Qt.
//
// The request: scheme, host and port come from the address (http or https, certificates verified);
// redirects are followed (at most 10, to http or https only); bytes that an address may not hold are
// percent-encoded as their Windows-1251 bytes. File mode asks with HTTP/1.0 and no Accept header, text
// mode with the library's version and the browser's Accept list. Proxy credentials go to the proxy only;
// without the proxy no proxy of the environment is used either.
//
// Outcome: text mode delivers whatever the server answered (an error page is content, Status tells it);
// file mode puts the file in place only from a 2xx answer that arrived whole, and otherwise leaves no
// partial file and an older file at that name as it was. A body shorter than its Content-Length is an
// error in both modes (the text keeps the chunks that came). Abort (from any thread) or the caller's
// cancel token end a transfer in progress without an error; a transfer that stalls or cannot connect ends
// at its time-out. The events run on the calling thread; OnDownloadComplete follows every Download, also
// after an error or an abort.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

class TSDownloader {
 public:
  using TNotifyEvent = std::function<void(TSDownloader& sender)>;
  // SizeTotal: the answer's Content-Length, 0 when it has none; Received: the bytes so far.
  using TDownloadProgressEvent = std::function<void(TSDownloader& sender, std::uint32_t sizeTotal, std::uint32_t received)>;
  // True asks a running download to stop; the caller owns what it reads, so a cancel made between two
  // downloads of one job is still seen by the next (Download clears Aborted, not this).
  using TCancelToken = std::function<bool()>;

  static constexpr std::string_view kBrowserAgent =
      "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.2.2) Gecko/20100316 Firefox/3.6.2";
  static constexpr std::string_view kTextAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  static constexpr std::size_t kChunkSize = 1024;
  static constexpr long kMaxRedirects = 10;
  static constexpr std::size_t kMaxTextSize = 64u << 20;

  TSDownloader() = default;
  ~TSDownloader();
  TSDownloader(const TSDownloader&) = delete;
  TSDownloader& operator=(const TSDownloader&) = delete;

  std::string Text;           // the body in text mode; emptied by every Download
  std::string ProxyString;    // "host:port" of the proxy, used when UseProxy is set
  std::string ProxyUserName;
  std::string ProxyPassword;  // the scrambled form the settings keep; unscrambled only for the request
  std::string Url;
  std::string AgentName{kBrowserAgent};
  std::filesystem::path FileName;  // the target in file mode
  bool SaveToFile = false;
  bool UseProxy = false;
  std::string Referer;        // sent when not empty
  bool UseCookies = false;    // true switches the shared cookie store off for this download
  std::string Header;         // extra header lines, CR LF between them; a "Cookie:" line sets the cookies
  TNotifyEvent OnDownloadComplete;
  TDownloadProgressEvent OnDownloadProgress;
  TNotifyEvent OnDownloadError;
  TCancelToken CancelToken;
  std::chrono::seconds ConnectTimeout{30};
  // A transfer that moves no byte for this long fails.
  std::chrono::seconds StallTimeout{60};
  // A text answer longer than this fails as soon as it passes it (the text keeps what came), so a runaway
  // server cannot exhaust the memory; files have MaxFileSize.
  std::size_t MaxTextSize = kMaxTextSize;
  // Text mode: the body whole, zero bytes too (a picture). Otherwise each chunk ends at its first zero
  // byte, as the pages go on as C strings.
  bool KeepZeroBytes = false;
  // A file answer longer than this fails and leaves no file (0: no bound); an announced length above it
  // fails before the body is read.
  std::uint64_t MaxFileSize = 0;

  // One GET of Url by the properties above; returns when it is over.
  void Download();
  // Stops the running download at its next check; callable from any thread. Download clears it.
  void Abort() { aborted_.store(true); }
  bool Aborted() const { return aborted_.load(); }
  // Runs Download on a thread of its own, kept until the next ThreadDownload (which waits for it) or
  // the destructor (which aborts it and waits for it).
  void ThreadDownload();

  // The HTTP status of the last answer (after redirects), 0 when none came.
  int Status() const { return status_; }
  // Why the last Download failed, in Russian, for the caller's message or log ("" after a success or an
  // abort). Never holds a password.
  const std::string& ErrorText() const { return errorText_; }

  // "Сервер ответил кодом N.": how an answer outside 2xx is told (a file download fails on one).
  static std::string RefusedStatusText(int status);
  // The host part of an address: a leading "http://" or "https://" (any letter case) is dropped, then
  // the text before the first "/", or the whole rest when that is empty. A port stays with the host.
  static std::string HostFromUrl(std::string_view url);
  // The address with blanks, control bytes, '"', '<', '>' and bytes from 0x80 up percent-encoded.
  static std::string EncodeUrl(std::string_view url);
  // Forgets every cookie of the shared cookie store.
  static void ClearCookies();

 private:
  struct TTransfer;
  void Run();
  bool CancelRequested() const;

  std::atomic<bool> aborted_{false};
  std::atomic<bool> closing_{false};
  int status_ = 0;
  std::string errorText_;
  std::thread thread_;
};

#include "SDownloaderU.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "SafeFileU.h"

namespace {

// libcurl's global state and the cookie store that downloads share (the downloads of one run see each
// other's cookies, as a browser's would), with the locks libcurl asks for.
class TCurlGlobal {
 public:
  TCurlGlobal() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TCurlGlobal::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TCurlGlobal::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  CURLSH* Share() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TCurlGlobal*>(self)->locks_[Slot(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<TCurlGlobal*>(self)->locks_[Slot(data)].unlock();
  }
  static std::size_t Slot(curl_lock_data data) {
    return std::min<std::size_t>(static_cast<std::size_t>(data), CURL_LOCK_DATA_LAST - 1);
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

TCurlGlobal& CurlGlobal() {
  static TCurlGlobal global;
  return global;
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

struct TCurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~TCurlHandle() {
    if (curl) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }
};

// The extra header lines as (name, value) pairs, lines of one name joined with "; "; false when a line is
// no header line (no name, a blank or control byte in the name, a control byte in the value).
bool ParseHeaderLines(std::string_view text, std::vector<std::pair<std::string, std::string>>& headers) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    for (const char c : name)
      if (static_cast<unsigned char>(c) <= 32 || c == 127) return false;
    for (const char c : value)
      if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127) return false;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const auto same = std::find_if(headers.begin(), headers.end(),
                                   [&](const auto& header) { return codepage::SameText(header.first, name); });
    if (same == headers.end())
      headers.emplace_back(std::string(name), std::string(value));
    else if (!value.empty())
      same->second += (same->second.empty() ? "" : "; ") + std::string(value);
  }
  return true;
}

std::string FailureText(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return std::string("Сервер не найден."_w);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return std::string("Прокси-сервер не найден."_w);
    case CURLE_COULDNT_CONNECT:
      return std::string("Не удалось соединиться с сервером."_w);
    case CURLE_OPERATION_TIMEDOUT:
      return std::string("Сервер не отвечает: время ожидания истекло."_w);
    case CURLE_TOO_MANY_REDIRECTS:
      return std::string("Слишком много перенаправлений."_w);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return std::string("Перенаправление на адрес, который не начинается с http:// или https://."_w);
    case CURLE_URL_MALFORMAT:
      return std::string("Неверный адрес."_w);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return std::string("Не удалось проверить защищённое соединение с сервером."_w);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return std::string("Соединение с сервером прервано."_w);
    default:
      return std::string("Ошибка загрузки (код "_w) + std::to_string(static_cast<int>(code)) + ").";
  }
}

std::string TextTooLongText(std::size_t limit) {
  return std::string("Ответ сервера слишком велик: больше "_w) + std::to_string(limit) + std::string(" байт."_w);
}

}  // namespace

// The state of one Download: the chunk being filled, the running total, the target file.
struct TSDownloader::TTransfer {
  TSDownloader& owner;
  CURL* curl = nullptr;
  std::string pending;  // received bytes that do not make a whole chunk yet
  std::uint64_t received = 0;
  std::uint32_t sizeTotal = 0;
  bool started = false;       // the first body bytes came
  bool stopped = false;       // Abort or the cancel token ended the transfer
  bool refusedStatus = false; // file mode: no 2xx answer
  bool brokenStatus = false;  // a status code out of any range
  bool fileFailed = false;
  bool tooLong = false;      // the text or the file went over its bound
  std::exception_ptr eventFailure;  // raised by an event or the cancel token inside libcurl's calls
  std::string fileError;
  // The body goes to a temporary file beside the target that takes its place only when the download
  // succeeded, so a failed one leaves no partial file and an older file stays whole.
  std::unique_ptr<TAtomicFile> file;

  explicit TTransfer(TSDownloader& o) : owner(o) {}

  void FileFailed(std::exception_ptr failure) {
    fileFailed = true;
    fileError = MessageOfFailure(failure, std::string("Не удалось записать файл \""_w) +
                                              codepage::PathText(owner.FileName) + "\".");
    file.reset();
  }

  bool CommitFile() {
    try {
      file->Commit();
      file.reset();
      return true;
    } catch (...) {
      FileFailed(std::current_exception());
      return false;
    }
  }

  void ReadHead() {
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    sizeTotal = length > 0 ? static_cast<std::uint32_t>(std::min<curl_off_t>(length, UINT32_MAX)) : 0;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A status line whose code is no three-digit number (curl reads some of them as negative) makes
    // the whole answer unreadable; no code stands for it.
    if (status != 0 && (status < 100 || status > 999)) {
      brokenStatus = true;
      status = 0;
    }
    owner.status_ = static_cast<int>(status);
  }

  bool OpenFile() {
    if (owner.status_ < 200 || owner.status_ > 299) {
      refusedStatus = true;
      return false;
    }
    if (owner.MaxFileSize > 0 && sizeTotal > owner.MaxFileSize) {
      tooLong = true;
      return false;
    }
    try {
      file = std::make_unique<TAtomicFile>(owner.FileName);
      return true;
    } catch (...) {
      FileFailed(std::current_exception());
      return false;
    }
  }

  std::uint32_t Received() const { return static_cast<std::uint32_t>(std::min<std::uint64_t>(received, UINT32_MAX)); }

  void Progress() {
    if (owner.OnDownloadProgress) owner.OnDownloadProgress(owner, sizeTotal, Received());
  }

  // One chunk in the order the modes define; false when the transfer must stop.
  bool Deliver(std::string_view chunk) {
    if (owner.SaveToFile) {
      if (owner.MaxFileSize > 0 && received + chunk.size() > owner.MaxFileSize) {
        tooLong = true;
        file.reset();
        return false;
      }
      try {
        file->Write(chunk);
      } catch (...) {
        FileFailed(std::current_exception());
        return false;
      }
      received += chunk.size();
      Progress();
      if (owner.CancelRequested()) return !(stopped = true);
    } else {
      if (received + chunk.size() > owner.MaxTextSize) {
        tooLong = true;
        return false;
      }
      // A text ends at a zero byte within its chunk: the pages go on as C strings.
      owner.Text.append(owner.KeepZeroBytes ? chunk : chunk.substr(0, chunk.find('\0')));
      if (owner.CancelRequested()) return !(stopped = true);
      received += chunk.size();
      Progress();
    }
    return true;
  }

  // Nothing may be thrown through libcurl: a failure of the caller's events ends the transfer and is
  // reported after it.
  static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<TTransfer*>(self);
    try {
      return t.Take(data, size * count);
    } catch (...) {
      t.eventFailure = std::current_exception();
      return 0;
    }
  }

  std::size_t Take(const char* data, std::size_t bytes) {
    TTransfer& t = *this;
    if (t.owner.CancelRequested()) {
      t.stopped = true;
      return 0;
    }
    if (!t.started) {
      t.ReadHead();
      if (t.owner.SaveToFile && !t.OpenFile()) return 0;
    }
    t.pending.append(data, bytes);
    std::size_t at = 0;
    for (; t.pending.size() - at >= kChunkSize; at += kChunkSize)
      if (!t.Deliver(std::string_view(t.pending).substr(at, kChunkSize))) return 0;
    t.pending.erase(0, at);
    return bytes;
  }

  static int Check(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<TTransfer*>(self);
    try {
      if (t.owner.CancelRequested()) t.stopped = true;
    } catch (...) {
      t.eventFailure = std::current_exception();
      return 1;
    }
    return t.stopped ? 1 : 0;
  }
};

TSDownloader::~TSDownloader() {
  // A download still running on its own thread is stopped, not waited out.
  if (thread_.joinable()) {
    closing_.store(true);  // unlike Abort, no Download clears it
    thread_.join();
  }
}

bool TSDownloader::CancelRequested() const {
  return aborted_.load() || closing_.load() || (CancelToken && CancelToken());
}

void TSDownloader::Download() {
  Text.clear();
  aborted_.store(false);
  status_ = 0;
  errorText_.clear();
  Run();
  if (OnDownloadComplete) OnDownloadComplete(*this);
}

void TSDownloader::ThreadDownload() {
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this] { Download(); });
}

void TSDownloader::Run() {
  const auto fail = [this](std::string text) {
    errorText_ = std::move(text);
    if (OnDownloadError) OnDownloadError(*this);
  };
  if (CancelRequested()) return;
  CurlGlobal();

  std::string address = Url;
  if (address.find("://") == std::string::npos) address = "http://" + address;
  if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://"))
    return fail(std::string("Адрес должен начинаться с http:// или https://."_w));

  std::vector<std::pair<std::string, std::string>> extra;
  if (!ParseHeaderLines(Header, extra)) {
    // A header the request cannot carry ends the download quietly: nothing was asked of the server.
    errorText_ = std::string("Строки заголовка запроса не приняты."_w);
    return;
  }

  TCurlHandle handle;
  if (!handle.curl) return fail(std::string("Не удалось начать загрузку."_w));
  CURL* curl = handle.curl;
  TTransfer transfer(*this);
  transfer.curl = curl;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, EncodeUrl(address).c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout.count() * 1000));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, AgentName.c_str());
  if (!Referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, Referer.c_str());
  if (SaveToFile) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));

  // Extra lines replace the headers of the same name that the request would carry.
  std::string cookie;
  bool hasAccept = false;
  for (const auto& [name, value] : extra) {
    if (codepage::SameText(name, "Cookie")) {
      cookie = value;
      continue;
    }
    hasAccept = hasAccept || codepage::SameText(name, "Accept");
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    handle.headers = curl_slist_append(handle.headers, line.c_str());
  }
  if (!hasAccept) {
    const std::string accept = SaveToFile ? std::string("Accept:") : "Accept: " + std::string(kTextAccept);
    handle.headers = curl_slist_append(handle.headers, accept.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
  if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
  if (!UseCookies) {
    curl_easy_setopt(curl, CURLOPT_SHARE, CurlGlobal().Share());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  }

  // An empty proxy also keeps the proxies of the environment out.
  if (UseProxy && !ProxyString.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, ProxyString.c_str());
    if (!ProxyUserName.empty()) {
      std::string password = UnscrambleText(ProxyPassword);
      // Whatever scheme the proxy asks for in its challenge; a password goes out only when asked.
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, ProxyUserName.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());  // libcurl keeps its own copy
      Wipe(password);
    }
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }

  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTransfer::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TTransfer::Check);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(curl);
  if (!transfer.started) transfer.ReadHead();

  std::string failure;
  if (code == CURLE_OK && !transfer.stopped && !transfer.eventFailure) {
    try {
      bool ok = true;
      if (SaveToFile && !transfer.file) ok = transfer.OpenFile();  // an empty body
      if (ok && !transfer.pending.empty()) ok = transfer.Deliver(transfer.pending);
      if (ok && SaveToFile) ok = transfer.CommitFile();
      if (ok) transfer.Progress();  // the read that finds the end
    } catch (...) {
      transfer.eventFailure = std::current_exception();
    }
  } else if (!SaveToFile && !transfer.stopped && !transfer.eventFailure && !transfer.tooLong &&
             !transfer.pending.empty()) {
    // A failed transfer still hands over the bytes that came after the last whole chunk.
    try {
      std::string rest = std::move(transfer.pending);
      transfer.pending.clear();
      transfer.Deliver(rest);
    } catch (...) {
      transfer.eventFailure = std::current_exception();
    }
  }
  if (transfer.eventFailure) {
    failure = MessageOfFailure(transfer.eventFailure, "Ошибка загрузки."_w);
  } else if (transfer.stopped) {
    // Aborted: no error, the text keeps what came; a partial file is no file.
  } else if (transfer.brokenStatus) {
    failure = std::string("Сервер прислал ответ, который не удалось разобрать."_w);
  } else if (transfer.tooLong) {
    failure = TextTooLongText(SaveToFile ? MaxFileSize : MaxTextSize);
  } else if (transfer.refusedStatus) {
    failure = RefusedStatusText(status_);
  } else if (transfer.fileFailed) {
    failure = transfer.fileError;
  } else if (code == CURLE_PARTIAL_FILE) {
    failure = std::string("Ответ сервера оборвался: получено "_w) +
              std::to_string(transfer.received + transfer.pending.size()) + std::string(" из "_w) +
              std::to_string(transfer.sizeTotal) + std::string(" байт."_w);
  } else if (code != CURLE_OK) {
    failure = FailureText(code);
  }
  transfer.file.reset();  // an uncommitted file goes with it
  if (!failure.empty()) fail(std::move(failure));
}

std::string TSDownloader::RefusedStatusText(int status) {
  return std::string("Сервер ответил кодом "_w) + std::to_string(status) + ".";
}

std::string TSDownloader::HostFromUrl(std::string_view url) {
  if (StartsWithNoCase(url, "http://"))
    url.remove_prefix(7);
  else if (StartsWithNoCase(url, "https://"))
    url.remove_prefix(8);
  const std::string_view host = url.substr(0, url.find('/'));
  return std::string(host.empty() ? url : host);
}

std::string TSDownloader::EncodeUrl(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

void TSDownloader::ClearCookies() {
  CurlGlobal();
  TCurlHandle handle;
  if (!handle.curl) return;
  curl_easy_setopt(handle.curl, CURLOPT_SHARE, CurlGlobal().Share());
  curl_easy_setopt(handle.curl, CURLOPT_COOKIELIST, "ALL");
}

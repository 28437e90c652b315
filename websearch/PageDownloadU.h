#pragma once
// What the web data module asks of an HTTP client: one GET of a URL with the referrer, extra header
// lines and cookie switch that the plug-in last set, answering the bytes or an error. The program plugs
// its HTTP client in here; tests plug in fakes.

#include <cstddef>
#include <functional>
#include <string>

struct TPageRequest {
  std::string Url;
  std::string Referer;
  std::string Header;  // extra request header lines
  bool UseCookies = false;
  // A picture: its bytes whole (a page ends each chunk at a zero byte), and at most MaxBytes of them.
  bool Binary = false;
  // The transfer fails as soon as the body passes this; 0 for the client's bound of a page.
  std::size_t MaxBytes = 0;
};

struct TDownloadResult {
  bool Ok = false;
  std::string Bytes;  // the body; what arrived so far when the transfer failed
  std::string Error;  // Windows-1251, for the user, when not Ok
};

// Runs on the calling thread and returns when the transfer has ended; never throws across its caller
// (a failure is an answer with Ok false).
using TDownloadFunction = std::function<TDownloadResult(const TPageRequest&)>;

class TSDownloader;
struct TInetSettValues;

// The proxy and the browser name of [Inet] on a downloader; every download of the program runs it first.
// The password stays in the scrambled form the settings keep.
void ApplyInetSettingsTo(TSDownloader& downloader, const TInetSettValues& inet);

// One text-mode GET of request through downloader (its proxy as last applied; the request's kind and bound
// replace the downloader's); an abort or a cancel counts as a failure, and so does an answer outside 2xx
// (its text is kept in Bytes).
TDownloadResult DownloadWith(TSDownloader& downloader, const TPageRequest& request);

/*
 * Copies the [Inet] proxy and the browser name onto an HTTP client, then runs one request through
 * it on the calling thread. The answer takes the client's body and one error text, chosen in
 * order: the client's own error, then an abort, then a status outside 200..299.
 */
#include "PageDownloadU.h"

#include "CodePageU.h"
#include "CommonU.h"
#include "SDownloaderU.h"
#include "SettingsU.h"

void ApplyInetSettingsTo(TSDownloader& downloader, const TInetSettValues& inet) {
  downloader.UseProxy = inet.IsUseProxy;
  downloader.ProxyString = inet.GetProxyAddress();
  downloader.ProxyUserName = inet.ProxyUserName;
  downloader.ProxyPassword = inet.ProxyPassword;
  downloader.AgentName = std::string(TSDownloader::kBrowserAgent);
}

TDownloadResult DownloadWith(TSDownloader& downloader, const TPageRequest& request) {
  downloader.SaveToFile = false;
  downloader.Url = request.Url;
  downloader.Referer = request.Referer;
  downloader.Header = request.Header;
  downloader.UseCookies = request.UseCookies;
  downloader.KeepZeroBytes = request.Binary;
  // A bound of 0 means the client's own page bound: MaxBytes 0 gives kMaxTextSize, while MaxBytes
  // 4096 stops the transfer past 4096 bytes.
  downloader.MaxTextSize = request.MaxBytes > 0 ? request.MaxBytes : TSDownloader::kMaxTextSize;
  downloader.Download();
  TDownloadResult result;
  result.Bytes = std::move(downloader.Text);
  result.Error = downloader.ErrorText();
  if (result.Error.empty() && downloader.Aborted()) result.Error = std::string("Загрузка прервана"_w);
  // An error page is no page the reader asked for, though its text still reaches the reader.
  if (const int status = downloader.Status(); result.Error.empty() && status != 0 && (status < 200 || status > 299))
    result.Error = TSDownloader::RefusedStatusText(status);
  // Ok rests only on the error text, so every failure path above must leave a non-empty message.
  result.Ok = result.Error.empty();
  return result;
}

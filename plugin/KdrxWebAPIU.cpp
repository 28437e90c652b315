/*
 * Finds the plug-in library's own file through the dynamic loader and builds its settings and log
 * paths from it, and wraps each function the host exports. Every wrapper resolves its function
 * with dlsym on the handle passed in, at each call and with no cache. It hands its std::string
 * arguments over as C strings that live only for the call, and copies any text the host returns
 * before returning it. Nothing is kept between calls, so the handle alone decides which functions
 * are reachable.
 */
#include "KdrxWebAPIU.h"

#include <dlfcn.h>

#include "KdrxWebConstAPI.h"

std::filesystem::path GetModulePath() {
  Dl_info info{};
  // dladdr on an address inside this library names the file it was loaded from; a failed lookup
  // gives an empty path.
  if (!dladdr(reinterpret_cast<void*>(&GetModulePath), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

std::filesystem::path ReplaceModuleExtension(const std::filesystem::path& modulePath, const char* extension) {
  // Without this test an empty path would come back as ".ini" or ".log".
  if (modulePath.empty()) return {};
  // E.g. "/x/v1.2/plug.so" with "ini" gives "/x/v1.2/plug.ini", and "plug" gives "plug.ini".
  std::filesystem::path result = modulePath;
  result.replace_extension(extension);  // looks at the file name only
  return result;
}

std::filesystem::path GetSettingsPath() { return ReplaceModuleExtension(GetModulePath(), "ini"); }

std::filesystem::path GetLogPath() { return ReplaceModuleExtension(GetModulePath(), "log"); }

namespace {

// The host's function of that name; null when there is no handle or no such function.
template <class F>
F Lookup(void* host, const char* name) {
  // dlsym answers null for an unknown name, which becomes a null F.
  return host ? reinterpret_cast<F>(dlsym(host, name)) : nullptr;
}

// A null answer and an empty text both become empty, so callers cannot tell them apart.
std::string Copy(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

bool HostSetDownloadReferer(void* host, const std::string& referer) {
  const auto f = Lookup<TSetDownloadRefererFunc>(host, KDRX_SET_DOWNLOAD_REFERER);
  if (!f) return false;
  // true says only that the function was found and called.
  f(referer.c_str());
  return true;
}

bool HostSetDownloadHeader(void* host, const std::string& header) {
  const auto f = Lookup<TSetDownloadHeaderFunc>(host, KDRX_SET_DOWNLOAD_HEADER);
  if (!f) return false;
  f(header.c_str());
  return true;
}

std::string HostDownloadPage(void* host, const std::string& url, const std::string& caption) {
  const auto f = Lookup<TDownloadPageFunc>(host, KDRX_DOWNLOAD_PAGE);
  return f ? Copy(f(url.c_str(), caption.c_str())) : std::string();
}

bool HostAddSearchResult(void* host) {
  const auto f = Lookup<TAddSearchResultFunc>(host, KDRX_ADD_SEARCH_RESULT);
  // Any nonzero answer counts as success.
  return f && f() != 0;
}

bool HostSetSearchResult(void* host, std::uint8_t kind, const std::string& value) {
  const auto f = Lookup<TSetSearchResultFunc>(host, KDRX_SET_SEARCH_RESULT);
  if (!f) return false;
  f(kind, value.c_str());  // the host's answer is not looked at
  return true;
}

bool HostSetFieldValue(void* host, std::uint8_t fieldId, const std::string& value, const std::string& separator) {
  const auto f = Lookup<TSetFieldValueFunc>(host, KDRX_SET_FIELD_VALUE);
  if (!f) return false;
  f(fieldId, value.c_str(), separator.c_str());
  return true;
}

bool HostAddThumbnail(void* host, const std::string& thumbnailUrl, std::uint8_t kind, const std::string& caption,
                      const std::string& imageUrl) {
  const auto f = Lookup<TAddThumbnailFunc>(host, KDRX_ADD_THUMBNAIL);
  if (!f) return false;
  f(thumbnailUrl.c_str(), kind, caption.c_str(), imageUrl.c_str());
  return true;
}

bool HostAddThumbnailSimple(void* host, const std::string& thumbnailUrl, std::uint8_t kind) {
  return HostAddThumbnail(host, thumbnailUrl, kind, "", "");
}

std::string HostGetFieldText(void* host, std::uint8_t fieldId) {
  const auto f = Lookup<TGetFieldTextFunc>(host, KDRX_GET_FIELD_TEXT);
  return f ? Copy(f(fieldId)) : std::string();
}

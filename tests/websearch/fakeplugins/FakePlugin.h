// A web-search plug-in for the host tests, built as a module per variant: each variant's .cpp sets the
// macros below and includes this file. It is written without the standard C++ library's templates, so
// that the module's dynamic symbol table holds nothing but its exports.
//
// Every call appends "<name>:<function>[:<detail>]" as a line to the file named by the environment
// variable KDRX_FAKE_PLUGIN_LOG (when set), so a test sees what the host called and what its own
// functions answered when the plug-in called back.
//
// Pages: SearchWeb downloads "search:<query>" and reports one hit per line "title|orig|year|link";
// GetMovieInfo downloads the link and stores one value per line "id|value|separator"; GetThumbnails
// downloads "<link>/images" and adds one image per line "thumbnail|kind|caption|image"; GetImageUrl answers
// "full:<thumbnail>", or nothing for a thumbnail whose address holds "nofull".
//
// Variant macros: FAKE_NAME (required), FAKE_APP, FAKE_TYPE, FAKE_API, FAKE_VERSION, FAKE_NO_<EXPORT> to
// leave an export out, FAKE_CERTIFICATE, FAKE_THROW_IN_APP, FAKE_THROW_IN_INFO, FAKE_CALL_BACK_ON_DESTROY,
// FAKE_THROW_IN_CALLS (SearchWeb, GetMovieInfo, GetThumbnails and GetImageUrl throw after their first step),
// FAKE_SEARCH_BY_FILE (SearchWeb downloads "search:<file name of the module>:<query>", so that copies of one
// variant in one folder are told apart by the pages they ask for and find what the test serves each; a
// line "next:<url>" of a search page makes it download that page too and read it the same way).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KdrxWebConstAPI.h"

#ifndef FAKE_APP
#define FAKE_APP KDRX_PLUG_APP
#endif
#ifndef FAKE_TYPE
#define FAKE_TYPE KDRX_PLUG_TYPE_WEB_SEARCH
#endif
#ifndef FAKE_API
#define FAKE_API KDRX_API_VERSION
#endif
#ifndef FAKE_VERSION
#define FAKE_VERSION "1.0"
#endif

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// With FAKE_THROW_IN_CALLS: the first step of a call, then a throw out of the plug-in.
#ifdef FAKE_THROW_IN_CALLS
#define FAKE_STEP_AND_THROW(step) \
  do {                            \
    step;                         \
    throw 1;                      \
  } while (false)
#else
#define FAKE_STEP_AND_THROW(step) (void)0
#endif

namespace {

void* host = nullptr;
[[maybe_unused]] char imageUrl[1100];

void Log(const char* function, const char* detail = nullptr) {
  const char* path = getenv("KDRX_FAKE_PLUGIN_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  if (detail)
    fprintf(f, "%s:%s:%s\n", FAKE_NAME, function, detail);
  else
    fprintf(f, "%s:%s\n", FAKE_NAME, function);
  fclose(f);
}

// A host function looked up anew at every call; null when the host has none of that name.
template <class F>
F Host(const char* name) {
  return host ? reinterpret_cast<F>(dlsym(host, name)) : nullptr;
}

// A copy of a host text, taken at once; the caller frees it.
char* Copy(const char* text) { return strdup(text ? text : ""); }

char* Download(const char* url) {
  const auto download = Host<TDownloadPageFunc>(KDRX_DOWNLOAD_PAGE);
  return Copy(download ? download(url, "") : "");
}

// Splits Line at '|' in place into at most Max parts; the number of parts.
int Split(char* line, char** parts, int max) {
  int n = 0;
  parts[n++] = line;
  for (char* p = line; *p && n < max; ++p)
    if (*p == '|') {
      *p = 0;
      parts[n++] = p + 1;
    }
  return n;
}

#ifdef FAKE_SEARCH_BY_FILE
// The module's file name without its folder.
const char* OwnFileName() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&Log), &info) || !info.dli_fname) return "";
  const char* slash = strrchr(info.dli_fname, '/');
  return slash ? slash + 1 : info.dli_fname;
}
#endif

// Calls Each for every non-empty line of Page (changed in place).
template <class F>
void ForEachLine(char* page, F each) {
  for (char* line = strtok(page, "\n"); line; line = strtok(nullptr, "\n"))
    if (*line) each(line);
}

}  // namespace

#ifndef FAKE_NO_GET_API_VERSION
FAKE_EXPORT int32_t GetApiVersion(void) {
  Log("GetApiVersion");
  return FAKE_API;
}
#endif

#ifndef FAKE_NO_GET_PLUG_APP
FAKE_EXPORT const char* GetPlugApp(void) {
  Log("GetPlugApp");
#ifdef FAKE_THROW_IN_APP
  throw 1;
#endif
  return FAKE_APP;
}
#endif

#ifndef FAKE_NO_GET_PLUG_TYPE
FAKE_EXPORT const char* GetPlugType(void) {
  Log("GetPlugType");
  return FAKE_TYPE;
}
#endif

#ifndef FAKE_NO_SHOW_OPTIONS_WINDOW
FAKE_EXPORT void ShowOptionsWindow(void) { Log("ShowOptionsWindow"); }
#endif

#ifndef FAKE_NO_DESTROY_PLUG
FAKE_EXPORT void DestroyPlug(void) {
  Log("DestroyPlug");
#ifdef FAKE_CALL_BACK_ON_DESTROY
  const auto add = Host<TAddSearchResultFunc>(KDRX_ADD_SEARCH_RESULT);
  const auto set = Host<TSetSearchResultFunc>(KDRX_SET_SEARCH_RESULT);
  const auto field = Host<TSetFieldValueFunc>(KDRX_SET_FIELD_VALUE);
  const auto text = Host<TGetFieldTextFunc>(KDRX_GET_FIELD_TEXT);
  char answer[64];
  const int added = add ? add() : -1;
  const int set_ = set ? set(srTitle, "late") : -1;
  snprintf(answer, sizeof answer, "%d%d", added, set_);
  if (field) field(pfName, "late", "");
  if (text) text(pfUserField1);
  Log("DestroyPlug-answers", answer);
#endif
  host = nullptr;
}
#endif

#ifndef FAKE_NO_GET_THUMBNAILS
FAKE_EXPORT KdrxBool GetThumbnails(const char* link) {
  Log("GetThumbnails", link);
  FAKE_STEP_AND_THROW(Host<TAddThumbnailFunc>(KDRX_ADD_THUMBNAIL)("http://f/first.jpg", tkPoster, "", ""));
  char url[1100];
  snprintf(url, sizeof url, "%s/images", link ? link : "");
  char* page = Download(url);
  ForEachLine(page, [](char* line) {
    char* p[4] = {};
    if (Split(line, p, 4) < 4) return;
    if (const auto add = Host<TAddThumbnailFunc>(KDRX_ADD_THUMBNAIL))
      add(p[0], static_cast<uint8_t>(atoi(p[1])), p[2], p[3]);
  });
  free(page);
  return 1;
}
#endif

#ifndef FAKE_NO_GET_IMAGE_URL
FAKE_EXPORT const char* GetImageUrl(const char* thumbnailUrl) {
  Log("GetImageUrl", thumbnailUrl);
  FAKE_STEP_AND_THROW((void)0);
  // A thumbnail named "nofull" has no full-size picture on the site.
  if (thumbnailUrl && strstr(thumbnailUrl, "nofull")) return "";
  snprintf(imageUrl, sizeof imageUrl, "full:%s", thumbnailUrl ? thumbnailUrl : "");
  return imageUrl;
}
#endif

#ifndef FAKE_NO_SEARCH_WEB
FAKE_EXPORT KdrxBool SearchWeb(const char* query) {
  Log("SearchWeb", query);
  FAKE_STEP_AND_THROW(Host<TAddSearchResultFunc>(KDRX_ADD_SEARCH_RESULT)());
  if (const auto referer = Host<TSetDownloadRefererFunc>(KDRX_SET_DOWNLOAD_REFERER)) referer("http://fake.example/");
  if (const auto header = Host<TSetDownloadHeaderFunc>(KDRX_SET_DOWNLOAD_HEADER)) header("X-Fake: 1");
  char url[1100];
#ifdef FAKE_SEARCH_BY_FILE
  snprintf(url, sizeof url, "search:%s:%s", OwnFileName(), query ? query : "");
#else
  snprintf(url, sizeof url, "search:%s", query ? query : "");
#endif
  for (char* page = Download(url); page;) {
    char* next = nullptr;
    ForEachLine(page, [&](char* line) {
#ifdef FAKE_SEARCH_BY_FILE
      if (strncmp(line, "next:", 5) == 0) {
        free(next);
        next = strdup(line + 5);
        return;
      }
#endif
      char* p[4] = {};
      const int n = Split(line, p, 4);
      const auto add = Host<TAddSearchResultFunc>(KDRX_ADD_SEARCH_RESULT);
      const auto set = Host<TSetSearchResultFunc>(KDRX_SET_SEARCH_RESULT);
      if (!add || !set || !add()) return;
      for (int part = 0; part < n; ++part) set(static_cast<uint8_t>(part), p[part]);
    });
    free(page);
    page = next ? Download(next) : nullptr;
    free(next);
  }
  return 1;
}
#endif

#ifndef FAKE_NO_GET_MOVIE_INFO
FAKE_EXPORT KdrxBool GetMovieInfo(const char* link) {
  Log("GetMovieInfo", link);
  FAKE_STEP_AND_THROW(Host<TSetFieldValueFunc>(KDRX_SET_FIELD_VALUE)(pfSpare, "started", ""));
  if (const auto text = Host<TGetFieldTextFunc>(KDRX_GET_FIELD_TEXT)) Log("GetFieldText", text(pfUserField1));
  if (const auto value = Host<TGetFieldValueFunc>(KDRX_GET_FIELD_VALUE)) Log("GetFieldValue", value(pfName));
  char* page = Download(link ? link : "");
  ForEachLine(page, [](char* line) {
    char* p[3] = {};
    const int n = Split(line, p, 3);
    if (const auto set = Host<TSetFieldValueFunc>(KDRX_SET_FIELD_VALUE))
      set(static_cast<uint8_t>(atoi(p[0])), n > 1 ? p[1] : "", n > 2 ? p[2] : "");
  });
  free(page);
  return 1;
}
#endif

#ifndef FAKE_NO_GET_PLUGIN_INFO
FAKE_EXPORT const char* GetPluginInfo(TPlugInfoIndex index) {
  Log("GetPluginInfo");
#ifdef FAKE_THROW_IN_INFO
  throw 1;
#endif
  switch (index) {
    case piName: return FAKE_NAME;
    case piVersion: return FAKE_VERSION;
    case piAuthor: return "Test Author";
    case piHomeSite: return "fake.example";
    case piDisplayName: return "Fake " FAKE_NAME;
    case piSiteUrl: return "http://fake.example";
    case piLanguage: return "RU";
    case piDescription: return "A plug-in for the host tests";
    case piReleaseDate: return "01.01.2026";
    default: return "";
  }
}
#endif

#ifndef FAKE_NO_INIT_PLUG
FAKE_EXPORT void InitPlug(void* hostModule) {
  host = hostModule;
  Log("InitPlug");
}
#endif

#ifdef FAKE_CERTIFICATE
FAKE_EXPORT void GetCertificate(void) { Log("GetCertificate"); }
#endif

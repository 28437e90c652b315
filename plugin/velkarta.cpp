// The plug-in library vel-karta: its eleven exports, the module state that lives from InitPlug to
// DestroyPlug, and the binding of the scraper's host interface to the program's functions. No exception
// leaves an export: a failure answers false, an empty text or nothing.
#include <QApplication>
#include <memory>
#include <string>

#include "CodePageU.h"
#include "KdrxWebAPIU.h"
#include "KdrxWebConstAPI.h"
#include "LoggingU.h"
#include "UnitOptionsU.h"
#include "VelKartaClassesU.h"
#include "VelKartaScraperU.h"

#define VELKARTA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The scraper's host: the program's functions, looked up at every call, and the plug-in's log.
class THostBinding : public IScraperHost {
 public:
  THostBinding(void* host, const TLogging& log) : host_(host), log_(log) {}
  std::string DownloadPage(const std::string& url, const std::string& caption) override {
    HostSetDownloadReferer(host_, "");
    HostSetDownloadHeader(host_, "");
    return HostDownloadPage(host_, url, caption);
  }
  bool AddSearchResult() override { return HostAddSearchResult(host_); }
  void SetSearchResult(std::uint8_t kind, const std::string& value) override {
    HostSetSearchResult(host_, kind, value);
  }
  void SetFieldValue(std::uint8_t fieldId, const std::string& value, const std::string& separator) override {
    HostSetFieldValue(host_, fieldId, value, separator);
  }
  void AddThumbnail(const std::string& thumbnailUrl, std::uint8_t kind, const std::string& caption,
                    const std::string& imageUrl) override {
    HostAddThumbnail(host_, thumbnailUrl, kind, caption, imageUrl);
  }
  std::string GetFieldText(std::uint8_t fieldId) override { return HostGetFieldText(host_, fieldId); }
  void Log(const std::string& line) override { log_.WriteLine(line); }

 private:
  void* host_;
  const TLogging& log_;
};

// What InitPlug makes and DestroyPlug frees.
struct TModule {
  explicit TModule(void* host) : HostModule(host), Settings(GetSettingsPath()), Log(GetLogPath()) {}
  void LoadSettings() {
    Settings.Load();
    State.Settings = Settings.Values;
    Log.Enabled = Settings.Values.IsSearchLogs;
  }

  void* HostModule;
  TVelKartaSettings Settings;
  TLogging Log;
  TScraperState State;
};

std::unique_ptr<TModule> module;
// Answers that must outlive the call: the site's address (GetPluginInfo 5) and the last GetImageUrl.
// The site's address without its closing "/".
std::string SiteAddress(std::string baseUrl) {
  if (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  return baseUrl;
}

std::string siteAddress = SiteAddress(TVelKartaSettingsValues::kDefaultSiteBaseUrl);
std::string imageUrlAnswer;

// Runs a scraper call on the module state; Fallback before InitPlug or when the call raised (logged).
template <class R, class F>
R Call(R fallback, const char* name, F call) {
  if (!module) return fallback;
  try {
    THostBinding host(module->HostModule, module->Log);
    return call(host);
  } catch (...) {
    try {
      module->Log.WriteLine(std::string(name) + ": " + std::string("внутренняя ошибка"_w));
    } catch (...) {
    }
    return fallback;
  }
}

}  // namespace

VELKARTA_EXPORT int32_t GetApiVersion(void) { return KDRX_API_VERSION; }

VELKARTA_EXPORT const char* GetPlugApp(void) { return KDRX_PLUG_APP; }

VELKARTA_EXPORT const char* GetPlugType(void) { return KDRX_PLUG_TYPE_WEB_SEARCH; }

VELKARTA_EXPORT void InitPlug(void* hostModule) {
  try {
    module = std::make_unique<TModule>(hostModule);
    module->LoadSettings();
    module->State.SiteBaseUrl = module->Settings.Values.BaseUrl;
    siteAddress = SiteAddress(module->State.SiteBaseUrl);
  } catch (...) {
    module.reset();
  }
}

VELKARTA_EXPORT void DestroyPlug(void) { module.reset(); }

VELKARTA_EXPORT void ShowOptionsWindow(void) {
  if (!module) return;
  try {
    // The window lives on the program's application; without one nothing is shown.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      TfrmOptions window(module->HostModule, module->Settings.FileName());
      window.exec();
    }
    module->LoadSettings();
  } catch (...) {
  }
}

VELKARTA_EXPORT const char* GetPluginInfo(TPlugInfoIndex index) {
  static const std::string description("Загрузка информации об аниме/фильме. Получение постеров и кадров."_w);
  switch (index) {
    case piName:
    case piDisplayName: return "Vel-Karta";
    case piVersion: return "1.5.1";
    case piAuthor: return "Kadrolix";
    case piHomeSite: return "kadrolix.example";
    case piSiteUrl: return siteAddress.c_str();
    case piLanguage: return "RU";
    case piDescription: return description.c_str();
    case piReleaseDate: return "15.02.2011";
    default: return "";
  }
}

VELKARTA_EXPORT KdrxBool SearchWeb(const char* query) {
  return Call<KdrxBool>(0, "SearchWeb", [&](IScraperHost& host) -> KdrxBool {
    return ScraperSearchWeb(module->State, host, query ? query : "") ? 1 : 0;
  });
}

VELKARTA_EXPORT KdrxBool GetMovieInfo(const char* link) {
  return Call<KdrxBool>(0, "GetMovieInfo", [&](IScraperHost& host) -> KdrxBool {
    return ScraperGetMovieInfo(module->State, host, link ? link : "") ? 1 : 0;
  });
}

VELKARTA_EXPORT KdrxBool GetThumbnails(const char* link) {
  return Call<KdrxBool>(0, "GetThumbnails", [&](IScraperHost& host) -> KdrxBool {
    return ScraperGetThumbnails(module->State, host, link ? link : "") ? 1 : 0;
  });
}

VELKARTA_EXPORT const char* GetImageUrl(const char* thumbnailUrl) {
  const char* answer = Call<const char*>("", "GetImageUrl", [&](IScraperHost& host) {
    imageUrlAnswer = ScraperGetImageUrl(module->State, host, thumbnailUrl ? thumbnailUrl : "");
    return imageUrlAnswer.c_str();
  });
  return answer;
}

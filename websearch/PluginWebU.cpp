#include "PluginWebU.h"

#include <dlfcn.h>

#include <system_error>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "dmWebU.h"

namespace {

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

std::string MissingExport(const char* name) {
  return std::string("нет функции "_w) + name;
}

}  // namespace

void* HostModuleHandle() {
  static void* const handle = dlopen(nullptr, RTLD_NOW);
  return handle;
}

TPlugin::TPlugin(std::filesystem::path fileName) : fileName_(std::move(fileName)) {}

TPlugin::~TPlugin() { Unload(); }

void* TPlugin::Bind(const char* name) const { return module_ ? dlsym(module_, name) : nullptr; }

void TPlugin::Unload() {
  if (initialised_ && destroyPlug_) {
    try {
      destroyPlug_();
    } catch (...) {
      // The library goes all the same.
    }
  }
  initialised_ = false;
  if (module_) dlclose(module_);
  module_ = nullptr;
  getPlugApp_ = nullptr;
  getPlugType_ = nullptr;
  initPlug_ = nullptr;
  destroyPlug_ = nullptr;
  getApiVersion_ = nullptr;
  getPluginInfo_ = nullptr;
  showOptionsWindow_ = nullptr;
  searchWeb_ = nullptr;
  getMovieInfo_ = nullptr;
  getThumbnails_ = nullptr;
  getImageUrl_ = nullptr;
  info_ = {};
}

bool TPlugin::Refuse(std::string reason) {
  Unload();
  refusal_ = std::move(reason);
  return false;
}

bool TPlugin::Load() {
  Unload();
  refusal_.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName_, ec)) return Refuse(std::string("файл не найден"_w));
  module_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) return Refuse(std::string("файл не является библиотекой: "_w) + TextOf(dlerror()));
  try {
    getPlugApp_ = reinterpret_cast<TGetPlugAppFunc>(Bind(KDRX_GET_PLUG_APP));
    if (!getPlugApp_) return Refuse(MissingExport(KDRX_GET_PLUG_APP));
    if (TextOf(getPlugApp_()) != KDRX_PLUG_APP) return Refuse(std::string("плагин не для этой программы"_w));

    getPlugType_ = reinterpret_cast<TGetPlugTypeFunc>(Bind(KDRX_GET_PLUG_TYPE));
    if (!getPlugType_) return Refuse(MissingExport(KDRX_GET_PLUG_TYPE));
    if (TextOf(getPlugType_()) != KDRX_PLUG_TYPE_WEB_SEARCH) return Refuse(std::string("плагин другого вида"_w));

    getApiVersion_ = reinterpret_cast<TGetApiVersionFunc>(Bind(KDRX_GET_API_VERSION));
    if (!getApiVersion_) return Refuse(MissingExport(KDRX_GET_API_VERSION));
    if (getApiVersion_() < KDRX_API_VERSION) return Refuse(std::string("устаревшая версия интерфейса"_w));

    // Everything the program will call is bound before the plug-in is initialised, so that a plug-in
    // refused for a missing export was never initialised.
    initPlug_ = reinterpret_cast<TInitPlugFunc>(Bind(KDRX_INIT_PLUG));
    if (!initPlug_) return Refuse(MissingExport(KDRX_INIT_PLUG));
    getPluginInfo_ = reinterpret_cast<TGetPluginInfoFunc>(Bind(KDRX_GET_PLUGIN_INFO));
    if (!getPluginInfo_) return Refuse(MissingExport(KDRX_GET_PLUGIN_INFO));
    searchWeb_ = reinterpret_cast<TSearchWebFunc>(Bind(KDRX_SEARCH_WEB));
    if (!searchWeb_) return Refuse(MissingExport(KDRX_SEARCH_WEB));
    getMovieInfo_ = reinterpret_cast<TGetMovieInfoFunc>(Bind(KDRX_GET_MOVIE_INFO));
    if (!getMovieInfo_) return Refuse(MissingExport(KDRX_GET_MOVIE_INFO));
    getImageUrl_ = reinterpret_cast<TGetImageUrlFunc>(Bind(KDRX_GET_IMAGE_URL));
    if (!getImageUrl_) return Refuse(MissingExport(KDRX_GET_IMAGE_URL));
    getThumbnails_ = reinterpret_cast<TGetThumbnailsFunc>(Bind(KDRX_GET_THUMBNAILS));
    if (!getThumbnails_) return Refuse(MissingExport(KDRX_GET_THUMBNAILS));
    destroyPlug_ = reinterpret_cast<TDestroyPlugFunc>(Bind(KDRX_DESTROY_PLUG));
    if (!destroyPlug_) return Refuse(MissingExport(KDRX_DESTROY_PLUG));
    showOptionsWindow_ = reinterpret_cast<TShowOptionsWindowFunc>(Bind(KDRX_SHOW_OPTIONS_WINDOW));

    initialised_ = true;
    initPlug_(HostModuleHandle());
    // Read once here, on the user-interface thread: lists painted later never call into the plug-in.
    for (std::size_t i = 0; i < info_.size(); ++i) info_[i] = TextOf(getPluginInfo_(static_cast<std::uint8_t>(i)));
    return true;
  } catch (...) {
    Unload();
    throw Exception(std::string("Ошибочка вышла при подключении к плагину... "_w) + codepage::PathText(fileName_));
  }
}

std::string TPlugin::GetInfo(std::uint8_t index) const { return index < info_.size() ? info_[index] : std::string(); }

bool TPlugin::SearchWeb(std::string_view query) {
  bool answer = false;
  if (searchWeb_) {
    try {
      answer = searchWeb_(std::string(query).c_str()) != 0;
    } catch (...) {
      answer = false;
    }
  }
  if (dmWeb) {
    try {
      dmWeb->SearchResults.NotifyListeners();
    } catch (...) {
    }
  }
  return answer;
}

void TPlugin::GetMovieInfo(std::string_view link) {
  if (!dmWeb) return;
  dmWeb->Movie.Clear();
  if (!getMovieInfo_) return;
  dmWeb->Movie.SetLink(link);
  try {
    getMovieInfo_(std::string(link).c_str());
  } catch (...) {
  }
}

bool TPlugin::GetThumbnails(std::string_view link) {
  if (!dmWeb) return false;
  dmWeb->WebImages.SetLink("");
  if (!getThumbnails_) return false;
  dmWeb->WebImages.SetLink(link);
  try {
    return getThumbnails_(std::string(link).c_str()) != 0;
  } catch (...) {
    return false;
  }
}

std::string TPlugin::GetImageUrl(std::string_view thumbnailUrl) {
  if (!getImageUrl_) return {};
  try {
    return TextOf(getImageUrl_(std::string(thumbnailUrl).c_str()));
  } catch (...) {
    return {};
  }
}

bool TPlugin::HasCertificate() const { return Bind(KDRX_GET_CERTIFICATE) != nullptr; }

void TPlugin::ShowOptionsWindow() {
  if (!showOptionsWindow_) return;
  try {
    showOptionsWindow_();
  } catch (...) {
  }
}

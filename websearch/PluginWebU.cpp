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
  if (initialised_ && fn_.destroyPlug) {
    try {
      fn_.destroyPlug();
    } catch (...) {
      // The library goes all the same.
    }
  }
  initialised_ = false;
  if (module_) dlclose(module_);
  module_ = nullptr;
  fn_ = {};
  info_ = {};
}

bool TPlugin::Refuse(std::string reason) {
  Unload();
  refusal_ = std::move(reason);
  return false;
}

template <class F>
bool TPlugin::Require(F& slot, const char* name) {
  slot = reinterpret_cast<F>(Bind(name));
  return slot ? true : Refuse(MissingExport(name));
}

bool TPlugin::Load() {
  Unload();
  refusal_.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName_, ec)) return Refuse(std::string("файл не найден"_w));
  module_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) return Refuse(std::string("файл не является библиотекой: "_w) + TextOf(dlerror()));
  try {
    if (!Require(fn_.getPlugApp, KDRX_GET_PLUG_APP)) return false;
    if (TextOf(fn_.getPlugApp()) != KDRX_PLUG_APP) return Refuse(std::string("плагин не для этой программы"_w));

    if (!Require(fn_.getPlugType, KDRX_GET_PLUG_TYPE)) return false;
    if (TextOf(fn_.getPlugType()) != KDRX_PLUG_TYPE_WEB_SEARCH) return Refuse(std::string("плагин другого вида"_w));

    if (!Require(fn_.getApiVersion, KDRX_GET_API_VERSION)) return false;
    if (fn_.getApiVersion() < KDRX_API_VERSION) return Refuse(std::string("устаревшая версия интерфейса"_w));

    // Everything the program will call is bound before the plug-in is initialised, so that a plug-in
    // refused for a missing export was never initialised.
    if (!Require(fn_.initPlug, KDRX_INIT_PLUG) || !Require(fn_.getPluginInfo, KDRX_GET_PLUGIN_INFO) ||
        !Require(fn_.searchWeb, KDRX_SEARCH_WEB) || !Require(fn_.getMovieInfo, KDRX_GET_MOVIE_INFO) ||
        !Require(fn_.getImageUrl, KDRX_GET_IMAGE_URL) || !Require(fn_.getThumbnails, KDRX_GET_THUMBNAILS) ||
        !Require(fn_.destroyPlug, KDRX_DESTROY_PLUG))
      return false;
    fn_.showOptionsWindow = reinterpret_cast<TShowOptionsWindowFunc>(Bind(KDRX_SHOW_OPTIONS_WINDOW));

    initialised_ = true;
    fn_.initPlug(HostModuleHandle());
    // Read once here, on the user-interface thread: lists painted later never call into the plug-in.
    for (std::size_t i = 0; i < info_.size(); ++i) info_[i] = TextOf(fn_.getPluginInfo(static_cast<std::uint8_t>(i)));
    return true;
  } catch (...) {
    Unload();
    throw Exception(std::string("Ошибочка вышла при подключении к плагину... "_w) + codepage::PathText(fileName_));
  }
}

std::string TPlugin::GetInfo(std::uint8_t index) const { return index < info_.size() ? info_[index] : std::string(); }

bool TPlugin::SearchWeb(std::string_view query) {
  bool answer = false;
  if (fn_.searchWeb) {
    try {
      answer = fn_.searchWeb(std::string(query).c_str()) != 0;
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
  if (!fn_.getMovieInfo) return;
  dmWeb->Movie.SetLink(link);
  try {
    fn_.getMovieInfo(std::string(link).c_str());
  } catch (...) {
  }
}

bool TPlugin::GetThumbnails(std::string_view link) {
  if (!dmWeb) return false;
  dmWeb->WebImages.SetLink("");
  if (!fn_.getThumbnails) return false;
  dmWeb->WebImages.SetLink(link);
  try {
    return fn_.getThumbnails(std::string(link).c_str()) != 0;
  } catch (...) {
    return false;
  }
}

std::string TPlugin::GetImageUrl(std::string_view thumbnailUrl) {
  if (!fn_.getImageUrl) return {};
  try {
    return TextOf(fn_.getImageUrl(std::string(thumbnailUrl).c_str()));
  } catch (...) {
    return {};
  }
}

bool TPlugin::HasCertificate() const { return Bind(KDRX_GET_CERTIFICATE) != nullptr; }

void TPlugin::ShowOptionsWindow() {
  if (!fn_.showOptionsWindow) return;
  try {
    fn_.showOptionsWindow();
  } catch (...) {
  }
}

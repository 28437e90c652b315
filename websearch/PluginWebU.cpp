#include "PluginWebU.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "dmWebU.h"

namespace {

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

std::string MissingExport(const char* name) {
  return std::string("нет функции "_w) + name;
}

Q_LOGGING_CATEGORY(pluginLoad, "kadrolix.plugins")

enum class TFileKind { NotALibrary, Truncated, Library };

// What the file is as a shared library of this process: its ELF header must be of the same class, byte
// order and processor as this program's own (mapped where dladdr finds it) and of the shared-object type,
// and its tables and loaded segments must lie within the file: the loader maps a cut file all the same,
// and reading past its end would kill the program.
TFileKind KindOf(const std::filesystem::path& fileName) {
  std::ifstream file(fileName, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
  file.seekg(0);
  ElfW(Ehdr) header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return TFileKind::NotALibrary;
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&KindOf), &self) == 0 || !self.dli_fbase) return TFileKind::Library;
  const auto* own = static_cast<const ElfW(Ehdr)*>(self.dli_fbase);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_type != ET_DYN ||
      header.e_ident[EI_CLASS] != own->e_ident[EI_CLASS] || header.e_ident[EI_DATA] != own->e_ident[EI_DATA] ||
      header.e_machine != own->e_machine || header.e_phentsize != sizeof(ElfW(Phdr)))
    return TFileKind::NotALibrary;
  const auto within = [&](std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  // Counts and entry sizes are 16-bit: their products cannot overflow.
  if (!within(header.e_phoff, std::uint64_t(header.e_phnum) * header.e_phentsize) ||
      !within(header.e_shoff, std::uint64_t(header.e_shnum) * header.e_shentsize))
    return TFileKind::Truncated;
  file.seekg(static_cast<std::streamoff>(header.e_phoff));
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return TFileKind::Truncated;
    if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz)) return TFileKind::Truncated;
  }
  return TFileKind::Library;
}

// Why the file cannot be loaded, in the user's words; empty when it looks like a whole library of this
// machine.
std::string RefusalOfFile(const std::filesystem::path& fileName) {
  switch (KindOf(fileName)) {
    case TFileKind::NotALibrary:
      return std::string("файл не является библиотекой"_w);
    case TFileKind::Truncated:
      return std::string("файл библиотеки неполон или повреждён"_w);
    case TFileKind::Library:
      break;
  }
  return {};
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
  if (std::string refusal = RefusalOfFile(fileName_); !refusal.empty()) return Refuse(std::move(refusal));
  module_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    // Mostly a library it needs that is missing, or a function of one; the loader's own text (English,
    // with the path) goes to the log only.
    qCWarning(pluginLoad, "%s: %s", fileName_.c_str(), TextOf(dlerror()).c_str());
    return Refuse(std::string("библиотеке не хватает других библиотек или функций системы"_w));
  }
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

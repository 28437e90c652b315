// A host for the plug-in's tests: it exports the program's ten functions, loads a plug-in module, runs
// the calls its command line names and prints, one line each and in order, every call into the plug-in
// and every call the plug-in makes back, with the values sent.
//
//   plugin_fake_host [--no-host] MODULE PAGES STEP...
//
// PAGES is a folder with a file "map.txt" ("-" for none) whose lines are "<key>\t<value>": an address
// whose page is the file <value> of the folder (DownloadPage of any other address answers an empty
// text, and the value "!throw" makes DownloadPage raise), or "GetFieldText:<id>" with the caption.
// Steps: info:<index>, search:<query>, movie:<link>, thumbs:<link>, image:<thumbnail address>, options,
// and reload (DestroyPlug, dlclose, a check that the module is gone, then loaded and initialised again).
// --no-host gives InitPlug a handle in which none of the ten functions is found.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KdrxWebConstAPI.h"

namespace {

std::map<std::string, std::string> map;
std::string folder;
std::string page, fieldText, valueAnswer;
int results = 0;

// A text as a quoted, one-line value: quotes, backslashes and control characters escaped.
std::string Quote(const char* text) {
  std::string out = "\"";
  for (const char* p = text ? text : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += *p;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += *p;
    }
  }
  return out + "\"";
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void LoadMap(const std::string& pages) {
  if (pages == "-") return;
  folder = pages;
  std::ifstream in(pages + "/map.txt", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto tab = line.find('\t');
    if (tab != std::string::npos) map[line.substr(0, tab)] = line.substr(tab + 1);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" {

void AddThumbnail(const char* thumbnailUrl, uint8_t kind, const char* caption, const char* imageUrl) {
  Print("  AddThumbnail(" + Quote(thumbnailUrl) + ", " + std::to_string(kind) + ", " + Quote(caption) + ", " +
        Quote(imageUrl) + ")");
}

KdrxBool AddSearchResult(void) {
  ++results;
  Print("  AddSearchResult() = 1");
  return 1;
}

KdrxBool SetSearchResult(uint8_t kind, const char* value) {
  const KdrxBool ok = results > 0 && kind <= srLastPart;
  Print("  SetSearchResult(" + std::to_string(kind) + ", " + Quote(value) + ") = " + std::to_string(ok));
  return ok;
}

void SetDownloadReferer(const char* value) { Print("  SetDownloadReferer(" + Quote(value) + ")"); }

void SetDownloadHeader(const char* value) { Print("  SetDownloadHeader(" + Quote(value) + ")"); }

const char* DownloadPage(const char* url, const char* caption) {
  const auto it = map.find(url ? url : "");
  if (it != map.end() && it->second == "!throw") {
    Print("  DownloadPage(" + Quote(url) + ", " + Quote(caption) + ") raises");
    throw std::runtime_error("download failed");
  }
  page = it == map.end() ? std::string() : ReadFile(folder + "/" + it->second);
  Print("  DownloadPage(" + Quote(url) + ", " + Quote(caption) + ") = " + std::to_string(page.size()) + " bytes");
  return page.c_str();
}

void SetFieldValue(TPlugFieldId fieldId, const char* value, const char* separator) {
  Print("  SetFieldValue(" + std::to_string(fieldId) + ", " + Quote(value) + ", " + Quote(separator) + ")");
}

const char* GetFieldValue(TPlugFieldId fieldId) {
  valueAnswer.clear();
  Print("  GetFieldValue(" + std::to_string(fieldId) + ") = " + Quote(""));
  return valueAnswer.c_str();
}

const char* GetFieldText(TPlugFieldId fieldId) {
  const auto it = map.find("GetFieldText:" + std::to_string(fieldId));
  fieldText = it == map.end() ? std::string() : it->second;
  Print("  GetFieldText(" + std::to_string(fieldId) + ") = " + Quote(fieldText.c_str()));
  return fieldText.c_str();
}

void SetDownloadUseCookies(KdrxBool value) { Print("  SetDownloadUseCookies(" + std::to_string(value) + ")"); }

}  // extern "C"

namespace {

template <class F>
F Export(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

// Loads the module, checks its identity and initialises it; null (after a printed reason) on failure.
void* Load(const std::string& path, void* host) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    Print(std::string("load failed: ") + dlerror());
    return nullptr;
  }
  Print("load");
  const auto api = Export<TGetApiVersionFunc>(module, KDRX_GET_API_VERSION);
  const auto app = Export<TGetPlugAppFunc>(module, KDRX_GET_PLUG_APP);
  const auto type = Export<TGetPlugTypeFunc>(module, KDRX_GET_PLUG_TYPE);
  const auto init = Export<TInitPlugFunc>(module, KDRX_INIT_PLUG);
  if (!api || !app || !type || !init) {
    Print("missing identity export");
    dlclose(module);
    return nullptr;
  }
  Print("GetApiVersion() = " + std::to_string(api()));
  Print("GetPlugApp() = " + Quote(app()));
  Print("GetPlugType() = " + Quote(type()));
  Print("InitPlug");
  init(host);
  return module;
}

void Unload(const std::string& path, void* module) {
  Print("DestroyPlug");
  Export<TDestroyPlugFunc>(module, KDRX_DESTROY_PLUG)();
  dlclose(module);
  void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  Print(still ? "unload: still loaded" : "unload: gone");
  if (still) dlclose(still);
}

std::string Answer(KdrxBool value) { return std::to_string(static_cast<int>(value)); }

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool noHost = false;
  if (argc > 1 && std::string(argv[1]) == "--no-host") {
    noHost = true;
    ++first;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: %s [--no-host] MODULE PAGES STEP...\n", argv[0]);
    return 2;
  }
  const std::string path = argv[first];
  LoadMap(argv[first + 1]);
  // A handle of the C library holds none of the host's functions.
  void* host = noHost ? dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD) : dlopen(nullptr, RTLD_NOW);
  void* module = Load(path, host);
  if (!module) return 1;
  for (int i = first + 2; i < argc; ++i) {
    const std::string step = argv[i];
    const auto colon = step.find(':');
    const std::string name = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : step.substr(colon + 1);
    if (name == "info") {
      const auto index = static_cast<TPlugInfoIndex>(std::atoi(arg.c_str()));
      Print("GetPluginInfo(" + std::to_string(index) + ") = " +
            Quote(Export<TGetPluginInfoFunc>(module, KDRX_GET_PLUGIN_INFO)(index)));
    } else if (name == "search") {
      results = 0;
      Print("SearchWeb(" + Quote(arg.c_str()) + ")");
      Print("= " + Answer(Export<TSearchWebFunc>(module, KDRX_SEARCH_WEB)(arg.c_str())));
    } else if (name == "movie") {
      Print("GetMovieInfo(" + Quote(arg.c_str()) + ")");
      Print("= " + Answer(Export<TGetMovieInfoFunc>(module, KDRX_GET_MOVIE_INFO)(arg.c_str())));
    } else if (name == "thumbs") {
      Print("GetThumbnails(" + Quote(arg.c_str()) + ")");
      Print("= " + Answer(Export<TGetThumbnailsFunc>(module, KDRX_GET_THUMBNAILS)(arg.c_str())));
    } else if (name == "image") {
      Print("GetImageUrl(" + Quote(arg.c_str()) + ")");
      Print("= " + Quote(Export<TGetImageUrlFunc>(module, KDRX_GET_IMAGE_URL)(arg.c_str())));
    } else if (name == "options") {
      Print("ShowOptionsWindow");
      Export<TShowOptionsWindowFunc>(module, KDRX_SHOW_OPTIONS_WINDOW)();
    } else if (name == "reload") {
      Unload(path, module);
      module = Load(path, host);
      if (!module) return 1;
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  }
  Unload(path, module);
  return 0;
}

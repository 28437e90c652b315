// The dynamic symbol tables of the built program and of a built plug-in hold exactly the functions of
// the boundary: the program's ten, the plug-in's eleven.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <dlfcn.h>

#include "HostExportsU.h"
#include "KdrxWebConstAPI.h"
#include "PluginWebU.h"

namespace {

// The program's own names among the defined symbols of a file's dynamic symbol table, read by nm. Left
// out are the linker's markers and the C++ runtime's template instances that an executable must export
// because the shared C++ library defines them too (std::, __gnu_cxx::); anything else, of any kind,
// counts.
const std::regex& RuntimeSymbol() {
  static const std::regex runtime("^_Z(Z?NK?|T[ISV])?(St|9__gnu_cxx)");
  return runtime;
}

// A sanitizer runtime exports its own interceptors from every program it is linked into.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// clang's check of calls through function pointers gives each function type that is called so a type
// descriptor of default visibility, which a module of a sanitized build exports.
bool SanitizerTypeDescriptor(const std::string& name) {
  static const std::regex descriptor("^_ZT[IS]F");
  return kSanitized && std::regex_search(name, descriptor);
}

std::set<std::string> ExportedNames(const std::filesystem::path& file) {
  static const std::set<std::string> markers = {"__bss_start", "_edata", "_end", "_init", "_fini"};
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + file.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string address, type, name;
    if (!(in >> address >> type >> name)) continue;
    if (markers.count(name) || std::regex_search(name, RuntimeSymbol()) || SanitizerTypeDescriptor(name)) continue;
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(ExportsTest, RuntimeFilterKeepsOurOwnNames) {
  // The filter must not hide a leaked symbol of the program itself.
  const std::regex& runtime = RuntimeSymbol();
  for (const char* ours : {"_ZN7TdmWeb11DownloadPageERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
                           "_ZTV7TPlugin", "_Z12TextOfStringPKc", "dmWeb"})
    EXPECT_FALSE(std::regex_search(ours, runtime)) << ours;
  for (const char* theirs : {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEED1Ev", "_ZTISt11_Mutex_baseILN9__gnu_cxx12_Lock_policyE2EE",
                             "_ZStplIcSt11char_traitsIcESaIcEENSt7__cxx1112basic_stringIT_T0_T1_EEPKS5_RKS8_",
                             "_ZZNSt9once_flag18_Prepare_executionC4IZSt9call_onceIRFvvEJEEvRS_OT_DpOT0_EUlvE_EERS6_ENUlvE_4_FUNEv"})
    EXPECT_TRUE(std::regex_search(theirs, runtime)) << theirs;
}

TEST(ExportsTest, ProgramExportsExactlyItsTenFunctions) {
  if (kSanitized) GTEST_SKIP() << "a sanitized program exports the sanitizer's interceptors";
  const std::filesystem::path program = KADROLIX_PROGRAM_FILE;
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const std::set<std::string> expected(std::begin(kHostExportNames), std::end(kHostExportNames));
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(ExportedNames(program), expected);
}

TEST(ExportsTest, PluginExportsExactlyItsElevenFunctions) {
  const std::set<std::string> expected = {
      KDRX_GET_API_VERSION, KDRX_GET_PLUG_APP,   KDRX_GET_PLUG_TYPE, KDRX_SHOW_OPTIONS_WINDOW,
      KDRX_DESTROY_PLUG,    KDRX_GET_THUMBNAILS, KDRX_GET_IMAGE_URL, KDRX_SEARCH_WEB,
      KDRX_GET_MOVIE_INFO,  KDRX_GET_PLUGIN_INFO, KDRX_INIT_PLUG};
  ASSERT_EQ(expected.size(), 11u);
  EXPECT_EQ(ExportedNames(std::filesystem::path(KADROLIX_FAKE_PLUGINS_DIR) / "good.kpw"), expected);
}

TEST(ExportsTest, TestProgramFindsTheTenThroughItsOwnHandle) {
  // What a plug-in does: look each name up through the handle InitPlug gives it.
  void* self = HostModuleHandle();
  for (const char* name : kHostExportNames) EXPECT_NE(dlsym(self, name), nullptr) << name;
}

}  // namespace

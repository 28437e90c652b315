// A stand-in for the MediaInfo library with the same C functions, loaded by the wrapper's tests in place
// of the real one. Its version text comes from the environment variable FAKE_MEDIAINFO_VERSION when set;
// its answers depend on the opened file's name: a name holding "noformat" has no format, one ending in
// ".avi" is an AVI, anything else a Matroska file. The video stream's title echoes the name it was given.
// Opening a file waits while a file of the same name with ".hold" added exists, so that a test can keep a
// reading in progress for as long as it needs.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> live{0}, created{0};

struct TInstance {
  std::wstring file;
  std::wstring answer;
};

bool Is(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (const wchar_t wc : text) {
    const auto c = static_cast<char32_t>(wc);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void* MediaInfo_New() {
  ++live;
  ++created;
  return new TInstance;
}

EXPORT void MediaInfo_Delete(void* handle) {
  delete static_cast<TInstance*>(handle);
  --live;
}

EXPORT std::size_t MediaInfo_Open(void* handle, const wchar_t* fileName) {
  static_cast<TInstance*>(handle)->file = fileName;
  const std::string hold = Utf8(fileName) + ".hold";
  struct stat st {};
  while (stat(hold.c_str(), &st) == 0) usleep(2000);
  return 1;
}

EXPORT void MediaInfo_Close(void* handle) { static_cast<TInstance*>(handle)->file.clear(); }
EXPORT void MediaInfoA_Close(void* handle) { MediaInfo_Close(handle); }

EXPORT const char* MediaInfoA_Option(void*, const char* option, const char*) {
  if (std::strcmp(option, "Info_Version") != 0) return "";
  const char* version = std::getenv("FAKE_MEDIAINFO_VERSION");
  return version ? version : "MediaInfoLib - v23.04";
}

EXPORT const wchar_t* MediaInfo_Get(void* handle, int kind, std::size_t number, const wchar_t* parameter, int, int) {
  TInstance& in = *static_cast<TInstance*>(handle);
  const bool noFormat = in.file.find(L"noformat") != std::wstring::npos;
  const bool avi = in.file.size() >= 4 && in.file.compare(in.file.size() - 4, 4, L".avi") == 0;
  const wchar_t* a = L"";
  if (kind == 0 && number == 0) {
    if (Is(parameter, L"Format"))
      a = noFormat ? L"" : avi ? L"AVI" : L"Matroska";
    else if (Is(parameter, L"Duration"))
      a = L"10799999.000";
    else if (Is(parameter, L"VideoCount"))
      a = L"1";
    else if (Is(parameter, L"AudioCount"))
      a = L"2";
  } else if (kind == 1 && number == 0) {
    if (Is(parameter, L"ID"))
      a = L"";
    else if (Is(parameter, L"Format"))
      a = L"AVC";
    else if (Is(parameter, L"Width"))
      a = L"1920";
    else if (Is(parameter, L"Height"))
      a = L"1080";
    else if (Is(parameter, L"FrameRate"))
      a = L"23.976";
    else if (Is(parameter, L"Title")) {
      in.answer = in.file;
      a = in.answer.c_str();
    }
  } else if (kind == 2 && number < 2) {
    if (Is(parameter, L"ID"))
      a = number == 0 ? L"2" : L"3";
    else if (Is(parameter, L"Codec/String"))
      a = number == 0 ? L"AC3" : L"";
    else if (Is(parameter, L"Codec/Info"))
      a = number == 0 ? L"Dolby AC3" : L"";
    else if (Is(parameter, L"Format"))
      a = number == 0 ? L"AC-3" : L"Opus";
    else if (Is(parameter, L"Language/String"))
      a = number == 0 ? L"Русский" : L"Deutsch ☺";
    else if (Is(parameter, L"BitRate"))
      a = number == 0 ? L"448000" : L"Variable";
    else if (Is(parameter, L"SamplingRate"))
      a = L"48000";
    else if (Is(parameter, L"Channel(s)"))
      a = number == 0 ? L"6" : L"2";
  }
  return a;
}

// For the tests: instances made and not deleted, and instances made at all.
EXPORT int FakeMediaInfo_LiveInstances() { return live; }
EXPORT int FakeMediaInfo_CreatedInstances() { return created; }

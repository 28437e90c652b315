/*
 * Binds the MediaInfo shared library through dlopen and dlsym into one process-wide TLibrary, and
 * turns one analysis into a TFilmInfo of general, video and audio values. Every public function
 * except the version check takes the same mutex, so loading, unloading and analysing never
 * overlap. The library's wide texts become Windows-1251, and file names go from UTF-8 to wide
 * text. Each analysis makes a fresh instance, and one instance may be kept until the next analysis
 * or until unloading.
 */
#include "bsqMIwrapper.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <system_error>

#include "Bsq4Kadrolix.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "RecordOperationsU.h"

namespace {

// The few C functions of the library that the wrapper uses; texts are wide (wchar_t) unless the name has "A".
extern "C" {
using MediaInfoNewFn = void* (*)();
using MediaInfoOpenFn = std::size_t (*)(void* handle, const wchar_t* fileName);
using MediaInfoGetFn = const wchar_t* (*)(void* handle, int streamKind, std::size_t streamNumber,
                                          const wchar_t* parameter, int kindOfInfo, int kindOfSearch);
using MediaInfoCloseFn = void (*)(void* handle);
using MediaInfoDeleteFn = void (*)(void* handle);
using MediaInfoOptionAFn = const char* (*)(void* handle, const char* option, const char* value);
}

// The library's stream kinds and info kinds as passed to MediaInfo_Get; kSearchByName has the
// parameter looked up by its name.
constexpr int kStreamGeneral = 0, kStreamVideo = 1, kStreamAudio = 2;
constexpr int kInfoText = 1, kSearchByName = 0;

// The state shared by all calls, read and changed only under Lock(); assigning TLibrary() returns
// it to the unloaded state.
struct TLibrary {
  void* module = nullptr;
  void* instance = nullptr;  // the instance of an analysis that was not closed after it
  MediaInfoNewFn newFn = nullptr;
  MediaInfoOpenFn openFn = nullptr;
  MediaInfoGetFn getFn = nullptr;
  MediaInfoCloseFn closeFn = nullptr;
  MediaInfoDeleteFn deleteFn = nullptr;
  MediaInfoOptionAFn optionFn = nullptr;
  std::string version;
  int liveInstances = 0;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
TLibrary& Library() {
  static TLibrary library;
  return library;
}

// Closes, then deletes. The pointer is nulled so that a second call for the same slot does nothing
// and the count drops only once.
void ReleaseInstance(TLibrary& lib, void*& instance) {
  if (!instance) return;
  lib.closeFn(instance);
  lib.deleteFn(instance);
  instance = nullptr;
  --lib.liveInstances;
}

// Wide text of the library -> Windows-1251 ("?" for characters outside the code page).
std::string FromWide(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    // Each wchar_t is taken as one code point, as with the 32-bit wchar_t of Linux; one that the
    // code page lacks becomes a single '?'.
    const int byte = codepage::ByteOfCodePoint(static_cast<char32_t>(*text));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

std::wstring ToWide(std::string_view utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) out += static_cast<wchar_t>(codepage::DecodeUtf8(utf8, i));
  return out;
}

int LoadModule(void* module) {
  TLibrary& lib = Library();
  const auto find = [&](const char* name) { return dlsym(module, name); };
  lib.newFn = reinterpret_cast<MediaInfoNewFn>(find("MediaInfo_New"));
  lib.openFn = reinterpret_cast<MediaInfoOpenFn>(find("MediaInfo_Open"));
  lib.getFn = reinterpret_cast<MediaInfoGetFn>(find("MediaInfo_Get"));
  lib.closeFn = reinterpret_cast<MediaInfoCloseFn>(find("MediaInfo_Close"));
  // MediaInfoA_Close is taken when MediaInfo_Close is absent; both take only the handle.
  if (!lib.closeFn) lib.closeFn = reinterpret_cast<MediaInfoCloseFn>(find("MediaInfoA_Close"));
  lib.deleteFn = reinterpret_cast<MediaInfoDeleteFn>(find("MediaInfo_Delete"));
  lib.optionFn = reinterpret_cast<MediaInfoOptionAFn>(find("MediaInfoA_Option"));
  // A single missing function unloads the module and resets every pointer, so a later load starts
  // from nothing.
  if (!lib.newFn || !lib.openFn || !lib.getFn || !lib.closeFn || !lib.deleteFn || !lib.optionFn) {
    dlclose(module);
    lib = TLibrary();
    return kMediaInfoMissingFunction;
  }
  lib.module = module;
  // Info_Version is asked without an instance; a null answer leaves the version empty, which
  // AnalyseMediaFile then refuses.
  const char* version = lib.optionFn(nullptr, "Info_Version", "");
  lib.version = version ? codepage::FromUtf8(version) : std::string();
  return kMediaInfoLoaded;
}

int LoadLocked(const std::filesystem::path& libraryPath, bool mustExist) {
  TLibrary& lib = Library();
  // A loaded library answers 0 whatever path is asked.
  if (lib.module) return kMediaInfoLoaded;
  if (mustExist) {
    std::error_code error;
    // Only a regular file is tried; a bare name left to the loader's search, such as the system
    // library's, skips this test.
    if (!std::filesystem::is_regular_file(libraryPath, error)) return kMediaInfoNoLibrary;
  }
  void* module = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return kMediaInfoLoadFailed;
  return LoadModule(module);
}

class TAnalysis {
 public:
  TAnalysis(TLibrary& lib, void* instance) : lib_(lib), instance_(instance) {}

  std::string Get(int kind, std::size_t number, const wchar_t* parameter) const {
    return FromWide(lib_.getFn(instance_, kind, number, parameter, kInfoText, kSearchByName));
  }
  // A number of the library's answer, or Otherwise when the answer is no number.
  double Number(int kind, std::size_t number, const wchar_t* parameter, double otherwise) const {
    double value = 0;
    const std::string text = Trim(Get(kind, number, parameter));
    // An answer that is no number, or is infinite or NaN, gives Otherwise: an empty Duration gives
    // -1.
    return TryStrToFloat(text, value) && std::isfinite(value) ? value : otherwise;
  }
  std::int32_t Integer(int kind, std::size_t number, const wchar_t* parameter, std::int32_t otherwise) const {
    const double value = Number(kind, number, parameter, otherwise);
    // The double is clamped into the int32 range before the cast, since casting a value outside it
    // is undefined: 3e9 gives 2147483647. A fraction is cut, so 23.976 gives 23.
    return static_cast<std::int32_t>(std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
  }
  // The codec's name and information, or the format's name where the library leaves them empty (as the
  // year-numbered versions do for most codecs).
  std::string Codec(int kind, std::size_t number) const {
    std::string codec = Get(kind, number, L"Codec/String");
    return codec.empty() ? Get(kind, number, L"Format") : codec;
  }
  std::string CodecInfo(int kind, std::size_t number) const {
    std::string info = Get(kind, number, L"Codec/Info");
    return info.empty() ? Get(kind, number, L"Format") : info;
  }

 private:
  TLibrary& lib_;
  void* instance_;
};

// Stream counts beyond this are no real file's; the wrapper asks no further.
constexpr std::size_t kMaxMediaInfoStreams = 256;

std::size_t StreamCount(const TAnalysis& a, const wchar_t* parameter) {
  const double count = a.Number(kStreamGeneral, 0, parameter, 0);
  // An absent or non-positive count gives 0, and a count above 256 is cut: "3" gives 3, "1000"
  // gives 256.
  return count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), kMaxMediaInfoStreams) : 0;
}

}  // namespace

int LoadMediaInfo(const std::filesystem::path& libraryPath) {
  std::lock_guard guard(Lock());
  return LoadLocked(libraryPath, true);
}

int LoadMediaInfo() {
  std::lock_guard guard(Lock());
  const int own = LoadLocked(GetMediaInfoLibPath(), true);
  if (own == kMediaInfoLoaded) return own;
  const int system = LoadLocked(kSystemMediaInfoLibrary, false);
  // When the folder's copy is missing, the system's result is returned. When the copy exists but
  // fails to load and the system's fails too, the copy's code (1 or 3) is returned rather than the
  // system's.
  return system == kMediaInfoLoaded || own == kMediaInfoNoLibrary ? system : own;
}

bool IsMediaInfoLoaded() {
  std::lock_guard guard(Lock());
  return Library().module != nullptr;
}

bool MediaInfoAvailable() { return IsMediaInfoLoaded() || LoadMediaInfo() == kMediaInfoLoaded; }

void UnloadMediaInfo() {
  std::lock_guard guard(Lock());
  TLibrary& lib = Library();
  if (!lib.module) return;
  // The kept instance goes first, while the functions that release it still point into the loaded
  // module.
  ReleaseInstance(lib, lib.instance);
  dlclose(lib.module);
  lib = TLibrary();
}

std::string MediaInfoVersion() {
  std::lock_guard guard(Lock());
  return Library().version;
}

int LiveMediaInfoInstances() {
  std::lock_guard guard(Lock());
  return Library().liveInstances;
}

bool IsAcceptedMediaInfoVersion(std::string_view version) {
  static constexpr std::string_view kEarly[] = {"MediaInfoLib - v0.7.7.4", "MediaInfoLib - v0.7.11",
                                                "MediaInfoLib - v0.7.12", "MediaInfoLib - v0.7.13"};
  // The early versions are matched whole: "MediaInfoLib - v0.7.12" passes, while "MediaInfoLib -
  // v0.7.14" fails later, since only one digit stands before its point.
  if (std::find(std::begin(kEarly), std::end(kEarly), version) != std::end(kEarly)) return true;
  constexpr std::string_view prefix = "MediaInfoLib - v";
  if (!version.starts_with(prefix)) return false;
  // "YY.MM" or "YY.MM.n": a year of 17 (from month 10) on.
  const std::string_view number = version.substr(prefix.size());
  int year = 0, month = 0;
  std::size_t i = 0;
  // At most three digits are read, and exactly two must stand before the point, so "123.01" and
  // "7.10" are refused.
  for (; i < number.size() && i < 3 && number[i] >= '0' && number[i] <= '9'; ++i) year = year * 10 + (number[i] - '0');
  if (i != 2 || i >= number.size() || number[i] != '.') return false;
  std::size_t j = i + 1;
  for (; j < number.size() && j < i + 3 && number[j] >= '0' && number[j] <= '9'; ++j)
    month = month * 10 + (number[j] - '0');
  // The month needs exactly two digits from 01 to 12, and after it only points and digits may
  // follow: "23.04.1" passes, "23.04b" does not, "17.09" is refused and "17.10" passes.
  if (j != i + 3 || month < 1 || month > 12) return false;
  for (; j < number.size(); ++j)
    if (!(number[j] == '.' || (number[j] >= '0' && number[j] <= '9'))) return false;
  return year > 17 || (year == 17 && month >= 10);
}

int AnalyseMediaFile(const std::filesystem::path& fileName, bool closeAfter, TFilmInfo& info) {
  // Emptied first, so every early return leaves an empty record.
  info.Clear();
  const std::wstring wideName = ToWide(fileName.native());
  // The name is measured in wide characters and refused before the lock is taken.
  if (wideName.size() >= kMaxMediaInfoNameLength) return kMediaInfoNameTooLong;

  std::lock_guard guard(Lock());
  TLibrary& lib = Library();
  if (!lib.module) return kMediaInfoNotLoaded;
  if (!IsAcceptedMediaInfoVersion(lib.version)) return kMediaInfoVersionRefused;

  // Any instance kept from an earlier analysis is released first, so at most one is ever kept.
  ReleaseInstance(lib, lib.instance);
  void* instance = lib.newFn();
  if (!instance) return kMediaInfoNoFormat;
  ++lib.liveInstances;
  // The instance is released on every path; without CloseAfter it is kept until the next analysis.
  struct TRelease {
    TLibrary& lib;
    void*& kept;
    void* instance;
    bool closeAfter;
    ~TRelease() {
      if (closeAfter)
        ReleaseInstance(lib, instance);
      else
        kept = instance;
    }
  } release{lib, lib.instance, instance, closeAfter};

  // The result of MediaInfo_Open is not read; an empty general Format stands for a file the
  // library could not take.
  lib.openFn(instance, wideName.c_str());
  const TAnalysis a(lib, instance);
  info.Container = a.Get(kStreamGeneral, 0, L"Format");
  if (info.Container.empty()) return kMediaInfoNoFormat;
  info.Duration = a.Number(kStreamGeneral, 0, L"Duration", -1);
  info.TimecodeScale = 1000000;

  const std::size_t videos = StreamCount(a, L"VideoCount");
  for (std::size_t i = 0; i < videos; ++i) {
    TTrack t;
    t.TrackType = kTrackVideo;
    // A video stream without a numeric ID is numbered 1.
    t.Number = a.Integer(kStreamVideo, i, L"ID", 1);
    t.Codec = a.Codec(kStreamVideo, i);
    t.CodecInfo = a.CodecInfo(kStreamVideo, i);
    t.Width = a.Integer(kStreamVideo, i, L"Width", -1);
    t.Height = a.Integer(kStreamVideo, i, L"Height", -1);
    t.BitRate = a.Integer(kStreamVideo, i, L"BitRate", -1);
    t.Rate = a.Number(kStreamVideo, i, L"FrameRate", -1);
    t.Title = a.Get(kStreamVideo, i, L"Title");
    info.Tracks.push_back(std::move(t));
  }
  const std::size_t audios = StreamCount(a, L"AudioCount");
  const bool avi = info.Container == "AVI";
  for (std::size_t i = 0; i < audios; ++i) {
    TTrack t;
    t.TrackType = kTrackAudio;
    // In an AVI container every audio track gets 0; elsewhere a stream without a numeric ID gets
    // -1.
    t.Number = avi ? 0 : a.Integer(kStreamAudio, i, L"ID", -1);
    t.Codec = a.Codec(kStreamAudio, i);
    t.CodecInfo = a.CodecInfo(kStreamAudio, i);
    t.Language = a.Get(kStreamAudio, i, L"Language/String");
    t.BitRate = a.Integer(kStreamAudio, i, L"BitRate", -1);
    t.Rate = a.Number(kStreamAudio, i, L"SamplingRate", -1);
    t.Title = a.Get(kStreamAudio, i, L"Title");
    // Channels default to 0 where the library gives no number.
    t.Channels = a.Integer(kStreamAudio, i, L"Channel(s)", 0);
    info.Tracks.push_back(std::move(t));
  }
  return kMediaInfoDone;
}

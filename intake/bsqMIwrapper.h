#pragma once
// The MediaInfo library wrapper: binds libmediainfo.so.0 at run time (the program folder's copy first,
// then the system's) and asks it for the format, duration and streams of one video file. The library is
// optional; without it the program reads AVI and Matroska headers itself. The functions may be called
// from any thread: they take one lock around the library.

#include <filesystem>
#include <string>
#include <string_view>

struct TFilmInfo;

// Results of LoadMediaInfo.
enum : int {
  kMediaInfoLoaded = 0,
  kMediaInfoLoadFailed = 1,  // the loader refused the library
  kMediaInfoNoLibrary = 2,   // the library file does not exist
  kMediaInfoMissingFunction = 3,
};
// Results of AnalyseMediaFile.
enum : int {
  kMediaInfoDone = 0,
  kMediaInfoNameTooLong = 4,     // the file name has kMaxMediaInfoNameLength characters or more
  kMediaInfoNoFormat = 5,        // the library found no format
  kMediaInfoVersionRefused = 6,  // the loaded library's version is not one the wrapper knows to answer alike
  kMediaInfoNotLoaded = 7,
};
inline constexpr std::size_t kMaxMediaInfoNameLength = 1000;
// The system's library, found by the loader's search.
inline constexpr const char* kSystemMediaInfoLibrary = "libmediainfo.so.0";

// Loads the library file at LibraryPath (a library already loaded is kept and gives 0).
int LoadMediaInfo(const std::filesystem::path& libraryPath);
// Loads the program folder's library (GetMediaInfoLibPath), or else the system's.
int LoadMediaInfo();
bool IsMediaInfoLoaded();
// Whether the technical data can be read with the library: the one loaded, else the program folder's or the
// system's, which this loads (the owner of the window that asked unloads it when that window closes).
bool MediaInfoAvailable();
// Closes the current instance and unloads the library; also right at the end of the program.
void UnloadMediaInfo();

// The version text that the loaded library reported ("MediaInfoLib - v23.04"); empty while none is loaded.
std::string MediaInfoVersion();
// The versions whose answers the wrapper reads: the early 0.7 ones it was made for, and the year-numbered
// ones from 17.10 on (the same parameter names; "Codec/String" may be empty there).
bool IsAcceptedMediaInfoVersion(std::string_view version);

// Analyses the file into Info (emptied first). Only a result of 0 leaves a record worth using. A name of
// kMaxMediaInfoNameLength characters or more, or a refused library version, is refused before the library
// is asked anything. Each analysis makes its own library instance; with CloseAfter it is closed and deleted
// before returning, otherwise at the next analysis or at UnloadMediaInfo.
int AnalyseMediaFile(const std::filesystem::path& fileName, bool closeAfter, TFilmInfo& info);

// For tests: library instances made and not yet deleted.
int LiveMediaInfoInstances();

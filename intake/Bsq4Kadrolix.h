#pragma once
// The Matroska reader and the media-information record. The reader walks the EBML structure of a Matroska
// or WebM file only as far as its header, Info and Tracks elements: container type, duration and tracks.
// TFilmInfo is filled by this reader or by the MediaInfo wrapper (bsqMIwrapper.h); the record writers of
// TechInfoU.h turn it into the technical fields of a record. A reader takes the record to fill as an
// argument, so that workers can each fill their own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TByteSource;

// Track kinds of TTrack::TrackType.
enum : std::uint8_t {
  kTrackUnknown = 0,
  kTrackVideo = 1,
  kTrackAudio = 2,
  kTrackComplex = 3,
  kTrackLogo = 4,
  kTrackSubtitle = 5,
  kTrackButtons = 6,
  kTrackControl = 7,
};

// One stream of a file. Texts are Windows-1251.
struct TTrack {
  std::int64_t Number = 0;
  std::uint8_t TrackType = kTrackUnknown;
  std::string Codec;      // Matroska CodecID, or the library's codec name
  std::string CodecInfo;  // Matroska CodecName, or the library's codec information
  std::string Language;
  std::int32_t Width = 0, Height = 0;  // frame size in pixels
  double Rate = 0;                     // frames per second of a video track, samples per second of an audio track
  std::int32_t Channels = 0;
  std::string CodecPrivate;  // the codec's private bytes (at most kMaxMatroskaPrivate of them)
  std::string Title;
  std::int32_t BitRate = 0;  // bits per second (only from the MediaInfo library)
};

struct TFilmInfo {
  std::string Container;  // "EBML-matroska(v4)" from this reader, the library's format name otherwise
  std::vector<TTrack> Tracks;
  double Duration = 0;       // in ticks of TimecodeScale
  double TimecodeScale = 0;  // nanoseconds per tick

  void Clear() { *this = TFilmInfo(); }
  // The running time in milliseconds (Duration scaled by TimecodeScale).
  double DurationMilliseconds() const { return Duration * TimecodeScale / 1e6; }
};

// Clusters passed over before the walk stops: the header elements come before the first cluster.
inline constexpr int MatroskaClusterLimit = 20;
// Tracks taken from one file; later track entries are passed over.
inline constexpr std::size_t kMaxMatroskaTracks = 128;
// Bytes kept of one text element (names, codec IDs, languages); the rest is passed over.
inline constexpr std::size_t kMaxMatroskaText = 1024;
// Bytes kept of a track's private codec data.
inline constexpr std::size_t kMaxMatroskaPrivate = 4096;
// What the format takes for values that a file leaves out.
inline constexpr double kMatroskaDefaultTimecodeScale = 1000000;
inline constexpr std::int32_t kMatroskaDefaultChannels = 1;
inline constexpr double kMatroskaDefaultSamplingRate = 8000;
inline constexpr std::string_view kMatroskaDefaultLanguage = "eng";

// Result codes of ReadMatroskaInfo.
enum : int {
  kMatroskaOk = 0,
  kMatroskaNoFile = 3,
  kMatroskaReadError = 4,  // damaged or cut off where the header elements are
  kMatroskaNotEbml = 5,
};

// Reads the file into Info (emptied first). 0 also when no Segment follows the EBML header.
int ReadMatroskaInfo(const std::filesystem::path& fileName, TFilmInfo& info);
int ReadMatroskaInfo(TByteSource& source, TFilmInfo& info);

// Replaces Text by the readable description of CodecID (compared exactly) and returns true; leaves Text
// unchanged and returns false for a codec the table lacks.
bool MatroskaCodecDescription(std::string_view codecId, std::string& text);

struct TMatroskaCodec {
  std::string_view CodecId;
  std::string_view Description;  // Windows-1251
};
// The codec table in the order it is searched.
const std::vector<TMatroskaCodec>& MatroskaCodecTable();

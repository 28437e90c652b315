#pragma once
// The AVI header reader: size, running time, frame size, video codec and audio tracks of an AVI file, read
// from its header chunks without reading the frames.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class TByteSource;

struct AviHeaderInfo {
  std::int32_t SizeMB = 0;   // RIFF chunk size in whole megabytes
  std::int32_t Minutes = 0;  // running time, rounded (halves to even)
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::string AudioText;             // TrackListText of the audio tracks, whole items within kAviTextCapacity
  std::string VideoCodecText;        // name of the video codec, at most kAviTextCapacity characters
  std::int32_t AudioTrackCount = 0;  // audio streams ("auds") of the header, at most kMaxAviStreams

  bool operator==(const AviHeaderInfo&) const = default;
};

inline constexpr std::size_t kAviTextCapacity = 255;
// Stream lists read from one header; a file claiming more is read as far as this.
inline constexpr int kMaxAviStreams = 64;
// Chunks looked at in one list before the walk gives up: a header padded with countless tiny chunks is no
// header worth reading, and the walk must end quickly.
inline constexpr int kMaxAviChunksPerList = 4096;

// Reads the header of an AVI file into Info. False, with Info all zeros and empty texts, when the file cannot
// be opened or is no AVI ("RIFF" ... "AVI "); a damaged header gives what could be read before the damage.
bool ReadAviHeader(const std::filesystem::path& fileName, AviHeaderInfo& info);
bool ReadAviHeader(TByteSource& source, AviHeaderInfo& info);

// The readable name of a WAVE format tag: "PCM", "MPEG Layer 3", ... or "Unknown (tag)".
std::string AviAudioFormatName(std::uint16_t tag);
// Kilobits per second of an audio stream from its average bytes per second: the nominal rate of the usual
// MP3 and AC3 steps when the measured one lies close to it, else the measured rate rounded.
std::int32_t AviAudioBitrate(std::uint32_t averageBytesPerSecond);
// The readable name of a video handler code (case counts); any other code as it is.
std::string AviVideoCodecName(std::string_view handler);
// Minutes of a running time in milliseconds, rounded with halves to even; 0 for a time that is not a
// finite positive number, the largest 32-bit value for one beyond it.
std::int32_t MinutesOfMilliseconds(double milliseconds);

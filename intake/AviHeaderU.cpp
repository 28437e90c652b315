#include "AviHeaderU.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "CodePageU.h"
#include "MediaBytesU.h"
#include "TextFormsU.h"

namespace {

struct TChunk {
  std::array<char, 4> id{};
  std::uint64_t body = 0;          // offset of the body
  std::uint32_t size = 0;          // size of the body
  std::array<char, 4> listType{};  // for "LIST" and "RIFF": the list's type
};

bool IsId(const std::array<char, 4>& id, std::string_view text) { return std::string_view(id.data(), 4) == text; }

// Walks the chunks of a list body from Begin to End (both within the source) and calls Visit for each, until
// Visit returns false, the end is reached, a chunk header does not fit, or kMaxAviChunksPerList were seen. A
// chunk whose body passes the end is still visited with its size cut to what is there: a file cut off after
// its header still has its header.
template <class Visit>
void WalkChunks(TByteSource& source, std::uint64_t begin, std::uint64_t end, Visit visit) {
  std::uint64_t pos = begin;
  for (int n = 0; n < kMaxAviChunksPerList && end >= 8 && pos <= end - 8; ++n) {
    unsigned char head[12] = {};
    if (!source.Read(pos, head, 8)) return;
    TChunk chunk;
    std::copy(head, head + 4, reinterpret_cast<unsigned char*>(chunk.id.data()));
    const std::uint64_t declared = LittleEndian32(head + 4);
    chunk.body = pos + 8;
    chunk.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, end - chunk.body));
    if ((IsId(chunk.id, "LIST") || IsId(chunk.id, "RIFF")) && chunk.size >= 4) {
      if (!source.Read(chunk.body, head + 8, 4)) return;
      std::copy(head + 8, head + 12, reinterpret_cast<unsigned char*>(chunk.listType.data()));
    }
    if (!visit(chunk)) return;
    pos = chunk.body + declared + (declared & 1);  // bodies are padded to an even size
  }
}

// Printable ASCII of a four-character code, up to its first NUL.
std::string FourCcText(const unsigned char* p) {
  std::string text;
  for (int i = 0; i < 4 && p[i] != 0; ++i) text += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '?';
  return text;
}

struct TStream {
  bool video = false, audio = false;
  std::string handler;  // video: the handler of the stream header, else the compression of the format
  std::uint16_t tag = 0, channels = 0;
  std::uint32_t averageBytes = 0;
};

TStream ReadStreamList(TByteSource& source, const TChunk& list) {
  TStream stream;
  std::string compression;
  WalkChunks(source, list.body + 4, list.body + list.size, [&](const TChunk& c) {
    unsigned char b[20] = {};
    if (IsId(c.id, "strh") && c.size >= 8 && source.Read(c.body, b, 8)) {
      stream.video = std::string_view(reinterpret_cast<char*>(b), 4) == "vids";
      stream.audio = std::string_view(reinterpret_cast<char*>(b), 4) == "auds";
      stream.handler = FourCcText(b + 4);
    } else if (IsId(c.id, "strf")) {
      if (stream.audio && c.size >= 12 && source.Read(c.body, b, 12)) {
        stream.tag = LittleEndian16(b);
        stream.channels = LittleEndian16(b + 2);
        stream.averageBytes = LittleEndian32(b + 8);
      } else if (stream.video && c.size >= 20 && source.Read(c.body, b, 20)) {
        compression = FourCcText(b + 16);
      }
    }
    return true;
  });
  // Some writers leave the handler empty and name the codec only in the frame format.
  if (stream.video && stream.handler.empty()) stream.handler = compression;
  return stream;
}

}  // namespace

std::string AviAudioFormatName(std::uint16_t tag) {
  switch (tag) {
    case 0:
    case 1:
      return "PCM";
    case 85:
      return "MPEG Layer 3";
    case 353:
      return "DivX;-) Audio";
    case 8192:
      return "AC3-Digital";
    default:
      return "Unknown (" + std::to_string(tag) + ")";
  }
}

std::int32_t AviAudioBitrate(std::uint32_t averageBytesPerSecond) {
  const double rate = averageBytesPerSecond / 1024.0 * 8;
  const auto t = static_cast<std::int64_t>(rate);
  struct TStep {
    int from, to, nominal;
  };
  static constexpr TStep kSteps[] = {{76, 84, 80},    {92, 100, 96},   {108, 116, 112},
                                     {124, 132, 128}, {156, 164, 160}, {187, 196, 192},
                                     {216, 228, 224}, {246, 260, 256}, {310, 330, 320}};
  for (const TStep& s : kSteps)
    if (t >= s.from && t <= s.to) return s.nominal;
  return static_cast<std::int32_t>(std::nearbyint(rate));  // the default rounding: halves to even
}

std::string AviVideoCodecName(std::string_view handler) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"div2", "MS MPEG4 v2"},       {"DIV2", "MS MPEG4 v2"},      {"div3", "DivX;-) MPEG4 v3"},
      {"DIV3", "DivX;-) MPEG4 v3"},  {"div4", "DivX;-) MPEG4 v4"}, {"DIV4", "DivX;-) MPEG4 v4"},
      {"div5", "DivX;-) MPEG4 v5"},  {"DIV5", "DivX;-) MPEG4 v5"}, {"divx", "DivX 4"},
      {"mp43", "Microcrap MPEG4 v3"}};
  for (const auto& [code, name] : kNames)
    if (code == handler) return std::string(name);
  return std::string(handler);
}

std::int32_t MinutesOfMilliseconds(double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds <= 0) return 0;
  const double minutes = std::nearbyint(milliseconds / 60.0 / 1000.0);
  if (minutes >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(minutes);
}

bool ReadAviHeader(TByteSource& source, AviHeaderInfo& info) {
  info = AviHeaderInfo();
  unsigned char riff[12] = {};
  if (!source.Read(0, riff, 12)) return false;
  const std::string form = codepage::UpperCase(std::string_view(reinterpret_cast<char*>(riff + 8), 4));
  if (std::string_view(reinterpret_cast<char*>(riff), 4) != "RIFF" || form != "AVI ") return false;

  const std::uint32_t riffSize = LittleEndian32(riff + 4);
  info.SizeMB = static_cast<std::int32_t>(riffSize / 1048576);
  const std::uint64_t riffEnd = std::min<std::uint64_t>(source.Size(), 8 + std::uint64_t(riffSize));

  std::uint32_t microsecondsPerFrame = 0, totalFrames = 0;
  TTextList tracks;
  bool videoSeen = false;
  int streams = 0;
  // The header list normally comes first, but junk or other chunks may stand before it; the frames ("movi")
  // come after it.
  WalkChunks(source, 12, riffEnd, [&](const TChunk& hdrl) {
    if (!IsId(hdrl.id, "LIST") || !IsId(hdrl.listType, "hdrl")) return !IsId(hdrl.listType, "movi");
    WalkChunks(source, hdrl.body + 4, hdrl.body + hdrl.size, [&](const TChunk& c) {
      if (IsId(c.id, "avih")) {
        unsigned char avih[40] = {};
        if (c.size >= 40 && source.Read(c.body, avih, 40)) {
          microsecondsPerFrame = LittleEndian32(avih);
          totalFrames = LittleEndian32(avih + 16);
          info.Width = static_cast<std::int32_t>(std::min<std::uint32_t>(LittleEndian32(avih + 32), INT32_MAX));
          info.Height = static_cast<std::int32_t>(std::min<std::uint32_t>(LittleEndian32(avih + 36), INT32_MAX));
        }
      } else if (IsId(c.id, "LIST") && IsId(c.listType, "strl")) {
        const TStream stream = ReadStreamList(source, c);
        if (stream.video && !videoSeen) {
          videoSeen = true;
          info.VideoCodecText = AviVideoCodecName(stream.handler).substr(0, kAviTextCapacity);
        } else if (stream.audio) {
          ++info.AudioTrackCount;
          tracks.push_back(PackAudioTrack(AviAudioFormatName(stream.tag), stream.channels, "",
                                          AviAudioBitrate(stream.averageBytes)));
        }
        if (++streams >= kMaxAviStreams) return false;
      }
      return true;
    });
    return false;  // one header list
  });

  info.AudioText = PackTrackListWithin(tracks, kAviTextCapacity);
  if (microsecondsPerFrame != 0)
    info.Minutes = MinutesOfMilliseconds(double(totalFrames) * microsecondsPerFrame / 1000.0);
  return true;
}

bool ReadAviHeader(const std::filesystem::path& fileName, AviHeaderInfo& info) {
  info = AviHeaderInfo();
  TFileByteSource source;
  return source.Open(fileName) && ReadAviHeader(source, info);
}

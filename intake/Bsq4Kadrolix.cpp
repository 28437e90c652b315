#include "Bsq4Kadrolix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "CodePageU.h"
#include "MediaBytesU.h"

namespace {

// Element IDs, with their length marker bits.
constexpr std::uint32_t kEbmlId = 0x1A45DFA3, kDocTypeId = 0x4282, kDocTypeVersionId = 0x4287;
constexpr std::uint32_t kSegmentId = 0x18538067, kInfoId = 0x1549A966, kTracksId = 0x1654AE6B, kClusterId = 0x1F43B675,
                        kSeekHeadId = 0x114D9B74, kCuesId = 0x1C53BB6B, kAttachmentsId = 0x1941A469,
                        kChaptersId = 0x1043A770, kTagsId = 0x1254C367;
constexpr std::uint32_t kDurationId = 0x4489, kTimecodeScaleId = 0x2AD7B1;
constexpr std::uint32_t kTrackEntryId = 0xAE, kTrackNumberId = 0xD7, kTrackTypeId = 0x83, kCodecIdId = 0x86,
                        kCodecNameId = 0x258688, kLanguageId = 0x22B59C, kNameId = 0x536E, kCodecPrivateId = 0x63A2,
                        kVideoId = 0xE0, kAudioId = 0xE1, kPixelWidthId = 0xB0, kPixelHeightId = 0xBA,
                        kSamplingFrequencyId = 0xB5, kChannelsId = 0x9F;

// Elements that may follow one another at the Segment's level. An element of unknown size ends where one of
// them (or a new EBML header or Segment) begins.
bool IsTopLevel(std::uint32_t id) {
  switch (id) {
    case kEbmlId:
    case kSegmentId:
    case kInfoId:
    case kTracksId:
    case kClusterId:
    case kSeekHeadId:
    case kCuesId:
    case kAttachmentsId:
    case kChaptersId:
    case kTagsId:
      return true;
    default:
      return false;
  }
}

// Elements looked at in one file before the reader calls the file damaged; real headers have a few hundred.
constexpr int kMaxElements = 100000;

struct EReadFailure {};
// The element budget ran out: damage where the header elements are, but only the end of the walk inside
// the frames of a long stream.
struct EElementBudget : EReadFailure {};

struct TElement {
  std::uint32_t id = 0;
  std::uint64_t data = 0;  // offset of the body
  std::uint64_t size = 0;
  bool unknownSize = false;
  std::uint64_t End() const { return data + size; }
};

class TMatroskaReader {
 public:
  TMatroskaReader(TByteSource& source, TFilmInfo& info) : source_(source), info_(info), fileSize_(source.Size()) {}

  int Run() {
    unsigned char signature[4];
    if (!source_.Read(0, signature, 4) || BigEndian(signature, 4) != kEbmlId) return kMatroskaNotEbml;
    info_.Container = "EBML";
    info_.TimecodeScale = kMatroskaDefaultTimecodeScale;  // until the file says otherwise
    TElement header;
    if (!ReadHeader(0, fileSize_, header) || header.unknownSize || header.size > fileSize_ - header.data)
      throw EReadFailure();
    WalkMaster(header, [&](const TElement& e) {
      if (e.id == kDocTypeId)
        info_.Container += "-" + AsciiText(e);
      else if (e.id == kDocTypeVersionId)
        info_.Container += "(v" + std::to_string(Unsigned(e)) + ")";
    });

    unsigned char next[4];
    TElement segment;
    if (!source_.Read(header.End(), next, 4) || BigEndian(next, 4) != kSegmentId ||
        !ReadHeader(header.End(), fileSize_, segment))
      return kMatroskaOk;
    WalkSegment(segment);
    return kMatroskaOk;
  }

 private:
  static std::uint64_t BigEndian(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
  }

  void Count() {
    if (++elements_ > kMaxElements) throw EElementBudget();
  }

  // The element header at Pos; false when it is malformed or does not fit below Limit.
  bool ReadHeader(std::uint64_t pos, std::uint64_t limit, TElement& e) {
    Count();
    unsigned char b[12];
    if (pos >= limit || !source_.Read(pos, b, 1)) return false;
    const int idLength = std::countl_zero(static_cast<std::uint8_t>(b[0])) + 1;
    if (idLength > 4 || limit - pos < std::uint64_t(idLength) + 1 || !source_.Read(pos, b, idLength + 1)) return false;
    e.id = static_cast<std::uint32_t>(BigEndian(b, idLength));
    const unsigned char first = b[idLength];
    const int sizeLength = std::countl_zero(first) + 1;
    if (sizeLength > 8 || limit - pos < std::uint64_t(idLength + sizeLength)) return false;
    if (!source_.Read(pos + idLength, b, sizeLength)) return false;
    std::uint64_t size = first & (0xFFu >> sizeLength);
    size = (size << (8 * (sizeLength - 1))) | BigEndian(b + 1, sizeLength - 1);
    const std::uint64_t allOnes = (std::uint64_t(1) << (7 * sizeLength)) - 1;
    e.unknownSize = size == allOnes;
    e.data = pos + idLength + sizeLength;
    e.size = e.unknownSize ? 0 : size;
    return true;
  }

  // Calls Child for each child of a master of known size that lies wholly in the file. A child that does
  // not fit, passes its parent or the file's end, or has an unknown size is a damaged file.
  template <class Child>
  void WalkMaster(const TElement& master, Child child) {
    std::uint64_t pos = master.data;
    const std::uint64_t end = master.End();
    while (pos < end) {
      TElement e;
      if (!ReadHeader(pos, end, e) || e.unknownSize || e.size > end - e.data || e.size > fileSize_ - e.data)
        throw EReadFailure();
      child(e);
      pos = e.End();
    }
  }

  // The same for a master of unknown size: its children run until an element of the Segment's level, the
  // end of the Segment or the end of the file. Returns where it ended.
  template <class Child>
  std::uint64_t WalkOpenMaster(std::uint64_t pos, std::uint64_t end, Child child) {
    while (pos < end) {
      TElement e;
      if (!ReadHeader(pos, end, e)) return end;
      if (IsTopLevel(e.id)) return pos;
      if (e.unknownSize || e.size > end - e.data) return end;
      child(e);
      pos = e.End();
    }
    return end;
  }

  void WalkSegment(const TElement& segment) {
    const std::uint64_t segmentEnd =
        segment.unknownSize || segment.size > fileSize_ - segment.data ? fileSize_ : segment.End();
    std::uint64_t pos = segment.data;
    while (pos < segmentEnd && clusterBudget_ > 0) {
      TElement e;
      // Bytes that do not make an element header (a cut-off file, trailing junk) end the walk: what
      // was read before them stands.
      if (!ReadHeader(pos, segmentEnd, e) || e.id == kEbmlId || e.id == kSegmentId) return;
      if (e.id == kClusterId) --clusterBudget_;
      if (e.unknownSize) {
        if (e.id == kInfoId)
          pos = WalkOpenMaster(e.data, segmentEnd, [&](const TElement& c) { InfoChild(c); });
        else if (e.id == kTracksId)
          pos = WalkOpenMaster(e.data, segmentEnd, [&](const TElement& c) { TracksChild(c); });
        else {
          try {
            pos = WalkOpenMaster(e.data, segmentEnd, [](const TElement&) {});
          } catch (const EElementBudget&) {
            return;  // a stream's endless cluster: what was read before it stands
          }
        }
        continue;
      }
      if (!segment.unknownSize && e.size > segment.End() - e.data) throw EReadFailure();  // passes the Segment
      if (e.id == kInfoId)
        WalkMaster(e, [&](const TElement& c) { InfoChild(c); });
      else if (e.id == kTracksId)
        WalkMaster(e, [&](const TElement& c) { TracksChild(c); });
      // Anything else is passed over by its size; one that runs past the end of a cut-off file ends the walk.
      pos = e.size > fileSize_ - e.data ? fileSize_ : e.End();
    }
  }

  void InfoChild(const TElement& e) {
    if (e.id == kDurationId)
      Float(e, info_.Duration);
    else if (e.id == kTimecodeScaleId) {
      const std::uint64_t scale = Unsigned(e);
      if (scale > 0) info_.TimecodeScale = static_cast<double>(scale);  // 0 is no scale: the default stays
    }
  }

  void TracksChild(const TElement& e) {
    if (e.id != kTrackEntryId || info_.Tracks.size() >= kMaxMatroskaTracks) return;
    TTrack track;
    bool hasLanguage = false, hasChannels = false, hasRate = false, hasAudio = false;
    const auto media = [&](const TElement& c) {
      if (c.id == kPixelWidthId)
        track.Width = ClampedInt(Unsigned(c));
      else if (c.id == kPixelHeightId)
        track.Height = ClampedInt(Unsigned(c));
      else if (c.id == kSamplingFrequencyId)
        hasRate = Float(c, track.Rate) || hasRate;
      else if (c.id == kChannelsId) {
        track.Channels = ClampedInt(Unsigned(c));
        hasChannels = true;
      }
    };
    WalkMaster(e, [&](const TElement& c) {
      switch (c.id) {
        case kTrackNumberId:
          track.Number = static_cast<std::int64_t>(std::min<std::uint64_t>(Unsigned(c), INT64_MAX));
          break;
        case kTrackTypeId:
          track.TrackType = TrackTypeOf(Unsigned(c));
          break;
        case kCodecIdId:
          track.Codec = AsciiText(c);
          break;
        case kCodecNameId:
          track.CodecInfo = Utf8Text(c);
          break;
        case kLanguageId:
          track.Language = AsciiText(c);
          hasLanguage = true;
          break;
        case kNameId:
          track.Title = Utf8Text(c);
          break;
        case kCodecPrivateId:
          track.CodecPrivate = Bytes(c, kMaxMatroskaPrivate);
          break;
        case kVideoId:
          WalkMaster(c, media);
          break;
        case kAudioId:
          hasAudio = true;
          WalkMaster(c, media);
          break;
        default:
          break;
      }
    });
    if (!hasLanguage) track.Language = kMatroskaDefaultLanguage;
    if (hasAudio || track.TrackType == kTrackAudio) {
      if (!hasChannels) track.Channels = kMatroskaDefaultChannels;
      if (!hasRate) track.Rate = kMatroskaDefaultSamplingRate;
    }
    info_.Tracks.push_back(std::move(track));
  }

  static std::uint8_t TrackTypeOf(std::uint64_t value) {
    switch (value) {
      case 1:
        return kTrackVideo;
      case 2:
        return kTrackAudio;
      case 3:
        return kTrackComplex;
      case 16:
        return kTrackLogo;
      case 17:
        return kTrackSubtitle;
      case 18:
        return kTrackButtons;
      case 32:
        return kTrackControl;
      default:
        return kTrackUnknown;
    }
  }

  static std::int32_t ClampedInt(std::uint64_t value) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
  }

  std::uint64_t Unsigned(const TElement& e) {
    unsigned char b[8];
    if (e.size > 8 || !source_.Read(e.data, b, e.size)) throw EReadFailure();
    return BigEndian(b, e.size);
  }

  // A 4- or 8-byte float into Value; other sizes are passed over (false).
  bool Float(const TElement& e, double& value) {
    unsigned char b[8];
    if (e.size != 4 && e.size != 8) return false;
    if (!source_.Read(e.data, b, e.size)) throw EReadFailure();
    if (e.size == 4) {
      const auto bits = static_cast<std::uint32_t>(BigEndian(b, 4));
      float f;
      std::memcpy(&f, &bits, 4);
      value = f;
    } else {
      const std::uint64_t bits = BigEndian(b, 8);
      std::memcpy(&value, &bits, 8);
    }
    return true;
  }

  // The first Limit bytes of the body.
  std::string Bytes(const TElement& e, std::size_t limit) {
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(e.size, limit)), '\0');
    if (!source_.Read(e.data, bytes.data(), bytes.size())) throw EReadFailure();
    return bytes;
  }

  // A text element up to its first NUL (the format pads texts with them).
  std::string Text(const TElement& e) {
    std::string text = Bytes(e, kMaxMatroskaText);
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
  }

  // Codec IDs, languages and document types are ASCII; anything else in them is shown as "?".
  std::string AsciiText(const TElement& e) {
    std::string text = Text(e);
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return text;
  }

  // Names and titles are UTF-8: converted to Windows-1251, characters it lacks shown as "?". A text cut at
  // kMaxMatroskaText loses the last character only when that was cut in the middle.
  std::string Utf8Text(const TElement& e) {
    std::string text = Text(e);
    if (e.size > kMaxMatroskaText && text.size() == kMaxMatroskaText) {
      std::size_t lead = text.size();
      while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
      if (lead > 0) {
        const auto first = static_cast<unsigned char>(text[lead - 1]);
        const std::size_t length = first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        if (text.size() - (lead - 1) < length) text.resize(lead - 1);
      }
    }
    return codepage::FromUtf8(text);
  }

  TByteSource& source_;
  TFilmInfo& info_;
  const std::uint64_t fileSize_;
  int clusterBudget_ = MatroskaClusterLimit;
  int elements_ = 0;
};

}  // namespace

int ReadMatroskaInfo(TByteSource& source, TFilmInfo& info) {
  info.Clear();
  try {
    return TMatroskaReader(source, info).Run();
  } catch (const EReadFailure&) {
    return kMatroskaReadError;
  } catch (const std::bad_alloc&) {
    return kMatroskaReadError;
  }
}

int ReadMatroskaInfo(const std::filesystem::path& fileName, TFilmInfo& info) {
  info.Clear();
  std::error_code error;
  if (!std::filesystem::exists(fileName, error)) return kMatroskaNoFile;
  TFileByteSource source;
  if (!source.Open(fileName)) return kMatroskaReadError;
  return ReadMatroskaInfo(source, info);
}

const std::vector<TMatroskaCodec>& MatroskaCodecTable() {
  static const std::vector<TMatroskaCodec> table = {
      {"V_MS/VFW/FOURCC", "Video for Windows compatibility (FourCC)"},
      {"V_UNCOMPRESSED", "Uncompressed video"},
      {"V_MPEG4/ISO/SP", "MPEG4 ISO simple profile (DivX4)"},
      {"V_MPEG4/ISO/ASP", "MPEG4 ISO advanced simple profile (DivX5, XviD, FFMPEG)"},
      {"V_MPEG4/ISO/AP", "MPEG4 ISO advanced profile"},
      {"V_MPEG4/MS/V3", "Microsoft MPEG4 v3 (DivX3)"},
      {"V_MPEG1", "MPEG 1"},
      {"V_MPEG2", "MPEG 2"},
      {"V_REAL/RV10", "RealVideo 1.0 (RealVideo 5)"},
      {"V_REAL/RV20", "RealVideo G2"},
      {"V_REAL/RV30", "RealVideo 8"},
      {"V_REAL/RV40", "RealVideo 9"},
      {"V_QUICKTIME", "QuickTime video"},
      {"V_THEORA", "Theora"},
      {"A_MPEG/L3", "MPEG Audio 1, 2, 2.5 Layer III"},
      {"A_MPEG/L2", "MPEG Audio 1, 2 Layer II"},
      {"A_MPEG/L1", "MPEG Audio 1, 2 Layer I"},
      {"A_PCM/INT/BIG", "PCM Integer Big Endian"},
      {"A_PCM/INT/LIT", "PCM Integer Little Endian"},
      {"A_PCM/FLOAT/IEEE", "PCM Floating Point (IEEE)"},
      {"A_MPC", "MusePack"},
      {"A_AC3", "Dolby™) AC3"_w},
      {"A_AC3/BSID9", "Dolby™) AC3"_w},
      {"A_AC3/BSID10", "Dolby™) AC3"_w},
      {"A_DTS", "Digital Theatre System"},
      {"A_VORBIS", "Vorbis"},
      {"A_FLAC", "Free Lossless Audio Codec"},
      {"A_REAL/14_4", "Real Audio 1 (14.4)"},
      {"A_REAL/28_8", "Real Audio 2 (28.8)"},
      {"A_REAL/COOK", "Real Audio Cook Codec"},
      {"A_REAL/SIPR", "Sipro Voice Codec"},
      {"A_REAL/RALF", "Real Audio Lossless Format"},
      {"A_REAL/ATRC", "Sony Atrac3 Codec"},
      {"A_MS/ACM", "Microsoft Audio Codec Manager"},
      {"A_AAC/MPEG2/MAIN", "Main"},
      {"A_AAC/MPEG2/LC", "Low Complexity"},
      {"A_AAC/MPEG2/LC/SBR", "Low Complexity with Spectral Band Replication"},
      {"A_AAC/MPEG2/SSR", "Scalable Sampling Rate"},
      {"A_AAC/MPEG4/MAIN", "Main"},
      {"A_AAC/MPEG4/LC", "Low Complexity"},
      {"A_AAC/MPEG4/LC/SBR", "Low Complexity with Spectral Band Replication"},
      {"A_AAC/MPEG4/SSR", "Scalable Sampling Rate"},
      {"A_AAC/MPEG4/LTP", "Long Term Prediction"},
      {"A_QUICKTIME/QDMC", "QDesign Music"},
      {"A_QUICKTIME/QDM2", "QDesign Music v2"},
      {"A_TTA1", "The True Audio lossles audio compresso1r"},
      {"A_WAVPACK4", "WavPack lossless audio compressor"},
      {"S_TEXT/UTF8", "UTF-8 Plain Text"},
      {"S_TEXT/SSA", "Subtitles Format"},
      {"S_TEXT/ASS", "Advanced Subtitles Format"},
      {"S_TEXT/USF", "Universal Subtitle Format"},
      {"S_IMAGE/BMP", "Bitmap subtitles"},
      {"S_VOBSUB", "VobSub subtitles"},
      {"V_MSWMV", "Microsoft Video"},
      {"V_INDEO5", "Intel Indeo 5"},
      {"V_MJPEG", "Motion JPEG"},
      {"V_MJPEG2000", "Motion JPEG 2000"},
      {"V_MJPEG2000LL", "Motion JPEG 2000 lossless"},
      {"V_DV", "Digital Video"},
      {"V_TARKIN", "Tarkin"},
      {"V_ON2VP4", "On2 VP4"},
      {"V_ON2VP5", "On2 VP5"},
      {"V_3IVX", "3ivx"},
      {"V_HUFFYUV", "HuffYUV lossless video"},
      {"V_COREYUV", "CoreYUV lossless video"},
      {"V_WARP", "Warp video"},
      {"V_MPEG4/ISO/AVC", "H264"},
      {"V_RUDUDU", "Rududu"},
  };
  return table;
}

bool MatroskaCodecDescription(std::string_view codecId, std::string& text) {
  for (const TMatroskaCodec& row : MatroskaCodecTable())
    if (row.CodecId == codecId) {
      text = row.Description;
      return true;
    }
  return false;
}

// The Matroska reader on arbitrary bytes: it must end quickly with one of its result codes, without reading
// out of bounds or allocating without bound, and what it gives must keep to its caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Bsq4Kadrolix.h"
#include "MediaBytesU.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMemoryByteSource source(bytes);
  TFilmInfo info;
  const int result = ReadMatroskaInfo(source, info);
  Check(result == kMatroskaOk || result == kMatroskaReadError || result == kMatroskaNotEbml);
  if (result == kMatroskaNotEbml) Check(info.Container.empty() && info.Tracks.empty());
  if (result == kMatroskaOk) Check(info.TimecodeScale > 0);
  Check(info.Tracks.size() <= kMaxMatroskaTracks);
  for (const TTrack& t : info.Tracks) {
    Check(t.Codec.size() <= kMaxMatroskaText && t.CodecInfo.size() <= kMaxMatroskaText);
    Check(t.Language.size() <= kMaxMatroskaText && t.Title.size() <= kMaxMatroskaText);
    Check(t.CodecPrivate.size() <= kMaxMatroskaPrivate);
    Check(t.Width >= 0 && t.Height >= 0 && t.Channels >= 0 && t.Number >= 0 && t.TrackType <= kTrackControl);
  }
  // The same bytes read the same.
  TFilmInfo again;
  TMemoryByteSource second(bytes);
  Check(ReadMatroskaInfo(second, again) == result && again.Container == info.Container &&
        again.Tracks.size() == info.Tracks.size());
  return 0;
}

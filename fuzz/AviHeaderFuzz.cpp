// The AVI header reader on arbitrary bytes: it must end quickly without reading out of bounds, and what it
// gives must keep to its bounds: whole track-list items within the text's capacity, at most the capped
// number of audio streams, no negative sizes, and nothing at all for bytes that are no AVI.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AviHeaderU.h"
#include "MediaBytesU.h"
#include "TextFormsU.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMemoryByteSource source(bytes);
  AviHeaderInfo info;
  const bool isAvi = ReadAviHeader(source, info);
  if (!isAvi) Check(info == AviHeaderInfo());
  Check(info.SizeMB >= 0 && info.Minutes >= 0 && info.Width >= 0 && info.Height >= 0);
  Check(info.AudioTrackCount >= 0 && info.AudioTrackCount <= kMaxAviStreams);
  Check(info.AudioText.size() <= kAviTextCapacity && info.VideoCodecText.size() <= kAviTextCapacity);
  // The text is the packed list of its own items, and no more items than audio streams.
  TTextList items;
  UnpackTrackList(info.AudioText, info.AudioTrackCount, items);
  while (!items.empty() && items.back().empty()) items.pop_back();
  Check(PackTrackList(items) == info.AudioText);
  // The same bytes read the same.
  AviHeaderInfo again;
  TMemoryByteSource second(bytes);
  Check(ReadAviHeader(second, again) == isAvi && again == info);
  return 0;
}

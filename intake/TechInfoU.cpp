/*
 * Writes the technical data of one video file into one record of a given database, from the AVI
 * header, the Matroska reader or the MediaInfo wrapper, and picks among them for the folder scan.
 * Every write goes through Put, which skips fields the database lacks. Every track list goes
 * through PutTrackList, which cuts it to AudioCodec's capacity and stores the count of kept items
 * in AudioTracks.
 */
#include "TechInfoU.h"

#include "AviHeaderU.h"
#include "Bsq4Kadrolix.h"
#include "CodePageU.h"
#include "SDataBaseU.h"
#include "bsqMIwrapper.h"

namespace {

// Writes only fields the database has; a text goes through the engine, which cuts it to the capacity.
void Put(TSDataBase& db, int key, std::string_view field, const Variant& value) {
  if (db.FieldExists(field)) db.SetValue(key, field, value);
}

// The capacity of a text field (unbounded for a field that is no "string[N]").
std::size_t CapacityOf(const TSDataBase& db, std::string_view field) {
  const int column = db.FieldIndex(field);
  // A missing field (index below zero) or one of another kind gives npos, which
  // PackTrackListWithin receives as no limit.
  if (column < 0 || db.Field(column).Kind() != TFieldKind::String) return std::string::npos;
  return db.Field(column).Capacity();
}

void PutTrackList(TSDataBase& db, int key, const TTextList& items) {
  int kept = 0;
  const std::string text = PackTrackListWithin(items, CapacityOf(db, "AudioCodec"), &kept);
  Put(db, key, "AudioCodec", Variant(text));
  // AudioTracks counts the items that fit, not all of them: when only two of three fit the
  // capacity, it gets 2.
  Put(db, key, "AudioTracks", Variant(static_cast<std::int32_t>(kept)));
}

bool ValidKey(const TSDataBase& db, int key) { return key >= 0 && key < db.SlotCount(); }

}  // namespace

bool FillTechInfoFromAvi(TSDataBase& db, int key, const std::filesystem::path& fileName) {
  if (!ValidKey(db, key)) return false;
  AviHeaderInfo avi;
  // The fields are written whether or not the file is an AVI; only the return value tells which.
  const bool isAvi = ReadAviHeader(fileName, avi);
  Put(db, key, "Size", Variant(avi.SizeMB));
  Put(db, key, "Time", Variant(avi.Minutes));
  Put(db, key, "FrameHeight", Variant(avi.Height));
  Put(db, key, "FrameWidth", Variant(avi.Width));
  Put(db, key, "VideoCodec", Variant(avi.VideoCodecText));
  // The header's list holds whole items already; the field may be narrower still.
  TTextList items;
  UnpackTrackList(avi.AudioText, avi.AudioTrackCount, items);
  while (!items.empty() && items.back().empty()) items.pop_back();
  PutTrackList(db, key, items);
  return isAvi;
}

bool FillTechInfoFromMatroska(TSDataBase& db, int key, const std::filesystem::path& fileName) {
  if (!ValidKey(db, key)) return false;
  TFilmInfo info;
  if (ReadMatroskaInfo(fileName, info) != kMatroskaOk) return false;
  Put(db, key, "Time", Variant(MinutesOfMilliseconds(info.DurationMilliseconds())));
  TTextList audio;
  for (const TTrack& track : info.Tracks) {
    // A complex track feeds both the video fields and the audio list; with several video tracks
    // the last one's values stay, because each Put overwrites.
    if (track.TrackType == kTrackVideo || track.TrackType == kTrackComplex) {
      // The table's description, else the file's own codec name, else the codec ID itself.
      std::string codec = !track.CodecInfo.empty() ? track.CodecInfo : track.Codec;
      MatroskaCodecDescription(track.Codec, codec);
      Put(db, key, "FrameHeight", Variant(track.Height));
      Put(db, key, "FrameWidth", Variant(track.Width));
      Put(db, key, "VideoCodec", Variant(codec));
    }
    if (track.TrackType == kTrackAudio || track.TrackType == kTrackComplex) {
      // The table's description, else the file's own codec name, which may be empty: an audio item never
      // shows a bare codec ID.
      std::string codec = track.CodecInfo;
      MatroskaCodecDescription(track.Codec, codec);
      audio.push_back(PackAudioTrack(codec, track.Channels, "", 0));
    }
  }
  PutTrackList(db, key, audio);
  return true;
}

bool FillTechInfoFromMediaInfo(TSDataBase& db, int key, const std::filesystem::path& fileName) {
  if (!ValidKey(db, key) || LoadMediaInfo() != kMediaInfoLoaded) return false;
  try {
    TFilmInfo info;
    // A file without tracks counts as a failure and writes nothing.
    if (AnalyseMediaFile(fileName, true, info) != kMediaInfoDone || info.Tracks.empty()) return false;
    Put(db, key, "Time", Variant(MinutesOfMilliseconds(info.DurationMilliseconds())));
    Put(db, key, "VideoContainer", Variant(info.Container));
    TTextList audio;
    for (const TTrack& track : info.Tracks) {
      // Codec information comes first and the codec name where it is empty; there is no table
      // lookup on this path.
      const std::string& codec = track.CodecInfo.empty() ? track.Codec : track.CodecInfo;
      if (track.TrackType == kTrackVideo) {
        Put(db, key, "FrameHeight", Variant(track.Height));
        Put(db, key, "FrameWidth", Variant(track.Width));
        Put(db, key, "VideoCodec", Variant(codec));
        // The library's bit rate in bit/s becomes kbit/s: 1500000 gives 1500.
        Put(db, key, "VideoBitrate", Variant(track.BitRate / 1000));
      } else if (track.TrackType == kTrackAudio) {
        audio.push_back(PackAudioTrack(codec, track.Channels, "", track.BitRate / 1000));
      }
    }
    PutTrackList(db, key, audio);
    return true;
  } catch (...) {
    return false;
  }
}

void FillTechInfo(TSDataBase& db, int key, const std::filesystem::path& fileName, const TAutoSettValues& settings) {
  if (!settings.IsGetAviInfo) return;
  // With IsUseMediaInfo the header readers are never tried, even when the library is missing or
  // fails.
  if (settings.IsUseMediaInfo) {
    try {
      FillTechInfoFromMediaInfo(db, key, fileName);
    } catch (...) {
    }
    return;
  }
  if (codepage::HasExtension(fileName, ".avi"))
    FillTechInfoFromAvi(db, key, fileName);
  else if (codepage::HasExtension(fileName, ".mkv"))
    FillTechInfoFromMatroska(db, key, fileName);
}

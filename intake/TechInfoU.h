#pragma once
// Technical data of video files into records: the three record writers (AVI header, Matroska reader,
// MediaInfo library) and the folder scan's choice among them. A writer takes the database and the key it
// writes, so that it can serve a scan's own store as well as the open catalogue; it touches no program-wide
// object and may run on a worker (each call uses its own media-information record).

#include <filesystem>
#include <string>

#include "SettingsU.h"
#include "TextFormsU.h"

class TSDataBase;

// Each writer fills the technical fields that its reader knows of record Key; fields that the database
// lacks are left out, and texts are cut to their field's capacity (the track list at whole items, with
// AudioTracks counting the items kept). A key outside the database writes nothing.
//
// AVI header: Size, Time, FrameHeight, FrameWidth, VideoCodec, AudioCodec, AudioTracks, whatever was found
// (zeros and empty texts for a file that is no AVI). Returns whether the file was an AVI.
bool FillTechInfoFromAvi(TSDataBase& dataBase, int key, const std::filesystem::path& fileName);
// Matroska reader: Time, FrameHeight, FrameWidth, VideoCodec, AudioCodec, AudioTracks; nothing when the
// reader fails. Returns whether it wrote.
bool FillTechInfoFromMatroska(TSDataBase& dataBase, int key, const std::filesystem::path& fileName);
// MediaInfo library (loaded on demand, program folder first): Time, VideoContainer, FrameHeight, FrameWidth,
// VideoCodec, VideoBitrate, AudioCodec, AudioTracks; nothing when the library is missing, refuses the
// file or fails. Returns whether it wrote.
bool FillTechInfoFromMediaInfo(TSDataBase& dataBase, int key, const std::filesystem::path& fileName);

// The folder scan's choice, with the [Auto] settings copied in: nothing when IsGetAviInfo is off; with
// IsUseMediaInfo the library alone (its failures swallowed); otherwise by extension, ".AVI" the AVI header
// and ".MKV" the Matroska reader. Failures of those two readers' writers reach the caller.
void FillTechInfo(TSDataBase& dataBase, int key, const std::filesystem::path& fileName,
                  const TAutoSettValues& autoSettings);

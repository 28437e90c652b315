#pragma once
// Catalogues with hand-made records for the film-card and row-hint tests. The catalogue file is never
// written: its folder only names where the record folders would lie.

#include <filesystem>
#include <memory>
#include <string>

#include "CategoryU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "RecordFolderU.h"
#include "FilmCardU.h"
#include "SDataBaseU.h"
#include "TestFiles.h"
#include "TextFormsU.h"

inline constexpr const char* kCatalogueFile = "/srv/films/Films.kxb";

// A catalogue with the default fields, its file name set without touching the disk.
inline std::unique_ptr<TSDataBase> MakeCardCatalogue(const std::filesystem::path& fileName = kCatalogueFile) {
  auto db = std::make_unique<TSDataBase>();
  for (const TDefaultField& field : DefaultSchema) db->AddField(field.Name, field.Caption, 1, field.FieldType);
  db->FileName = fileName;
  return db;
}

// "Операция «Ы»": a record with every kind of value filled.
inline int AddFullRecord(TSDataBase& db) {
  const int key = db.AppendRecord();
  db.SetValue(key, "Name", std::string("Операция \"Ы\""_w));
  db.SetValue(key, "OrigName", std::string("Operation Y"));
  db.SetValue(key, "Year", 1965);
  db.SetValue(key, "Genre", std::string("комедия, приключения"_w));
  db.SetValue(key, "Producer", std::string("Леонид Гайдай"_w));
  db.SetValue(key, "Actors", std::string("Александр Демьяненко / Alexander Demyanenko, Наталья Селезнёва"_w));
  db.SetValue(key, "ProducedBy", std::string("Мосфильм"_w));
  db.SetValue(key, "NFilm", 12);
  db.SetValue(key, "NDisc", 3);
  db.SetValue(key, "Medium", std::string("DVD"));
  db.SetValue(key, "Quality", std::string("DVDRip"));
  db.SetValue(key, "Lang", std::string("русский"_w));
  db.SetValue(key, "Rating", 7);
  db.SetValue(key, "ImdbRating", 8.6);
  db.SetValue(key, "ImdbVotes", 12345);
  db.SetValue(key, "Time", 95);
  db.SetValue(key, "Size", 1400);
  db.SetValue(key, "Date", std::string("05.05.2007"));
  db.SetValue(key, "Premiere", std::string("23.07.1965"));
  db.SetValue(key, "VideoCodec", std::string("XviD"));
  db.SetValue(key, "VideoBitrate", 1500);
  db.SetValue(key, "FrameWidth", 640);
  db.SetValue(key, "FrameHeight", 480);
  db.SetValue(key, "AudioCodec", PackTrackList({PackAudioTrack("AC3", 6, "рус"_w, 448), PackAudioTrack("MP3", 2, "", 128)}));
  db.SetValue(key, "AudioTracks", 2);
  db.SetValue(key, "UserField1", std::string("коллекция"_w));
  return key;
}

// "Tom & Jerry": markup in the values, a series, a broken premiere date and a short record otherwise.
inline int AddMarkupRecord(TSDataBase& db) {
  const int key = db.AppendRecord();
  db.SetValue(key, "Name", std::string("Tom & Jerry"));
  db.SetValue(key, "OrigName", std::string("<script>alert(1)</script>"));
  db.SetValue(key, "Genre", std::string("<b>мультфильм</b>"_w));
  db.SetValue(key, "Serial", BuildSeriesText("2", "10", {"1", "2", "3", "5"}));
  db.SetValue(key, "Premiere", std::string("31.13.2000"));
  db.SetValue(key, "Rating", 0);
  db.SetValue(key, "Debtor", std::string("Jerry's \"friend\""));
  return key;
}

inline TPathList RecordImages(const TSDataBase& db, int key, int count) {
  TPathList images;
  const std::filesystem::path folder = db.GetFileDir() / "Data" / std::to_string(key);
  for (int i = 0; i < count; ++i) images.push_back(folder / (ImageNumberText(i) + ".jpg"));
  return images;
}

// Options that do not depend on the settings of the run.
inline TFilmCardOptions TestCardOptions() {
  TFilmCardOptions options;
  options.ProgramFolder = "/opt/kadrolix/";
  return options;
}

inline std::size_t CountOf(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Compares a Windows-1251 page with a UTF-8 golden file of tests/filmcard/data. On a mismatch the page
// is written beside the temporary folder's "kadrolix-golden/" for a person to compare and check.
inline std::string GoldenMismatch(const std::string& page, const std::string& goldenName) {
  const std::filesystem::path file = std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / "filmcard" / "data" / goldenName;
  const std::string utf8 = codepage::ToUtf8(page);
  const std::string golden = ReadBytes(file);
  if (golden == utf8) return {};
  const std::filesystem::path actual = std::filesystem::temp_directory_path() / "kadrolix-golden" / goldenName;
  WriteBytes(actual, utf8);
  if (golden.empty()) return "missing golden file " + file.string() + "; the page is in " + actual.string();
  std::size_t at = 0;
  while (at < golden.size() && at < utf8.size() && golden[at] == utf8[at]) ++at;
  return "differs from " + file.string() + " at byte " + std::to_string(at) + " (the page is in " + actual.string() +
         "): got \"" + utf8.substr(at, 80) + "\", expected \"" + golden.substr(at, 80) + "\"";
}

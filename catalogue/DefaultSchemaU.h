#pragma once
// The field schema of a new catalogue and the tests built on it: which fields a catalogue of this version
// has, in their stored order, and whether an opened catalogue needs the schema upgrade.

#include <array>
#include <filesystem>
#include <string_view>

#include "CodePageU.h"
#include "SDataBaseU.h"

inline constexpr std::string_view kCatalogueSignature = "Kadrolix";
inline constexpr std::string_view kCurrentCatalogueVersion = "2.5.722";

struct TDefaultField {
  std::string_view Name;
  std::string_view Caption;  // Windows-1251
  std::string_view FieldType;
};

// Every field is added visible.
inline constexpr std::array<TDefaultField, 42> DefaultSchema = {{
    {"IsDescr", "Текст"_w, "integer"},
    {"ImageCount", "Изображения"_w, "integer"},
    {"NFilm", "№ фильма"_w, "integer"},
    {"Name", "Название"_w, "string[255]"},
    {"OrigName", "Оригинал"_w, "string[255]"},
    {"Date", "Дата"_w, "date"},
    {"Genre", "Жанр"_w, "string[255]"},
    {"Medium", "Носитель"_w, "string[250]"},
    {"Size", "Размер"_w, "integer"},
    {"Quality", "Качество"_w, "string[250]"},
    {"Time", "Время"_w, "integer"},
    {"Rating", "Оценка"_w, "integer"},
    {"Debtor", "Должник"_w, "string[100]"},
    {"Year", "Год"_w, "integer"},
    {"Lang", "Язык"_w, "string[250]"},
    {"NDisc", "№ диска"_w, "integer"},
    {"Group", "Группа"_w, "string[250]"},
    {"Serial", "Сериал"_w, "string[255]"},
    {"VideoCodec", "Видео кодек"_w, "string[50]"},
    {"AudioCodec", "Аудио"_w, "string[1000]"},
    {"AudioTracks", "Аудио дорожки"_w, "integer"},
    {"Subtitles", "Субтитры"_w, "string[250]"},
    {"CatLabel", "Категория"_w, "string[255]"},
    {"Actors", "Актеры"_w, "string[500]"},
    {"Producer", "Режиссер"_w, "string[250]"},
    {"ProducedBy", "Выпущено"_w, "string[255]"},
    {"UserField1", "Пользовательское №1"_w, "string[250]"},
    {"UserField2", "Пользовательское №2"_w, "string[250]"},
    {"UserField3", "Пользовательское №3"_w, "string[250]"},
    {"UserField4", "Пользовательское №4"_w, "string[250]"},
    {"DebtFromDate", "Отдано от"_w, "date"},
    {"DebtToDate", "Отдано до"_w, "date"},
    {"FrameHeight", "Высота кадра"_w, "integer"},
    {"FrameWidth", "Ширина кадра"_w, "integer"},
    {"Premiere", "Премьера"_w, "date"},
    {"UserField5", "Пользовательское №5"_w, "string[250]"},
    {"UserField6", "Пользовательское №6"_w, "string[250]"},
    {"EditDate", "Дата редактирования"_w, "date"},
    {"VideoBitrate", "Видео битрейт"_w, "integer"},
    {"VideoContainer", "Формат видео"_w, "string[30]"},
    {"ImdbRating", "IMDB рейтинг"_w, "double"},
    {"ImdbVotes", "IMDB голоса"_w, "integer"},
}};

// The entry of DefaultSchema with this name (case-sensitive), or null.
const TDefaultField* FindDefaultField(std::string_view name);

// Creates the folder "Data" beside the catalogue file (with missing parents) and returns whether it exists;
// false when the database has no file name or the folder cannot be made.
bool ForceDataFolder(const TSDataBase& DataBase);
// Sets FileName, adds the fields of DefaultSchema in order, sets the current version and makes the data
// folder. Meant for an empty database; an existing field of the same name raises (engine rule).
void AddDefaultFields(TSDataBase& DataBase, const std::filesystem::path& FileName);

// Version texts sort by character codes: "2.5.100" sorts before "2.5.22".
bool VersionSortsBefore(std::string_view version, std::string_view than);
// Whether the catalogue lacks fields of the current schema, still has dropped ones, or is older than the
// version from which images and descriptions are kept the current way.
bool IsDataBaseOutdatedOf(const TSDataBase& DataBase);

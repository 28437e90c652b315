/*
 * Builds a benchmark catalogue. AddBenchFields adds the 42 fields of kDefaultFields with captions
 * converted to Windows-1251 and fixed header values. FillBenchCatalogue then appends records, with
 * every value drawn from a TBenchTextMaker built on the given seed. All draws come from one
 * Mersenne Twister in a fixed sequence of calls, so equal seeds and record counts give equal
 * catalogues with the same standard library. The field names FillBenchCatalogue sets are those of
 * kDefaultFields.
 */
#pragma once
// A benchmark catalogue: the program's 42 default fields filled with realistic values (Russian titles
// and names of varied length, lists of genres and actors, audio track lists, dates, numbers). The
// same seed gives the same catalogue, so benchmarks of different parts measure the same data.

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "CodePageU.h"
#include "SDataBaseU.h"

namespace bench {

struct TBenchField {
  const char* name;
  const char* caption;  // UTF-8
  // The type text is passed to AddField as it stands, such as "integer", "date", "double" or
  // "string[255]".
  const char* type;
};

// AddBenchFields adds the fields in this order, and the names are the ones FillBenchCatalogue
// writes values to.
inline constexpr std::array<TBenchField, 42> kDefaultFields = {{
    {"IsDescr", "Текст", "integer"},
    {"ImageCount", "Изображения", "integer"},
    {"NFilm", "№ фильма", "integer"},
    {"Name", "Название", "string[255]"},
    {"OrigName", "Оригинал", "string[255]"},
    {"Date", "Дата", "date"},
    {"Genre", "Жанр", "string[255]"},
    {"Medium", "Носитель", "string[250]"},
    {"Size", "Размер", "integer"},
    {"Quality", "Качество", "string[250]"},
    {"Time", "Время", "integer"},
    {"Rating", "Оценка", "integer"},
    {"Debtor", "Должник", "string[100]"},
    {"Year", "Год", "integer"},
    {"Lang", "Язык", "string[250]"},
    {"NDisc", "№ диска", "integer"},
    {"Group", "Группа", "string[250]"},
    {"Serial", "Сериал", "string[255]"},
    {"VideoCodec", "Видео кодек", "string[50]"},
    {"AudioCodec", "Аудио", "string[1000]"},
    {"AudioTracks", "Аудио дорожки", "integer"},
    {"Subtitles", "Субтитры", "string[250]"},
    {"CatLabel", "Категория", "string[255]"},
    {"Actors", "Актеры", "string[500]"},
    {"Producer", "Режиссер", "string[250]"},
    {"ProducedBy", "Выпущено", "string[255]"},
    {"UserField1", "Пользовательское №1", "string[250]"},
    {"UserField2", "Пользовательское №2", "string[250]"},
    {"UserField3", "Пользовательское №3", "string[250]"},
    {"UserField4", "Пользовательское №4", "string[250]"},
    {"DebtFromDate", "Отдано от", "date"},
    {"DebtToDate", "Отдано до", "date"},
    {"FrameHeight", "Высота кадра", "integer"},
    {"FrameWidth", "Ширина кадра", "integer"},
    {"Premiere", "Премьера", "date"},
    {"UserField5", "Пользовательское №5", "string[250]"},
    {"UserField6", "Пользовательское №6", "string[250]"},
    {"EditDate", "Дата редактирования", "date"},
    {"VideoBitrate", "Видео битрейт", "integer"},
    {"VideoContainer", "Формат видео", "string[30]"},
    {"ImdbRating", "IMDB рейтинг", "double"},
    {"ImdbVotes", "IMDB голоса", "integer"},
}};

inline void AddBenchFields(TSDataBase& db) {
  // Each caption goes through codepage::FromUtf8 before AddField, and the fixed signature, version
  // and dates keep the header the same in every run.
  for (const TBenchField& f : kDefaultFields) db.AddField(f.name, codepage::FromUtf8(f.caption), 1, f.type);
  db.Signature = "Kadrolix";
  db.SetVersion("2.5.722");
  db.CreationDate = "01.02.2015";
  db.ModificationDate = "14.12.2026";
}

// Builds texts from word lists; every text is Windows-1251.
class TBenchTextMaker {
 public:
  explicit TBenchTextMaker(std::uint32_t seed) : random_(seed) {
    // Title draws indexes 0..29, so words_ needs exactly these 30 entries for every word to be
    // reachable and no index to overrun; people_ and genres_ are indexed by their size.
    for (const char* w : {"тайна", "последний", "дом", "море", "война", "любовь", "ночь", "город", "дорога", "небо",
                          "сердце", "зима", "остров", "тень", "путь", "брат", "звезда", "осень", "берег", "огонь",
                          "человек", "утро", "сад", "жизнь", "мир", "время", "весна", "лес", "песня", "дождь"})
      words_.push_back(codepage::FromUtf8(w));
    for (const char* n : {"Андрей Тарковский", "Никита Михалков", "Эльдар Рязанов", "Георгий Данелия",
                          "Леонид Гайдай", "Алексей Балабанов", "Сергей Бодров", "Олег Янковский",
                          "Анатолий Солоницын", "Наталья Бондарчук", "Инна Чурикова", "Андрей Миронов",
                          "Юрий Никулин", "Людмила Гурченко", "Евгений Леонов", "Олег Басилашвили",
                          "Маргарита Терехова", "Сергей Маковецкий", "Владимир Машков", "Чулпан Хаматова"})
      people_.push_back(codepage::FromUtf8(n));
    for (const char* g : {"драма", "комедия", "фантастика", "детектив", "мелодрама", "боевик", "триллер",
                          "приключения", "военный", "исторический", "мультфильм", "документальный"})
      genres_.push_back(codepage::FromUtf8(g));
  }

  // The range is inclusive at both ends. Each call builds a fresh distribution but advances the
  // shared random_, so adding, removing or reordering any draw shifts every value that follows for
  // a given seed.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // Chance(70) is true for draws 1 to 70 out of 1..100, so 70 percent of the time.
  bool Chance(int percent) { return Between(1, 100) <= percent; }

  std::string Title() {
    std::string text = words_[Between(0, 29)];
    // The first byte is raised with codepage::ToUpper, and one byte is one letter in Windows-1251,
    // so "тайна" starts with "Т".
    text[0] = codepage::ToUpper(text[0]);
    // Zero to five more words are added, so a title has one to six words.
    for (int i = Between(0, 5); i > 0; --i) text += " " + words_[Between(0, 29)];
    return text;
  }
  std::string Latin() {
    static constexpr const char* kWords[] = {"The", "Last", "House", "Night", "Road", "Sky", "Winter", "Island",
                                             "Shadow", "Star", "Garden", "Rain", "of", "and", "Fire", "City"};
    std::string text = kWords[Between(0, 15)];
    // One to five words are taken from kWords, with indexes 0..15 matching its 16 entries.
    for (int i = Between(0, 4); i > 0; --i) text += std::string(" ") + kWords[Between(0, 15)];
    return text;
  }
  std::string List(const std::vector<std::string>& from, int low, int high) {
    std::string text;
    // Joins Between(low, high) items with ", "; items may repeat, and a low of 0 can give an empty
    // text.
    for (int i = Between(low, high); i > 0; --i) text += (text.empty() ? "" : ", ") + from[Between(0, static_cast<int>(from.size()) - 1)];
    return text;
  }
  std::string People(int low, int high) { return List(people_, low, high); }
  std::string Genres() { return List(genres_, 1, 3); }
  std::string Date(int fromYear, int toYear) {
    char text[11];
    // The day is at most 28 so every month has it, and "dd.mm.yyyy" is 10 characters plus the
    // terminator, which fits text[11].
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", Between(1, 28), Between(1, 12), Between(fromYear, toYear));
    return text;
  }

 private:
  // Seeded once in the constructor, and every draw the maker makes comes from it.
  std::mt19937 random_;
  std::vector<std::string> words_, people_, genres_;
};

// Appends Records records with realistic values.
inline void FillBenchCatalogue(TSDataBase& db, int records, std::uint32_t seed = 20261214) {
  // A new maker is built on each call, so every call with the same seed repeats the same values
  // from the start.
  TBenchTextMaker m(seed);
  // The table sizes match the bounds drawn below: 5 entries for Between(0, 4) and 4 containers for
  // Between(0, 3).
  static constexpr const char* kMedia[] = {"DVD", "DVD-9", "CD", "HDD", "BD"};
  static constexpr const char* kQuality[] = {"DVDRip", "BDRip 720p", "HDTVRip", "TVRip", "WEB-DL 1080p"};
  static constexpr const char* kCodecs[] = {"XviD", "DivX", "H.264", "HEVC", "MPEG-2"};
  static constexpr const char* kContainers[] = {"AVI", "MKV", "MP4", "VOB"};
  const std::string russian = codepage::FromUtf8("Русский"), english = codepage::FromUtf8("Английский");
  const std::string dub = codepage::FromUtf8("дубляж"), original = codepage::FromUtf8("оригинал");
  const std::string country = codepage::FromUtf8("СССР, Мосфильм"), usa = codepage::FromUtf8("США, Warner Bros.");
  const std::string group = codepage::FromUtf8("Коллекция"), note = codepage::FromUtf8("Подарок");
  // DebtFromDate and DebtToDate get this value in every record.
  const std::string blankDate(TSDataBase::kBlankDate);
  // Takes the Variant by value and moves it into SetValue.
  auto set = [&](int key, const char* field, Variant value) { db.SetValue(key, field, std::move(value)); };
  // Of the six user fields only UserField1 gets a value below. ImdbRating is a double from 1.0 to
  // 9.9 (Between(10, 99) / 10.0), and every other number is an int32.
  for (int i = 0; i < records; ++i) {
    // The key returned by AppendRecord addresses every SetValue of this record.
    const int key = db.AppendRecord();
    const int tracks = m.Between(1, 3);
    std::string audio;
    // Tracks are joined by "|", the first a Russian dub and later ones English original, so two
    // tracks give "AC3 6ch 448 Русский дубляж|AC3 2ch 448 Английский оригинал"; AudioTracks gets
    // the same count.
    for (int t = 0; t < tracks; ++t)
      audio += (t ? "|" : "") + std::string("AC3 ") + (m.Chance(50) ? "6ch" : "2ch") + " 448 " +
               (t == 0 ? russian + " " + dub : english + " " + original);
    set(key, "IsDescr", Variant(m.Chance(70) ? 1 : 0));
    set(key, "ImageCount", Variant(m.Between(0, 12)));
    set(key, "NFilm", Variant(i + 1));
    set(key, "Name", Variant(m.Title()));
    set(key, "OrigName", Variant(m.Chance(60) ? m.Latin() : std::string()));
    set(key, "Date", Variant(m.Date(2005, 2026)));
    set(key, "Genre", Variant(m.Genres()));
    set(key, "Medium", Variant(kMedia[m.Between(0, 4)]));
    set(key, "Size", Variant(m.Between(600, 12000)));
    set(key, "Quality", Variant(kQuality[m.Between(0, 4)]));
    set(key, "Time", Variant(m.Between(70, 200)));
    set(key, "Rating", Variant(m.Between(0, 10)));
    set(key, "Debtor", Variant(m.Chance(5) ? m.People(1, 1) : std::string()));
    set(key, "Year", Variant(m.Between(1930, 2026)));
    set(key, "Lang", Variant(m.Chance(50) ? russian : russian + ", " + english));
    set(key, "NDisc", Variant(m.Between(1, 2000)));
    set(key, "Group", Variant(m.Chance(20) ? group : std::string()));
    set(key, "Serial", Variant(m.Chance(10) ? "1|12|1-12" : ""));
    set(key, "VideoCodec", Variant(kCodecs[m.Between(0, 4)]));
    set(key, "AudioCodec", Variant(audio));
    set(key, "AudioTracks", Variant(tracks));
    set(key, "Subtitles", Variant(m.Chance(40) ? english : std::string()));
    set(key, "CatLabel", Variant(m.Chance(30) ? std::to_string(m.Between(1, 40)) : std::string()));
    set(key, "Actors", Variant(m.People(2, 12)));
    set(key, "Producer", Variant(m.People(1, 2)));
    set(key, "ProducedBy", Variant(m.Chance(50) ? country : usa));
    set(key, "UserField1", Variant(m.Chance(10) ? note : std::string()));
    set(key, "DebtFromDate", Variant(blankDate));
    set(key, "DebtToDate", Variant(blankDate));
    set(key, "FrameHeight", Variant(m.Between(240, 1080)));
    set(key, "FrameWidth", Variant(m.Between(320, 1920)));
    set(key, "Premiere", Variant(m.Date(1930, 2026)));
    set(key, "EditDate", Variant(m.Date(2010, 2026)));
    set(key, "VideoBitrate", Variant(m.Between(700, 12000)));
    set(key, "VideoContainer", Variant(kContainers[m.Between(0, 3)]));
    set(key, "ImdbRating", Variant(m.Between(10, 99) / 10.0));
    set(key, "ImdbVotes", Variant(m.Between(0, 900000)));
  }
}

}  // namespace bench

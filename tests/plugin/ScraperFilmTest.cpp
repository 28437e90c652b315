// The film-page reader against a recording host that answers downloads from pages written here in
// Windows-1251, in the site's two layouts and with its secondary pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CodePageU.h"
#include "ScraperFilmTextU.h"
#include "TextU.h"
#include "VelKartaScraperU.h"

namespace {

const std::string kSite = "http://vel-karta.test/";
// The ids 101 and 205 come back in the secondary page addresses the golden sequences expect, such
// as animation_review.php?id=101 and cinema_release.php?id=205.
const std::string kAnimationLink = kSite + "animation/animation.php?id=101";
const std::string kCinemaLink = kSite + "cinema/cinema.php?id=205";

// Copies the text into an owned string so that pieces can be joined with + into the expected
// values.
std::string W(std::string_view text) { return std::string(text); }

// Every call the scraper makes, in order, apart from log lines.
class TRecordingHost : public IScraperHost {
 public:
  // Answers by exact address; an address that is not here answers an empty page, which is how the
  // test of film id 999 gets its empty film page.
  std::map<std::string, std::string> Pages;
  // One line per host call in call order; the golden tests compare the whole vector, so any extra,
  // missing or reordered call fails them.
  std::vector<std::string> Calls;
  // What AddSearchResult answers; the redirected-search test runs with both values.
  bool AcceptResult = true;

  std::string DownloadPage(const std::string& url, const std::string& caption) override {
    // Recorded before the lookup, so a download of an unknown address still shows in the sequence.
    Calls.push_back(Download(url, caption));
    const auto it = Pages.find(url);
    // Pages that are missing and pages that are empty look the same to the scraper.
    return it == Pages.end() ? "" : it->second;
  }
  bool AddSearchResult() override {
    // The call is recorded whatever AcceptResult answers, so a refused hit still leaves
    // "AddSearchResult" as the last call.
    Calls.push_back("AddSearchResult");
    return AcceptResult;
  }
  void SetSearchResult(std::uint8_t kind, const std::string& value) override {
    // The kind is printed as a number, so the expected lines read "SetSearchResult 0 ..." to
    // "SetSearchResult 3 ...".
    Calls.push_back("SetSearchResult " + std::to_string(kind) + " " + value);
  }
  void SetFieldValue(std::uint8_t fieldId, const std::string& value, const std::string& separator) override {
    // Stored in the same text form that Field builds, so expected lines and FieldValue both rely
    // on that one format.
    Calls.push_back(Field(fieldId, value, separator));
  }
  void AddThumbnail(const std::string& thumbnailUrl, std::uint8_t kind, const std::string&,
                    const std::string&) override {
    Calls.push_back("AddThumbnail " + thumbnailUrl + " " + std::to_string(kind));
  }
  std::string GetFieldText(std::uint8_t fieldId) override {
    // Always answers empty, so the scraper never sees an existing field value; only the field id
    // is recorded.
    Calls.push_back("GetFieldText " + std::to_string(fieldId));
    return "";
  }
  // Not recorded, so log lines may change without breaking any golden sequence.
  void Log(const std::string&) override {}

  // A download with the status text it went with.
  static std::string Download(const std::string& url, std::string_view caption = {}) {
    // A download made without a status text prints as "[]", which is how the secondary page
    // downloads appear in the expected sequences.
    return "DownloadPage " + url + " [" + std::string(caption) + "]";
  }
  static std::string Field(int id, std::string_view value, std::string_view separator) {
    // The brackets keep empty values and separators visible, e.g. Field(8, "", ", ") gives
    // "SetFieldValue 8 [] [, ]".
    return "SetFieldValue " + std::to_string(id) + " [" + std::string(value) + "] [" + std::string(separator) + "]";
  }
  // The value last sent to a field; nothing when it was never sent.
  std::optional<std::string> FieldValue(int id) const {
    // Stays empty unless a matching call is found; every call is scanned, so the last match wins.
    std::optional<std::string> value;
    // The bracket after the id keeps field 1 from matching field 14: "SetFieldValue 1 [" is not a
    // prefix of "SetFieldValue 14 [".
    const std::string prefix = "SetFieldValue " + std::to_string(id) + " [";
    for (const std::string& call : Calls)
      if (call.rfind(prefix, 0) == 0) value = call.substr(prefix.size(), call.rfind("] [") - prefix.size());
    return value;
  }
};

// ---- The site's pages ---------------------------------------------------------------------------------

std::string AnimationPage() {
  // The animation layout: the company image (77) leads to company.php?id=77, and the series table
  // holds a news link that only the text form of the viewing order keeps. The episode table has a
  // table nested inside a cell, and a second table holds the specials ("SP1.").
  return W(R"(<html><body><table><tr><td><img src=../img/company/77.jpg></td><td>
<font size=3><b>Небесный замок (фильм) [1986]</b><br>Tenkuu no Shiro Laputa<br>Castle in the Sky<br><br>
<b>Производство</b>: Япония<br>
<b>Жанр</b>: Приключения, Фэнтези<br>
<b>Тип</b>: полнометражный фильм (1 эп.), 124 мин.<br>
<b>Премьера</b>: 02. 08. 1986 г.<br>
<b>Режиссёр</b>: Хаяо Миядзаки и другие<br>
<b>Автор оригинала</b>: Хаяо Миядзаки<br>
<b>Сценарий</b>: Исао Такахата<br>
<b>Средний балл</b>: 7.5 из 10<br>
<b>Проголосовало</b>: 1234 чел.<br>
</font></td></tr></table>
<a href='search.php'>Выборка фильмов из базы данных</a>
<p>Краткое содержание: Мальчик <b>Пазу</b> встречает девочку.<br>Они ищут замок.</p>
<p>Справка: Первый фильм студии.<br><br>Снят в 1986 году.</p>
Эта серия состоит из:<table><tr><td><a href = "animation.php?id=101">Небесный замок</a> (1986)</td></tr><tr><td><a href = "animation.php?id=102">Замок 2</a> (1990)</td></tr><tr><td><a href = "../news.php?id=5">Новость</a></td></tr></table><br><br>
Эпизоды:<table width=100%><tr><td bgcolor=#F2F2F2 class='review' Valign=top width=115><b>эпизод</b></td><td>название</td></tr>
<tr><td>1.</td><td>Начало<br>Beginning</td></tr>
<tr><td>2.</td><td>Погоня<table><tr><td>кадр</td></tr></table><br>Chase</td></tr>
</table><br><br><table width=100%><tr><td>эпизод</td><td>название</td></tr>
<tr><td>SP1.</td><td>Бонус<br>Bonus</td></tr>
</table><br><br><center>Реклама на сайте</center></body></html>)"_w);
}

std::string CinemaPage() {
  // The cinema layout: the full-cast link carries id 905, not the film's 205. The summary opens
  // with a copy notice that the expected description leaves out. The premiere table's 1995 is the
  // year used when the release page gives no date.
  return W(R"(<html><body><a href="cinema_full_cast.php?id=905">Полный состав</a>
<h1 class='h1' style='margin: 0; padding: 0'>Побег из Шоушенка</h1><table><tr><td>The Shawshank Redemption</td></tr><tr><td>Rita Hayworth and Shawshank</td></tr></table>
<b>Производство</b>: США<br>
<b>Жанр</b>: Драма<br>
<b>Тип</b>: художественный фильм, 142 мин.<br>
<b>Режиссёры</b>: Фрэнк Дарабонт и другие<br>
<b>Средний балл</b>: 6.5 из 10<br>
<b>Проголосовало</b>: 321 чел.<br>
Даты премьер и релизов:<table><tr><td>в мире</td><td>1995</td></tr></table>
<a href='search.php'>Выборка фильмов из базы данных</a>
<p>Краткое содержание: Копирование запрещено, подробнее о перепечатке текстов<br>Банкир попадает в тюрьму.</p>
<p>Справка: Снят по повести.</p>
Хронология серии:<table><tr><td><a href = "cinema.php?id=206">Побег 2</a> (2005)</td></tr></table><br><br>
Эпизоды: Часть 1<br>Часть 2<center>Реклама на сайте</center></body></html>)"_w);
}

std::string ReleasePage(std::string_view date) {
  // The date goes in unchanged after the spaces; the linked production name is the studio that the
  // rich cinema test expects in the description.
  return W(R"(<html><b>Производство</b>: <a href=c.php>Castle Rock Entertainment</a><br><table><tr><td bgcolor=#eaeaea> &nbsp;&nbsp;)"_w) +
         std::string(date) + "</td></tr></table></html>";
}

// Every page of both films, by address.
std::map<std::string, std::string> SitePages() {
  // The animation connections page links an animation, a film and a news item, and the expected
  // description keeps only the first two. The cinema connections page has rows without an
  // enclosing table.
  return {
      {kAnimationLink, AnimationPage()},
      {kSite + "company.php?id=77", W(R"(<html><font size=3><b>Студия Гибли</b></font></html>)"_w)},
      {kSite + "animation/animation_review.php?id=101",
       W(R"(<p>Рецензия: <p align=justify class='review'>Сильный фильм.<br><br>Смотреть всем.</p><br><br>)"_w)},
      {kSite + "animation/animation_connection.php?id=101",
       W(R"(<h3>Все произведения по теме</h3><table><tr><td><a href='../animation/animation.php?id=101'>Небесный замок</a> 1986</td></tr>
<tr><td><a href='../cinema/cinema.php?id=7'>Замок: <i>кино</i></a> 2003</td></tr>
<tr><td><a href='../news.php?id=3'>Новость</a> 2004</td></tr></table>Реклама на сайте)"_w)},
      {kCinemaLink, CinemaPage()},
      {kSite + "cinema/cinema_release.php?id=205", ReleasePage("1994.09.23")},
      {kSite + "cinema/cinema_full_cast.php?id=905",
       W(R"(<b>Сценарий/идея для фильма:</b><table><tr><td><a href=p1>Стивен Кинг</a></td></tr><tr><td><a href=p2>Фрэнк Дарабонт</a></td></tr></table>
Роли исполняли:<table><tr><td><a href=a1>Тим Роббинс</a></td></tr><tr><td><a href=a2>Морган Фриман</a></td></tr></table>)"_w)},
      {kSite + "cinema/cinema_connection.php?id=205",
       W(R"(<h3>Все произведения по теме</h3><tr><td><a href='../cinema/cinema.php?id=206'>Побег 2</a> 2005</td></tr>Реклама на сайте)"_w)},
  };
}

// Everything off, every optional value not read.
TVelKartaSettingsValues PlainSettings() { return {}; }

// Every addition on, the viewing order as links from the connections page; the rating, the type and the
// studio into the description, the screenplay into user field 1 and the original author into user field 6.
TVelKartaSettingsValues RichSettings() {
  TVelKartaSettingsValues s;
  // Turns on every reading switch that the rich golden sequences depend on: the episodes, the
  // note, the review and the viewing order as links from the connections page.
  s.IsGetEpisodes = s.IsGetHint = s.IsGetViewOrder = s.IsViewOrderAsLinks = s.IsGetOrderFromConnections =
      s.IsGetReview = s.IsGetFullType = true;
  // A SaveTo value of 1 puts the rating, the type and the studio into the description, and a
  // field-5 rating is then not sent.
  s.RateSaveTo = 1;
  s.TypeSaveTo = 1;
  s.StudioSaveTo = 1;
  // As SaveToFieldId shows, 2 maps to field 14 and 7 to field 19, the ids the rich golden
  // sequences expect.
  s.ScenarioSaveTo = 2;
  s.OrigAuthorSaveTo = 7;
  return s;
}

struct TRun {
  // The state, host and answer of one read are kept together, so a test can inspect LastPage and
  // MovieList as well as the calls after the read.
  TScraperState State;
  TRecordingHost Host;
  bool Answer = false;
};

std::unique_ptr<TRun> ReadFilm(const std::string& link, const TVelKartaSettingsValues& settings,
                               std::map<std::string, std::string> pages = SitePages()) {
  // A fresh state for each read, so no movie list or last page carries over from an earlier read.
  auto run = std::make_unique<TRun>();
  run->State.SiteBaseUrl = kSite;
  run->State.Settings = settings;
  run->Host.Pages = std::move(pages);
  // The answer is what the tests check against an empty film page: false only when the film page
  // is empty.
  run->Answer = ScraperGetMovieInfo(run->State, run->Host, link);
  return run;
}

std::string Footer(const std::string& link) {
  // Opens with two line breaks; the tests expect it only after a description that has text of the
  // page's own.
  return W("\r\n\r\nИнформация взята с <a href=\""_w) + link + "\">Vel-Karta</a>";
}

using F = TRecordingHost;

// The calls of a read: the downloads, the values before the description that no setting changes, and the rest.
std::vector<std::string> Calls(std::vector<std::string> downloads, const std::vector<std::string>& pageValues,
                               const std::vector<std::string>& rest) {
  // Downloads come first because the expected sequences have every page fetched before any field
  // value is sent.
  downloads.insert(downloads.end(), pageValues.begin(), pageValues.end());
  downloads.insert(downloads.end(), rest.begin(), rest.end());
  return downloads;
}

// Sent in this order whatever the settings. From the page: "02. 08. 1986 г." becomes "02.08.1986",
// the genres are lower-cased, "124 мин." becomes "124" and " и другие" is dropped from the
// director.
const std::vector<std::string> kAnimationPageValues = {
    F::Field(0, "Небесный замок"_w, ""),
    F::Field(1, "Tenkuu no Shiro Laputa; Castle in the Sky", "; "),
    F::Field(9, "02.08.1986", ""),
    F::Field(12, "Япония"_w, ""),
    F::Field(7, "Хаяо Миядзаки"_w, ", "),
    F::Field(3, "приключения, фэнтези"_w, ", "),
    F::Field(4, "124", ""),
};

// The premiere 23.09.1994 is the release page's "1994.09.23" turned round, not the film page's
// 1995.
const std::vector<std::string> kCinemaPageValues = {
    F::Field(0, "Побег из Шоушенка"_w, ""),
    F::Field(1, "The Shawshank Redemption; Rita Hayworth and Shawshank", "; "),
    F::Field(9, "23.09.1994", ""),
    F::Field(12, "США"_w, ""),
    F::Field(7, "Фрэнк Дарабонт"_w, ", "),
    F::Field(3, "драма"_w, ", "),
    F::Field(4, "142", ""),
};

// ---- Golden sequences -----------------------------------------------------------------------------------

TEST(ScraperFilmTest, AnimationPageWithEverythingOffSendsThePageValuesAndTheRoundedRating) {
  const auto run = ReadFilm(kAnimationLink, PlainSettings());
  // With everything off, field 8 is sent empty with its ", " separator because the animation page
  // has no cast, and field 5 gets 7.5 rounded to "8".
  EXPECT_TRUE(run->Answer);
  const std::vector<std::string> expected = Calls(
      {
          F::Download(kAnimationLink, "Загрузка информации о фильме..."_w),
      },
      kAnimationPageValues,
      {
          F::Field(20, W("Мальчик Пазу встречает девочку.\r\nОни ищут замок."_w) + Footer(kAnimationLink), ""),
          F::Field(8, "", ", "),
          F::Field(2, "1986", ""),
          F::Field(5, "8", ""),
      });
  EXPECT_EQ(run->Host.Calls, expected);
  // LastPage holds the film page exactly as downloaded, and no movie list entry is made outside a
  // search.
  EXPECT_EQ(run->State.LastPage, AnimationPage());
  EXPECT_EQ(run->State.MovieList.Count(), 0);
}

TEST(ScraperFilmTest, AnimationPageWithEveryAdditionFetchesTheSecondaryPagesAndBuildsTheDescription) {
  // The secondary pages are fetched in a fixed order: company, review, connections. The screenplay
  // goes to field 14 and the original author to field 19, with 19 sent first.
  const auto run = ReadFilm(kAnimationLink, RichSettings());
  EXPECT_TRUE(run->Answer);
  const std::string description =
      W("Мальчик Пазу встречает девочку.\r\nОни ищут замок."_w) +
      W("\r\n\r\n<b>Тип:</b> полнометражный фильм (1 эп.), 124 мин."_w) +
      W("\r\n\r\n<b>Оценка Vel-Karta:</b> 7.5 из 10 (1234) чел."_w) +
      W("\r\n<b>Справка:</b>\r\nПервый фильм студии.\r\nСнят в 1986 году."_w) +
      W("\r\n<b>Рецензия:</b>\r\nСильный фильм.\r\nСмотреть всем."_w) +
      W("\r\n\r\n<b>Эта серия состоит из:</b>\r\n"_w) +
      W("<a href=\"http://vel-karta.test/animation/animation.php?id=101\">Небесный замок</a> (1986). Анимация.\r\n"_w) +
      W("<a href=\"http://vel-karta.test/cinema/cinema.php?id=7\">Замок: <i>кино</i></a> (2003). Кино.\r\n"_w) +
      W("\r\n\r\n<b>Эпизоды:</b>\r\n1.Начало\r\n2.Погоня\r\n<b>Спэшлы:</b>\r\nSP1.Бонус"_w) +
      W("\r\n\r\n<b>Выпущено студией:</b>Студия Гибли"_w) + Footer(kAnimationLink);
  const std::vector<std::string> expected = Calls(
      {
          F::Download(kAnimationLink, "Загрузка информации о фильме..."_w),
          F::Download(kSite + "company.php?id=77"),
          F::Download(kSite + "animation/animation_review.php?id=101"),
          F::Download(kSite + "animation/animation_connection.php?id=101"),
      },
      kAnimationPageValues,
      {
          F::Field(20, description, ""),
          F::Field(8, "", ", "),
          F::Field(2, "1986", ""),
          F::Field(19, "Хаяо Миядзаки"_w, ""),
          F::Field(14, "Исао Такахата"_w, ", "),
      });
  EXPECT_EQ(run->Host.Calls, expected);
}

TEST(ScraperFilmTest, CinemaPageWithEverythingOffReadsTheReleaseAndCastPages) {
  // With every setting off, the release and full-cast pages are still fetched; only the cast
  // download has a status text.
  const auto run = ReadFilm(kCinemaLink, PlainSettings());
  EXPECT_TRUE(run->Answer);
  const std::vector<std::string> expected = Calls(
      {
          F::Download(kCinemaLink, "Загрузка информации о фильме..."_w),
          F::Download(kSite + "cinema/cinema_release.php?id=205"),
          F::Download(kSite + "cinema/cinema_full_cast.php?id=905", "Получаем список актёров..."_w),
      },
      kCinemaPageValues,
      {
          F::Field(20, W("Банкир попадает в тюрьму."_w) + Footer(kCinemaLink), ""),
          F::Field(8, "Тим Роббинс, Морган Фриман"_w, ", "),
          F::Field(2, "1994", ""),
          F::Field(5, "6", ""),
      });
  EXPECT_EQ(run->Host.Calls, expected);
}

TEST(ScraperFilmTest, CinemaPageWithEveryAdditionSendsTheOptionalValuesWhereTheSettingsSay) {
  // Field 19 is sent empty because the cinema page gives no original author, and the studio comes
  // from the release page.
  const auto run = ReadFilm(kCinemaLink, RichSettings());
  EXPECT_TRUE(run->Answer);
  const std::string description =
      W("Банкир попадает в тюрьму."_w) + W("\r\n\r\n<b>Тип:</b> художественный фильм, 142 мин."_w) +
      W("\r\n\r\n<b>Оценка Vel-Karta:</b> 6.5 из 10 (321) чел."_w) + W("\r\n<b>Справка:</b>\r\nСнят по повести."_w) +
      W("\r\n\r\n<b>Эта серия состоит из:</b>\r\n"_w) +
      W("<a href=\"http://vel-karta.test/cinema/cinema.php?id=206\">Побег 2</a> (2005). Кино.\r\n"_w) +
      W("\r\n\r\n<b>Эпизоды:</b>\r\nЧасть 1\r\nЧасть 2"_w) +
      W("\r\n\r\n<b>Выпущено студией:</b>Castle Rock Entertainment"_w) + Footer(kCinemaLink);
  const std::vector<std::string> expected = Calls(
      {
          F::Download(kCinemaLink, "Загрузка информации о фильме..."_w),
          F::Download(kSite + "cinema/cinema_release.php?id=205"),
          F::Download(kSite + "cinema/cinema_full_cast.php?id=905", "Получаем список актёров..."_w),
          F::Download(kSite + "cinema/cinema_connection.php?id=205"),
      },
      kCinemaPageValues,
      {
          F::Field(20, description, ""),
          F::Field(8, "Тим Роббинс, Морган Фриман"_w, ", "),
          F::Field(2, "1994", ""),
          F::Field(19, "", ""),
          F::Field(14, "Стивен Кинг, Фрэнк Дарабонт"_w, ", "),
      });
  EXPECT_EQ(run->Host.Calls, expected);
}

// ---- Single behaviours ----------------------------------------------------------------------------------

TEST(ScraperFilmTest, AnEmptyFilmPageAnswersFalseAndSendsNothing) {
  // The host has no page for id 999, so the film page is empty, and the read stops after its one
  // download.
  const auto run = ReadFilm(kSite + "animation/animation.php?id=999", RichSettings());
  EXPECT_FALSE(run->Answer);
  EXPECT_EQ(run->Host.Calls, std::vector<std::string>{F::Download(kSite + "animation/animation.php?id=999",
                                                                        "Загрузка информации о фильме..."_w)});
}

// The cast is expected even though the link lies under serial/, and the only page naming the
// actors is the one under cinema/.
TEST(ScraperFilmTest, ALinkOfAnUnknownSectionIsReadAsACinemaPage) {
  auto pages = SitePages();
  const std::string link = kSite + "serial/serial.php?id=205";
  pages[link] = CinemaPage();
  const auto run = ReadFilm(link, PlainSettings(), pages);
  EXPECT_EQ(run->Host.FieldValue(0), W("Побег из Шоушенка"_w));
  EXPECT_EQ(run->Host.FieldValue(8), W("Тим Роббинс, Морган Фриман"_w));
}

TEST(ScraperFilmTest, TheViewingOrderOfThePageIsTextOrNumberedLinks) {
  TVelKartaSettingsValues settings;
  settings.IsGetViewOrder = true;
  const std::string block = W("\r\n\r\n<b>Эта серия состоит из:</b>\r\n"_w);
  // The text form keeps all three series entries, the news item included, each with its year when
  // it has one.
  const auto asText = ReadFilm(kAnimationLink, settings);
  EXPECT_NE(asText->Host.FieldValue(20)->find(block + W("Небесный замок (1986)\r\nЗамок 2 (1990)\r\nНовость"_w) +
                                              Footer(kAnimationLink)),
            std::string::npos);

  // The link form numbers the entries "#1", "#2" and leaves out the news entry.
  settings.IsViewOrderAsLinks = true;
  const auto asLinks = ReadFilm(kAnimationLink, settings);
  EXPECT_NE(asLinks->Host.FieldValue(20)->find(
                block +
                W("#1 <a href = \"http://vel-karta.test/animation/animation.php?id=101\">Небесный замок</a> (1986)\r\n"
                  "#2 <a href = \"http://vel-karta.test/animation/animation.php?id=102\">Замок 2</a> (1990)\r\n"_w) +
                Footer(kAnimationLink)),
            std::string::npos);
}

TEST(ScraperFilmTest, SaveToValuesOfEightAndAboveSendTheOptionalValuesNowhere) {
  TVelKartaSettingsValues settings;
  // 8 is past the user-field range; the loop below checks the rating's field 5 and the user fields
  // 14 to 19.
  settings.RateSaveTo = settings.TypeSaveTo = settings.StudioSaveTo = settings.ScenarioSaveTo =
      settings.OrigAuthorSaveTo = 8;
  for (const std::string& link : {kAnimationLink, kCinemaLink}) {
    const auto run = ReadFilm(link, settings);
    for (int id : {5, 14, 15, 16, 17, 18, 19}) EXPECT_FALSE(run->Host.FieldValue(id)) << link << " " << id;
    const std::string description = *run->Host.FieldValue(20);
    for (std::string_view label : {"<b>Тип:</b>"_w, "<b>Оценка Vel-Karta:</b>"_w, "<b>Автор оригинала:</b>"_w,
                                   "<b>Автор сценария:</b>"_w, "<b>Выпущено студией:</b>"_w})
      EXPECT_EQ(description.find(label), std::string::npos) << link;
  }
  // The rating into a user field keeps the site's own text.
  settings.RateSaveTo = 4;
  // RateSaveTo 4 maps to field 16, and there the rating keeps "7.5" unrounded.
  EXPECT_EQ(ReadFilm(kAnimationLink, settings)->Host.FieldValue(16), "7.5");
}

TEST(ScraperFilmTest, TheTypeGoesIntoTheDescriptionEvenWhenThePageHasNone) {
  auto pages = SitePages();
  // Renaming the label hides the type line, so the type is empty in the description and field 4,
  // taken from that line, is not sent.
  pages[kCinemaLink] = ReplaceAll(CinemaPage(), "<b>Тип</b>"_w, "<b>Вид</b>"_w);
  TVelKartaSettingsValues settings;
  settings.TypeSaveTo = 1;
  const auto run = ReadFilm(kCinemaLink, settings, pages);
  EXPECT_EQ(run->Host.FieldValue(20),
            W("Банкир попадает в тюрьму.\r\n\r\n<b>Тип:</b> "_w) + Footer(kCinemaLink));
  EXPECT_FALSE(run->Host.FieldValue(4));
}

// The credit line goes under a text of the page's own; a page that gives none sends an empty description,
// which leaves the record's own description as it is.
TEST(ScraperFilmTest, TheCreditLineFollowsOnlyADescriptionOfThePagesOwn) {
  const std::string animationSummary =
      W("<p>Краткое содержание: Мальчик <b>Пазу</b> встречает девочку.<br>Они ищут замок.</p>"_w);
  const std::string cinemaSummary = W(
      "<p>Краткое содержание: Копирование запрещено, подробнее о перепечатке текстов<br>Банкир попадает в тюрьму.</p>"_w);
  // Checked first so that a change to the page text cannot turn the replacements below into no-ops
  // that pass for other reasons.
  ASSERT_NE(AnimationPage().find(animationSummary), std::string::npos);
  ASSERT_NE(CinemaPage().find(cinemaSummary), std::string::npos);
  TVelKartaSettingsValues typed, hinted, everything = RichSettings();
  typed.TypeSaveTo = 1;
  hinted.IsGetHint = true;
  struct TCase {
    std::string Name;
    std::string Link;
    std::string Page;
    TVelKartaSettingsValues Settings;
    std::string Description;  // without the credit line; empty: none is sent either
  };
  // A summary of only blanks and tags counts as none. Without a summary, an addition still makes a
  // description, and that description gets the credit line.
  const TCase cases[] = {
      {"animation with a summary", kAnimationLink, AnimationPage(), PlainSettings(),
       W("Мальчик Пазу встречает девочку.\r\nОни ищут замок."_w)},
      {"cinema with a summary", kCinemaLink, CinemaPage(), PlainSettings(), W("Банкир попадает в тюрьму."_w)},
      {"animation without a summary", kAnimationLink, ReplaceAll(AnimationPage(), animationSummary, ""),
       PlainSettings(), ""},
      {"cinema without a summary", kCinemaLink, ReplaceAll(CinemaPage(), cinemaSummary, ""), PlainSettings(), ""},
      {"a summary of blanks and breaks", kAnimationLink,
       ReplaceAll(AnimationPage(), animationSummary, "<p>Краткое содержание: <br> <b> </b><br></p>"_w),
       PlainSettings(), ""},
      {"no summary, the type", kCinemaLink, ReplaceAll(CinemaPage(), cinemaSummary, ""), typed,
       W("\r\n\r\n<b>Тип:</b> художественный фильм"_w)},
      {"no summary, the page's note", kCinemaLink, ReplaceAll(CinemaPage(), cinemaSummary, ""), hinted,
       W("\r\n<b>Справка:</b>\r\nСнят по повести."_w)},
      {"no summary, every addition", kAnimationLink, ReplaceAll(AnimationPage(), animationSummary, ""), everything,
       W("\r\n\r\n<b>Тип:</b> полнометражный фильм (1 эп.), 124 мин."_w)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto pages = SitePages();
    pages[c.Link] = c.Page;
    const auto run = ReadFilm(c.Link, c.Settings, pages);
    EXPECT_TRUE(run->Answer);
    const std::optional<std::string> sent = run->Host.FieldValue(20);
    ASSERT_TRUE(sent.has_value()) << "the description is sent, empty or not";
    if (c.Description.empty()) {
      EXPECT_EQ(*sent, "");
    } else {
      // rfind at position 0 is a starts-with test; the cases give only the start of a longer
      // description.
      EXPECT_EQ(sent->rfind(c.Description, 0), 0u) << *sent;
      EXPECT_TRUE(sent->ends_with(Footer(c.Link))) << *sent;
    }
    // Whether the description is empty or not, the title in field 0 is still sent.
    EXPECT_EQ(run->Host.FieldValue(0).value_or("").empty(), false) << "the other values are sent as before";
  }
}

TEST(ScraperFilmTest, ARedirectedSearchReportsTheFilmAsTheOneHitAndKeepsIt) {
  for (const bool accepted : {true, false}) {
    TScraperState state;
    state.SiteBaseUrl = kSite;
    state.CurrentLink = kCinemaLink;
    TRecordingHost host;
    host.Pages = SitePages();
    host.AcceptResult = accepted;
    // ParseFilmPage is called directly with true, so CurrentLink is set by hand and no download of
    // the film page happens.
    EXPECT_EQ(ParseFilmPage(state, host, CinemaPage(), true), accepted);
    // The tail has five calls on acceptance (AddSearchResult and the four search values) and one
    // on refusal.
    std::vector<std::string> tail(host.Calls.end() - (accepted ? 5 : 1), host.Calls.end());
    std::vector<std::string> expected = {"AddSearchResult"};
    if (accepted)
      expected.insert(expected.end(), {W("SetSearchResult 0 Побег из Шоушенка"_w),
                                       "SetSearchResult 1 The Shawshank Redemption; Rita Hayworth and Shawshank",
                                       "SetSearchResult 2 1994", "SetSearchResult 3 " + kCinemaLink});
    EXPECT_EQ(tail, expected);
    // A redirected search sends no field values, whether or not the hit is accepted.
    EXPECT_FALSE(host.FieldValue(0));
    // The film joins the movie list once, with kind "cinema", whether or not the host accepts it.
    ASSERT_EQ(state.MovieList.Count(), 1);
    EXPECT_EQ(state.MovieList.FindByLink(kCinemaLink)->Kind, "cinema");
  }
}

// The last entry of a list that lacks its closing marker (a name without a link, a table the page cut
// short) ends the list there: the entries before it are kept and the read returns.
TEST(ScraperFilmTest, AListWhoseLastEntryLacksItsClosingMarkerEndsThere) {
  auto pages = SitePages();
  // The last writer and the last actor have no link, so only the entries before them are expected.
  pages[kSite + "cinema/cinema_full_cast.php?id=905"] = W(
      R"(<b>Сценарий/идея для фильма:</b><table><tr><td><a href=p1>Стивен Кинг</a></td></tr><tr><td>Фрэнк Дарабонт</td></tr></table>
Роли исполняли:<table><tr><td><a href=a1>Тим Роббинс</a></td></tr><tr><td>Массовка</td></tr></table>)"_w);
  // The second connection entry breaks off before its closing tags and year.
  pages[kSite + "animation/animation_connection.php?id=101"] = W(
      R"(<h3>Все произведения по теме</h3><table><tr><td><a href='../animation/animation.php?id=101'>Небесный замок</a> 1986</td></tr>
<tr><td><a href='../animation/animation.php?id=102'>Замок 2 Реклама на сайте)"_w);
  // The inner replace cuts the specials table off after "SP1." without closing it; the outer one
  // gives the news link an unclosed quote.
  pages[kAnimationLink] = ReplaceAll(
      ReplaceAll(AnimationPage(), "<tr><td>SP1.</td><td>Бонус<br>Bonus</td></tr>\n</table><br><br>"_w, "<tr><td>SP1."),
      "<a href = \"../news.php?id=5\">"_w, "<a href = \"animation.php?id=103 ");

  const auto cinema = ReadFilm(kCinemaLink, RichSettings(), pages);
  EXPECT_EQ(cinema->Host.FieldValue(14), W("Стивен Кинг"_w));
  EXPECT_EQ(cinema->Host.FieldValue(8), W("Тим Роббинс"_w));

  const auto animation = ReadFilm(kAnimationLink, RichSettings(), pages);
  const std::string description = *animation->Host.FieldValue(20);
  // Only the first connection entry and the numbered episodes survive, and the studio and credit
  // line still follow.
  EXPECT_NE(description.find(
                W("<b>Эта серия состоит из:</b>\r\n<a href=\"http://vel-karta.test/animation/animation.php?id=101\">"
                  "Небесный замок</a> (1986). Анимация.\r\n\r\n\r\n<b>Эпизоды:</b>\r\n1.Начало\r\n2.Погоня"_w) +
                W("\r\n\r\n<b>Выпущено студией:</b>Студия Гибли"_w) + Footer(kAnimationLink)),
            std::string::npos);

  TVelKartaSettingsValues links;
  links.IsGetViewOrder = links.IsViewOrderAsLinks = true;
  // The link form stops after "Замок 2", whose link is whole; the entry with the broken quote is
  // not listed.
  const auto linked = ReadFilm(kAnimationLink, links, pages);
  EXPECT_NE(linked->Host.FieldValue(20)->find(W("Замок 2</a> (1990)\r\n\r\n\r\nИнформация взята с"_w)),
            std::string::npos);
}

// A release date is three dotted parts written year first; any other shape is no date, and the year then
// comes from the premiere table of the film page.
TEST(ScraperFilmTest, ReleaseDatesOfAnyOtherShapeLeaveThePremiereEmpty) {
  struct TCase {
    std::string Date;
    std::optional<std::string> Premiere;
    std::string Year;
  };
  // Parts are trimmed but not padded (" 2001.1.5 " gives "5.1.2001"), and an empty middle part
  // still counts ("1994..23" gives "23..1994"). Two or four parts, or an empty date, give no
  // premiere and the year 1995.
  const TCase cases[] = {
      {"1994.09.23", "23.09.1994", "1994"}, {" 2001.1.5 ", "5.1.2001", "2001"}, {"1994.09", std::nullopt, "1995"},
      {"1994", std::nullopt, "1995"},       {"", std::nullopt, "1995"},         {"1994.09.23.7", std::nullopt, "1995"},
      {"...", std::nullopt, "1995"},        {"1994..23", "23..1994", "1994"},
  };
  for (const TCase& c : cases) {
    auto pages = SitePages();
    pages[kSite + "cinema/cinema_release.php?id=205"] = ReleasePage(c.Date);
    const auto run = ReadFilm(kCinemaLink, PlainSettings(), pages);
    EXPECT_TRUE(run->Answer) << c.Date;
    EXPECT_EQ(run->Host.FieldValue(9), c.Premiere) << c.Date;
    EXPECT_EQ(run->Host.FieldValue(2).value_or(""), c.Year) << c.Date;
  }
}

TEST(ScraperFilmTest, RoundRatingRoundsHalvesToEvenAndAnswersEmptyForNoNumber) {
  // Halves go to even (7.5 to 8, 6.5 to 6). A comma counts as the decimal point, an exponent is
  // read, and -0.4 gives "0". Trailing text, nan, inf, overflow and empty input give "".
  const std::pair<std::string, std::string> cases[] = {
      {"7.5", "8"}, {"6.5", "6"}, {"7,5", "8"}, {" 9.49 ", "9"}, {"8", "8"},  {"-0.4", "0"}, {"1e3", "1000"}, {"", ""},
      {"  ", ""},   {"abc", ""},  {"7.5x", ""}, {"nan", ""},     {"inf", ""}, {"1e999", ""}, {"7..5", ""},    {".", ""},
  };
  for (const auto& [text, rounded] : cases) EXPECT_EQ(RoundRating(text), rounded) << text;

  // A page whose rating is no number sends an empty rating and every other value.
  auto pages = SitePages();
  // "нет" in place of 7.5 makes the rating no number; the field is still sent, empty.
  pages[kAnimationLink] = ReplaceAll(AnimationPage(), "7.5 из"_w, "нет из"_w);
  const auto run = ReadFilm(kAnimationLink, PlainSettings(), pages);
  EXPECT_TRUE(run->Answer);
  EXPECT_EQ(run->Host.FieldValue(5), "");
  EXPECT_EQ(run->Host.FieldValue(2), "1986");
}

TEST(ScraperFilmTest, SaveToFieldIdNamesTheUserFieldsForTwoToSeven) {
  // 2 to 7 name fields 14 to 19 (12 more than the value); 0, 1, negatives and 8 upward name none.
  const std::pair<int, std::optional<std::uint8_t>> cases[] = {
      {-1, std::nullopt}, {0, std::nullopt},  {1, std::nullopt}, {2, 14}, {5, 17}, {7, 19},
      {8, std::nullopt},  {255, std::nullopt}};
  for (const auto& [saveTo, id] : cases) EXPECT_EQ(SaveToFieldId(saveTo), id) << saveTo;
}

TEST(ScraperFilmTest, PageAddressPartsOfAFilmLink) {
  EXPECT_EQ(FilmKindOfLink(kAnimationLink), "animation");
  EXPECT_EQ(FilmKindOfLink(kCinemaLink), "cinema");
  // The kind is the name before ".php" even without a directory; a link with no page gives "" for
  // both kind and id.
  EXPECT_EQ(FilmKindOfLink("cinema.php?id=1"), "cinema");
  EXPECT_EQ(FilmKindOfLink(kSite), "");
  EXPECT_EQ(FilmIdOfLink(kCinemaLink), "205");
  EXPECT_EQ(FilmIdOfLink(kSite), "");
}

// Every page of both films cut at every 64 bytes, and upper-cased: each read ends within a second, and
// answers True exactly when the film page itself is not empty.
TEST(ScraperFilmTest, PagesCutAnywhereOrUpperCasedEndTheReadPromptly) {
  // Unlike SweepPages, each read runs on the test's own thread and is timed after it returns;
  // every page is tried for both settings and both films.
  const auto full = SitePages();
  for (const auto& settings : {PlainSettings(), RichSettings()})
    for (const std::string& link : {kAnimationLink, kCinemaLink})
      for (const auto& [url, page] : full)
        for (const bool upper : {false, true})
          for (std::size_t cut = 0; cut <= page.size() + 63; cut += 64) {
            auto pages = full;
            std::string damaged = page.substr(0, std::min(cut, page.size()));
            // The cut comes before the upper-casing, so an empty cut stays empty.
            if (upper) damaged = codepage::UpperCase(damaged);
            pages[url] = damaged;
            const auto start = std::chrono::steady_clock::now();
            const auto run = ReadFilm(link, settings, pages);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            ASSERT_LT(elapsed, std::chrono::seconds(1)) << url << " cut at " << cut << (upper ? " upper" : "");
            // Only the film's own page cut at zero empties it; an empty secondary page must still
            // give a true answer and a description.
            const bool filmPageEmpty = url == link && damaged.empty();
            EXPECT_EQ(run->Answer, !filmPageEmpty) << url << " cut at " << cut;
            // The description is sent, even if empty, exactly when the read answers true.
            EXPECT_EQ(run->Host.FieldValue(20).has_value(), !filmPageEmpty) << url << " cut at " << cut;
          }
}

}  // namespace

// The film pages of the site: the page in its two layouts (animation and cinema), the secondary pages it
// may fetch (company, full cast, release dates, review, thematic connections), the description text, and
// the values sent to the host. A missing marker gives an empty value; a page cut anywhere ends the loops.

#include "CodePageU.h"
#include "ScraperFilmTextU.h"
#include "TextU.h"

namespace {

// The next piece of a walk over a shrinking text: false at the end, when the piece is empty, or when the
// rest did not get shorter (so that no page can keep a loop turning).
bool NextPiece(std::string& text, std::string_view startMarker, std::string_view endMarker, std::string& piece) {
  std::string rest;
  if (!SplitAtMarkers(text, startMarker, endMarker, piece, rest) || piece.empty() || rest.size() >= text.size())
    return false;
  // On false, text is left as it was.
  text = std::move(rest);
  return true;
}

// text cut before the first occurrence of marker, when it holds one.
std::string CutBefore(std::string text, std::string_view marker) {
  // E.g. "Name (2005)" with "(" gives "Name "; callers trim where needed.
  const std::size_t hit = text.find(marker);
  if (hit != std::string::npos) text.erase(hit);
  return text;
}

// The last dotted part of a date ("12.03.2005" gives "2005").
std::string LastDottedPart(const std::string& text) {
  const std::size_t dot = text.rfind('.');
  // A text without a dot comes back whole.
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

std::string WithoutBlanks(std::string text) {
  // Only the ASCII space goes; tabs and other blanks stay.
  std::erase(text, ' ');
  return text;
}

// Reads one film page for one call. Built by ParseFilmPage below, it keeps references to the
// caller's state and host, which must outlive it, and gathers every value into a TMovieData before
// sending it.
class TFilmReader {
 public:
  TFilmReader(TScraperState& state, IScraperHost& host) : state_(state), host_(host) {}

  bool ParseFilmPage(const std::string& page, bool fromSearch);

 private:
  TScraperState& state_;
  IScraperHost& host_;
  const TVelKartaSettingsValues& settings() const { return state_.Settings; }

  // The secondary pages without a status text of their own go with an empty one.
  std::string Download(const std::string& url, std::string_view caption = {}) {
    return host_.DownloadPage(url, std::string(caption));
  }
  void Log(std::string_view text) { host_.Log(std::string(text)); }
  // Label and value are joined with nothing between them, so each label carries its own ": ".
  void Log(std::string_view label, std::string_view value) { host_.Log(std::string(label) + std::string(value)); }

  void ParseAnimationPage(const std::string& page, TMovieData& m);
  void ParseCinemaPage(const std::string& page, TMovieData& m);
  void ReadCommonValues(const std::string& block, TMovieData& m, bool logTypeAndTime);
  std::string ReadDirector(const std::string& block);
  void ReadRating(const std::string& block, TMovieData& m, std::string_view ratingLabel, std::string_view votesLabel);
  std::string GetCompanyName(const std::string& companyId);
  void ReadCinemaCast(const std::string& castId, TMovieData& m);
  void ReadCinemaRelease(TMovieData& m);
  std::string ReadReview(const TMovieData& m);
  std::string ReadConnections(const std::string& kind, const std::string& link);
  std::string ViewOrderAsLinks(std::string section, const std::string& kind);
  std::string EpisodesText(std::string section);
  std::string Description(const std::string& page, TMovieData& m);
  bool ReportSearchHit(TMovieData m);
  void SendValues(const TMovieData& m);
};

// ---- Values both layouts cut the same way --------------------------------------------------------------

void TFilmReader::ReadCommonValues(const std::string& block, TMovieData& m, bool logTypeAndTime) {
  // Each value is the text from its label to the next "<br>", tags stripped.
  m.ProducedBy = StripTags(TextBetween(block, "Производство</b>:"_w, "<br>"));
  Log("Производство: "_w, m.ProducedBy);
  m.Genre = codepage::LowerCase(StripTags(TextBetween(block, "<b>Жанр</b>:"_w, "<br>")));
  Log("Жанр: "_w, m.Genre);
  // The full type keeps the whole line; the short one stops at the first comma and drops a
  // parenthesis, so the example below gives "ТВ".
  if (settings().IsGetFullType)
    m.VideoType = StripTags(TextBetween(block, "<b>Тип</b>:"_w, "<br>"));
  else
    m.VideoType = Trim(CutBefore(StripTags(TextBetween(block, "<b>Тип</b>:"_w, ",")), "("));
  // The type line carries the running time: "ТВ (26 эп.), 25 мин."
  m.Time = WithoutBlanks(TextBetween(StripTags(TextBetween(block, "<b>Тип</b>"_w, "<br>")), ",", "мин"_w));
  // The cinema layout passes false and leaves these out of the log.
  if (logTypeAndTime) {
    Log("Тип: "_w, m.VideoType);
    Log("Длительность: "_w, m.Time);
  }
}

std::string TFilmReader::ReadDirector(const std::string& block) {
  // The singular label is tried first and the plural one when it finds nothing; " и другие" and
  // everything after it are cut.
  std::string director = StripTags(TextBetween(block, "<b>Режиссёр</b>:"_w, "<br>"));
  if (director.empty()) director = StripTags(TextBetween(block, "<b>Режиссёры</b>:"_w, "<br>"));
  return CutBefore(director, " и другие"_w);
}

void TFilmReader::ReadRating(const std::string& block, TMovieData& m, std::string_view ratingLabel,
                             std::string_view votesLabel) {
  m.Rating = StripTags(TextBetween(block, "<b>Средний балл</b>:"_w, "из"_w));
  // Rounded only when RateSaveTo is 0, the case in which SendValues puts it into field 5; every
  // other choice keeps the site's text.
  if (settings().RateSaveTo == 0) m.Rating = RoundRating(m.Rating);
  Log(ratingLabel, m.Rating);
  m.Votes = StripTags(TextBetween(block, "<b>Проголосовало</b>:"_w, "чел"_w));
  Log(votesLabel, m.Votes);
}

// ---- The two layouts -----------------------------------------------------------------------------------

void TFilmReader::ParseAnimationPage(const std::string& page, TMovieData& m) {
  // The film's block runs from the title font to the database-selection footer, and the values
  // below are searched in it.
  std::string block = TextBetween(page, "<font size=3>", "Выборка фильмов из базы данных"_w);
  std::string piece;
  // block is both source and rest here, hence the copy; the first line up to "<br>" is the title.
  SplitAtMarkers(std::string(block), "", "<br>", piece, block);
  // "Name (TV) [x]" gives "Name": cut at "(", then at "[", then trimmed.
  m.Title = Trim(CutBefore(CutBefore(StripTags(piece), "("), "["));
  Log("Название: "_w, m.Title);
  SplitAtMarkers(std::string(block), "", "<br><br>", piece, block);
  // Original titles run to the blank line; their line breaks become "; ", the separator SendValues
  // gives with field 1.
  m.OrigTitle = StripTags(ReplaceAll(piece, "<br>", "; "));
  Log("Оригинальное название: "_w, m.OrigTitle);

  // The studio costs a download, so it is read only when some SaveTo uses it; its id is the name
  // of the company's logo image.
  if (settings().StudioSaveTo > 0) {
    m.Studio = GetCompanyName(TextBetween(page, "<img src=../img/company/", ".jpg"));
    Log("Студия: "_w, m.Studio);
  }
  ReadCommonValues(block, m, true);

  // "<b>Выпуск</b>: c" ends in the Latin letter c, as the site writes it.
  std::string premiere = StripTags(TextBetween(block, "<b>Премьера</b>:"_w, "<br>"));
  // With no premiere label, the release period is used, cut before its end date.
  if (premiere.empty()) premiere = CutBefore(StripTags(TextBetween(block, "<b>Выпуск</b>: c"_w, "<br>")), "по"_w);
  // "12.03.2005 г." loses its blanks and is cut at the year mark, giving "12.03.2005" and then the
  // year "2005".
  m.Premiere = CutBefore(WithoutBlanks(premiere), "г"_w);
  Log("Дата премьеры: "_w, m.Premiere);
  m.Year = LastDottedPart(m.Premiere);
  Log("Год выпуска: "_w, m.Year);

  m.Producer = ReadDirector(block);
  m.OrigAuthor = StripTags(TextBetween(block, "<b>Автор оригинала</b>:"_w, "<br>"));
  Log("Автор оригинала: "_w, m.OrigAuthor);
  m.Scenario = StripTags(TextBetween(block, "<b>Сценарий</b>:"_w, "<br>"));
  Log("Автор сценария: "_w, m.Scenario);
  ReadRating(block, m, "Рейтинг Vel-Karta: "_w, "Голосов: "_w);

  // The review page is fetched only when asked for; the next line runs either way and leaves an
  // empty review empty.
  if (settings().IsGetReview) m.Review = ReadReview(m);
  m.Review = StripTags(ReplaceAll(TextBetween(m.Review, "<p align=justify class='review'>", ""), "<br><br>", "\r\n"));
}

void TFilmReader::ParseCinemaPage(const std::string& page, TMovieData& m) {
  // The cinema block starts at the page's heading and ends at the same footer.
  std::string block =
      TextBetween(page, "<h1 class='h1' style='margin: 0; padding: 0'>", "Выборка фильмов из базы данных"_w);
  std::string piece;
  SplitAtMarkers(std::string(block), "", "</h1>", piece, block);
  m.Title = StripTags(piece);
  Log("Название: "_w, m.Title);
  SplitAtMarkers(std::string(block), "", "</table>", piece, block);
  m.OrigTitle = StripTags(ReplaceAll(piece, "<tr>", "; "));
  // A first row with no text leaves a leading ";": "; A; B" becomes "A; B", and ";A" becomes "A".
  if (m.OrigTitle.size() > 1 && m.OrigTitle.front() == ';') {
    const std::size_t separator = m.OrigTitle.find("; ");
    m.OrigTitle.erase(0, separator == std::string::npos ? 1 : separator + 2);
  }
  Log("Оригинальное название: "_w, m.OrigTitle);

  ReadCommonValues(block, m, false);
  // The release page fills Studio and Premiere, so every cinema page costs one more download.
  ReadCinemaRelease(m);
  Log("Дата премьеры: "_w, m.Premiere);
  // Without a release date, the year comes from the page's release-dates section, from the
  // world-premiere label to the end of its row.
  if (!m.Premiere.empty())
    m.Year = LastDottedPart(m.Premiere);
  else
    m.Year = StripTags(TextBetween(TextBetween(block, "Даты премьер и релизов:"_w, ""), "в мире"_w, "</tr>"));
  Log("Год выпуска: "_w, m.Year);

  m.Producer = ReadDirector(block);
  Log("Режиссёр: "_w, m.Producer);
  ReadRating(block, m, "Рейтинг: "_w, "Количество голосов: "_w);

  // The cast id runs to the closing quote of the full-cast link; without one no cast page is
  // fetched and Actors stays empty.
  m.CastId = TextBetween(page, "cinema_full_cast.php?id=", "\"");
  if (!m.CastId.empty()) ReadCinemaCast(m.CastId, m);
  Log("В ролях: "_w, m.Actors);
}

// ---- Secondary pages -----------------------------------------------------------------------------------

std::string TFilmReader::GetCompanyName(const std::string& companyId) {
  Log("Получаем название студии"_w);
  // An empty id is logged but fetches nothing.
  if (companyId.empty()) return "";
  const std::string url = SitePageUrl(state_.SiteBaseUrl, "company.php?id=") + companyId;
  Log("Ссылка для загрузки: "_w, url);
  const std::string page = Download(url);
  Log("Загруженная страница:\r\n"_w, page);
  return StripTags(TextBetween(page, "<font size=3><b>", "</b>"));
}

// The names of a cast table, one a piece, joined by ", ".
static std::string JoinedNames(std::string section, std::string_view startMarker) {
  std::string names, piece;
  // Each name runs from startMarker to "</a>": pieces giving "A" and "B" join to "A, B".
  while (NextPiece(section, startMarker, "</a>", piece)) {
    if (!names.empty()) names += ", ";
    names += StripTags(piece);
  }
  return names;
}

void TFilmReader::ReadCinemaCast(const std::string& castId, TMovieData& m) {
  Log("Получаем список актёров"_w);
  const std::string url = SitePageUrl(state_.SiteBaseUrl, "cinema/cinema_full_cast.php?id=") + castId;
  Log("Ссылка на страницу со списком актёров: "_w, url);
  const std::string page = Download(url, "Получаем список актёров..."_w);
  Log("Загруженная страница: \r\n"_w, page);
  // An empty page leaves Scenario and Actors as they were.
  if (page.empty()) return;
  m.Scenario = JoinedNames(TextBetween(page, "<b>Сценарий/идея для фильма:</b>"_w, "</table>"), "<td>");
  Log("Список сценаристов:"_w, m.Scenario);
  std::string section = TextBetween(page, "Роли исполняли:"_w, "</table>");
  // The second heading is tried when the first finds no table.
  if (section.empty()) section = TextBetween(page, "В ролях:"_w, "</table>");
  m.Actors = JoinedNames(section, "<tr>");
  Log("Список актёров: "_w, m.Actors);
}

void TFilmReader::ReadCinemaRelease(TMovieData& m) {
  const std::string page =
      Download(SitePageUrl(state_.SiteBaseUrl, "cinema/cinema_release.php?id=") + FilmIdOfLink(m.Link));
  std::string studio, rest;
  // rest keeps the page after the production line, where the date is searched.
  SplitAtMarkers(page, "<b>Производство</b>:"_w, "<br>", studio, rest);
  m.Studio = StripTags(studio);
  Log("Студия: "_w, m.Studio);
  // The site writes the date year first; the catalogue wants "dd.mm.yyyy". Any other shape is no date.
  const std::string date = Trim(TextBetween(rest, "#eaeaea> &nbsp;&nbsp;", "</td>"));
  const std::size_t first = date.find('.');
  const std::size_t second = first == std::string::npos ? first : date.find('.', first + 1);
  // Exactly two dots are needed; none, one, or three or more leave Premiere empty.
  if (second == std::string::npos || date.find('.', second + 1) != std::string::npos) {
    m.Premiere.clear();
    return;
  }
  // "2005.03.12": first is 4 and second 7, giving "12" + "." + "03" + "." + "2005" = "12.03.2005".
  m.Premiere = date.substr(second + 1) + "." + date.substr(first + 1, second - first - 1) + "." + date.substr(0, first);
}

std::string TFilmReader::ReadReview(const TMovieData& m) {
  const std::string page =
      Download(SitePageUrl(state_.SiteBaseUrl, "animation/animation_review.php?id=") + FilmIdOfLink(m.Link));
  return TextBetween(page, "Рецензия:"_w, "</p><br><br>");
}

std::string TFilmReader::ReadConnections(const std::string& kind, const std::string& link) {
  Log("Использование тематических связей"_w);
  const std::size_t equals = link.find('=');
  // The id is everything after the first '='; a link without one, or ending in it, gives no order
  // and no download.
  if (equals == std::string::npos || equals + 1 == link.size()) return "";
  const std::string url =
      SitePageUrl(state_.SiteBaseUrl, kind + "/" + kind + "_connection.php?id=") + link.substr(equals + 1);
  Log("Адрес страницы с тематическими связями: "_w, url);
  const std::string page = Download(url);
  Log("Загруженная страница: \r\n"_w, page);
  std::string region = TextBetween(page, "Все произведения по теме</h3>"_w, "Реклама на сайте"_w);
  Log("Сужаем область обработки: \r\n"_w, region);

  std::string answer, item;
  // Each item runs from a relative link to the end of its table row; the link itself ends at the
  // first single quote and is made absolute with SiteBaseUrl.
  while (NextPiece(region, "<a href='../", "</tr>", item)) {
    const std::size_t quote = std::min(item.find('\''), item.size());
    const std::string fullLink = state_.SiteBaseUrl + item.substr(0, quote);
    item.erase(0, quote);
    Log("Найдена ссылка: "_w, fullLink);
    std::string name;
    // The name lies between the first ">" and "</a>"; what follows it, stripped, is taken as the
    // year.
    SplitAtMarkers(std::string(item), ">", "</a>", name, item);
    Log("Название: "_w, name);
    const std::string yearText = StripTags(item);
    Log("Год выпуска: "_w, yearText);
    const bool animation = fullLink.find("animation.php") != std::string::npos;
    // Links to neither kind of film page are skipped after being logged.
    if (!animation && fullLink.find("cinema.php") == std::string::npos) continue;
    const std::string_view kindText = animation ? "Анимация."_w : "Кино."_w;
    Log("Тип видео: "_w, kindText);
    if (settings().IsViewOrderAsLinks) name = "<a href=\"" + fullLink + "\">" + name + "</a>";
    // One line per film: the name, the year in parentheses and a full stop, then the kind.
    answer += name + " (" + yearText + "). " + std::string(kindText) + "\r\n";
  }
  return answer;
}

std::string TFilmReader::ViewOrderAsLinks(std::string section, const std::string& kind) {
  Log("Обработка рекомендуемого порядка просмотра"_w);
  std::string answer, link;
  int n = 0;
  // A link naming neither section is skipped; section has already moved past it, so the next
  // search starts after it.
  while (NextPiece(section, "<a href = \"", "\"", link)) {
    Log("Получена ссылка: "_w, link);
    if (link.find("animation") == std::string::npos && link.find("cinema") == std::string::npos) continue;
    Log("Ссылка указывает на фильм или анимацию."_w);
    // The site's link is relative to the kind's folder.
    link = state_.SiteBaseUrl + kind + "/" + link;
    Log("Полная ссылка: "_w, link);
    std::string name, tail;
    // The name runs to "</a>", and the text after it runs to the end of the cell; both cuts move
    // section on.
    SplitAtMarkers(std::string(section), ">", "</a>", name, section);
    Log("Название: "_w, name);
    SplitAtMarkers(std::string(section), "", "</td>", tail, section);
    Log("Описание"_w, tail);
    // Only kept links are numbered: "#1 <a href = "…">Name</a>tail".
    answer += "#" + std::to_string(++n) + " <a href = \"" + link + "\">" + name + "</a>" + tail + "\r\n";
  }
  return answer;
}

std::string TFilmReader::EpisodesText(std::string section) {
  if (section.empty()) return "";
  // A list without the episode table marker is taken as plain text, with rows and "<br>" becoming
  // line breaks.
  if (section.find(state_.EpisodeTableMarker) == std::string::npos)
    return StripTags(ReplaceAll(ReplaceAll(section, "<tr>", "\r\n"), "<br>", "\r\n"));

  std::string answer, table;
  bool firstTable = true;
  while (NextPiece(section, "<table", "</table><br><br>", table)) {
    // Tables inside the list (pictures, notes) hold no episodes.
    for (std::size_t inner; (inner = table.find("<table")) != std::string::npos;) {
      const std::size_t close = table.find("</table>", inner);
      // 8 is the length of "</table>": a nested table goes with its closing tag, and one left open
      // takes the rest of the table.
      table.erase(inner, close == std::string::npos ? std::string::npos : close + 8 - inner);
    }
    // Every table after the first is a table of specials and gets this heading.
    if (!firstTable) answer += "\r\n<b>Спэшлы:</b>"_w;
    firstTable = false;
    // The first row holds the column heads.
    const std::size_t head = table.find("<tr");
    // pos starts at the end of the head row, so the first episode is the row after it.
    std::size_t pos = head == std::string::npos ? head : table.find("</tr>", head);
    // Each row lies between one "</tr>" and the next; 5 is the length of "</tr>".
    for (std::size_t end; pos != std::string::npos && (end = table.find("</tr>", pos + 5)) != std::string::npos;
         pos = end) {
      const std::string row = table.substr(pos + 5, end - pos - 5);
      const std::size_t cell = std::min(row.find("</td>"), row.size());
      const std::string next = row.substr(std::min(cell + 5, row.size()));
      // The line is the first cell plus the second up to its first "<br>":
      // "<tr><td>1.</td><td>Name<br>note" gives "1.Name".
      const std::string line = StripTags(row.substr(0, cell)) + StripTags(next.substr(0, next.find("<br>")));
      // Lines, the specials heading included, are joined by line breaks.
      if (!answer.empty()) answer += "\r\n";
      answer += line;
    }
  }
  return answer;
}

// ---- The description and the values sent -------------------------------------------------------------

std::string TFilmReader::Description(const std::string& page, TMovieData& m) {
  const TVelKartaSettingsValues& s = settings();
  std::string text, rest;
  // rest keeps the page after the summary; the hint, the series order and the episodes are all
  // searched in it.
  SplitAtMarkers(page, "Краткое содержание:"_w, "</p>", text, rest);
  text = StripTags(ReplaceAll(text, "<br>", "\r\n"));
  const std::string_view reprint = "подробнее о перепечатке текстов"_w;
  // Everything up to and including the reprint notice is removed, together with the blanks after
  // it.
  if (const std::size_t hit = text.find(reprint); hit != std::string::npos)
    text = TrimLeft(std::string_view(text).substr(hit + reprint.size()));

  // A SaveTo of 1 puts the value into the description; 2 to 7 send it to a user field in
  // SendValues.
  if (s.TypeSaveTo == 1) text += "\r\n\r\n" + std::string("<b>Тип:</b> "_w) + m.VideoType;
  if (s.RateSaveTo == 1)
    text += "\r\n\r\n" + std::string("<b>Оценка Vel-Karta:</b> "_w) + m.Rating + std::string(" из 10 ("_w) + m.Votes +
            std::string(") чел."_w);
  if (!m.OrigAuthor.empty() && s.OrigAuthorSaveTo == 1)
    text += "\r\n" + std::string("<b>Автор оригинала:</b> "_w) + m.OrigAuthor;
  if (!m.Scenario.empty() && s.ScenarioSaveTo == 1)
    text += "\r\n" + std::string("<b>Автор сценария:</b> "_w) + m.Scenario;

  // The hint is always read, but it enters the text only with IsGetHint.
  m.Hint = StripTags(ReplaceAll(TextBetween(rest, "Справка:"_w, "</p>"), "<br><br>", "\r\n"));
  if (!m.Hint.empty() && s.IsGetHint) text += "\r\n" + std::string("<b>Справка:</b>"_w) + "\r\n" + m.Hint;
  if (!m.Review.empty() && s.IsGetReview) text += "\r\n" + std::string("<b>Рецензия:</b>"_w) + "\r\n" + m.Review;

  // The connections page gives the order ready made; the page's own list is a table of links.
  if (s.IsGetOrderFromConnections) {
    m.ViewOrder = ReadConnections(m.Kind, m.Link);
  } else {
    m.ViewOrder = TextBetween(rest, "Эта серия состоит из:"_w, "<br><br>");
    if (m.ViewOrder.empty()) m.ViewOrder = TextBetween(rest, "Хронология серии:"_w, "<br><br>");
    m.ViewOrder = s.IsViewOrderAsLinks ? ViewOrderAsLinks(m.ViewOrder, m.Kind)
                                       : StripTags(ReplaceAll(m.ViewOrder, "<tr>", "\r\n"));
  }
  if (!m.ViewOrder.empty() && s.IsGetViewOrder)
    text += "\r\n\r\n" + std::string("<b>Эта серия состоит из:</b>"_w) + "\r\n" + m.ViewOrder;

  std::string episodes;
  // The episodes run from their label to the next "<center>".
  SplitAtMarkers(std::string(rest), "Эпизоды:"_w, "<center>", episodes, rest);
  m.Episodes = EpisodesText(episodes);
  if (!m.Episodes.empty() && s.IsGetEpisodes)
    text += "\r\n\r\n" + std::string("<b>Эпизоды:</b>"_w) + "\r\n" + m.Episodes;

  if (!m.Studio.empty() && s.StudioSaveTo == 1)
    text += "\r\n\r\n" + std::string("<b>Выпущено студией:</b>"_w) + m.Studio;
  // A page with nothing of its own to say sends an empty description, so that the host keeps the one it
  // holds instead of replacing it with the credit line alone.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "";
  // The credit links the page that was read, state_.CurrentLink.
  text += "\r\n\r\n" + std::string("Информация взята с <a href="_w) + "\"" + state_.CurrentLink + "\">Vel-Karta</a>";
  return text;
}

bool TFilmReader::ReportSearchHit(TMovieData m) {
  Log("Производился редирект"_w);
  // Stored in MovieList before the host is asked, so a refused result still stays in the list; hit
  // refers to the stored copy.
  const TMovieData& hit = state_.MovieList.Add(std::move(m));
  Log("Передача данных в программу"_w);
  if (!host_.AddSearchResult()) return false;
  Log("Ok");
  // Search results carry kinds 0 to 3: title, original title, year and link.
  host_.SetSearchResult(0, hit.Title);
  host_.SetSearchResult(1, hit.OrigTitle);
  host_.SetSearchResult(2, hit.Year);
  host_.SetSearchResult(3, hit.Link);
  return true;
}

void TFilmReader::SendValues(const TMovieData& m) {
  const TVelKartaSettingsValues& s = settings();
  // Fixed host field ids; the third argument is the separator of list values, empty for single
  // ones.
  host_.SetFieldValue(0, m.Title, "");
  host_.SetFieldValue(1, m.OrigTitle, "; ");
  // Premiere, Time and Year are sent only when non-empty; the other values go even when empty.
  if (!m.Premiere.empty()) host_.SetFieldValue(9, m.Premiere, "");
  host_.SetFieldValue(12, m.ProducedBy, "");
  host_.SetFieldValue(7, m.Producer, ", ");
  host_.SetFieldValue(3, m.Genre, ", ");
  if (!m.Time.empty()) host_.SetFieldValue(4, m.Time, "");
  host_.SetFieldValue(20, m.Description, "");
  host_.SetFieldValue(8, m.Actors, ", ");
  if (!m.Year.empty()) host_.SetFieldValue(2, m.Year, "");
  // RateSaveTo 0 sends the rounded rating to field 5, 2 to 7 send it to a user field, and 1 puts
  // it only in the description.
  if (const auto id = SaveToFieldId(s.RateSaveTo)) host_.SetFieldValue(*id, m.Rating, "");
  if (s.RateSaveTo == 0) host_.SetFieldValue(5, m.Rating, "");
  if (const auto id = SaveToFieldId(s.StudioSaveTo)) host_.SetFieldValue(*id, m.Studio, ", ");
  if (const auto id = SaveToFieldId(s.OrigAuthorSaveTo)) host_.SetFieldValue(*id, m.OrigAuthor, "");
  if (const auto id = SaveToFieldId(s.ScenarioSaveTo)) host_.SetFieldValue(*id, m.Scenario, ", ");
  if (const auto id = SaveToFieldId(s.TypeSaveTo)) host_.SetFieldValue(*id, m.VideoType, ", ");
}

bool TFilmReader::ParseFilmPage(const std::string& page, bool fromSearch) {
  Log("Получаем информацию о видео"_w);
  TMovieData m;
  m.Link = state_.CurrentLink;
  // Any kind other than "animation" is read in the cinema layout.
  m.Kind = FilmKindOfLink(m.Link);
  if (m.Kind == "animation")
    ParseAnimationPage(page, m);
  else
    ParseCinemaPage(page, m);
  // Runs after the layout, since the description uses the values the layout filled: type, rating,
  // votes, review, studio and authors.
  m.Description = Description(page, m);
  // A page reached through a search becomes a search result instead of field values.
  if (fromSearch) return ReportSearchHit(std::move(m));
  SendValues(m);
  return true;
}

}  // namespace

// Any exception becomes false.
bool ParseFilmPage(TScraperState& state, IScraperHost& host, const std::string& page, bool fromSearch) {
  try {
    return TFilmReader(state, host).ParseFilmPage(page, fromSearch);
  } catch (...) {
    return false;
  }
}

bool ScraperGetMovieInfo(TScraperState& state, IScraperHost& host, const std::string& link) {
  try {
    // Set before the download, since the reader takes the film's link, its kind and the credit
    // from it.
    state.CurrentLink = link;
    state.LastPage = host.DownloadPage(link, std::string("Загрузка информации о фильме..."_w));
    if (state.LastPage.empty()) return false;
    // Its answer is not passed on: once a page has arrived, this answers true.
    ParseFilmPage(state, host, state.LastPage, false);
    return true;
  } catch (...) {
    return false;
  }
}

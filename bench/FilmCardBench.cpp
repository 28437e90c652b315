// Building the film card of one record, the built-in card and the template card (the shipped theme's
// placeholders), and the row hint page, against a baseline measured in the same run: one ReplaceAll pass
// over a text as long as the card, the least any builder of a page that size does. No picture is decoded;
// the frames' thumbnails are looked up on disk (they do not exist), as the card does.
// The ratios of the medians over the repetitions are printed at the end.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchMedians.h"
#include "CategoryU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "FilmCardU.h"
#include "RowHintU.h"
#include "SDataBaseU.h"
#include "TextFormsU.h"

namespace {

// One record of the default schema with most of its fields filled, plus everything the card
// builders take beside it: seven frame paths, seven description paragraphs, two highlight words,
// one category and a theme template. It is made once and shared by all four benchmarks.
struct TBenchCard {
  TBenchCard() {
    // The fields come from DefaultSchema, so every field the card, the template and the row hint
    // name exists in the catalogue.
    for (const TDefaultField& field : DefaultSchema) db->AddField(field.Name, field.Caption, 1, field.FieldType);
    // The frame paths below are built under GetFileDir, so this folder decides where the
    // thumbnails are looked for; here they are looked up and not found.
    db->FileName = "/nonexistent/kadrolix-bench/Films.kxb";
    key = db->AppendRecord();
    db->SetValue(key, "Name", std::string("Операция \"Ы\" и другие приключения Шурика"_w));
    db->SetValue(key, "OrigName", std::string("Operation Y & Shurik's Other Adventures"));
    db->SetValue(key, "Year", 1965);
    db->SetValue(key, "Genre", std::string("комедия, приключения, семейный"_w));
    db->SetValue(key, "Producer", std::string("Леонид Гайдай"_w));
    db->SetValue(key, "Actors", std::string("Александр Демьяненко / Alexander Demyanenko, Наталья Селезнёва, "
                                            "Юрий Никулин, Георгий Вицин, Евгений Моргунов, Михаил Пуговкин"_w));
    db->SetValue(key, "ProducedBy", std::string("Мосфильм"_w));
    db->SetValue(key, "NFilm", 12);
    db->SetValue(key, "NDisc", 3);
    db->SetValue(key, "Medium", std::string("DVD"));
    db->SetValue(key, "Quality", std::string("DVDRip"));
    db->SetValue(key, "Lang", std::string("русский"_w));
    db->SetValue(key, "Rating", 9);
    db->SetValue(key, "ImdbRating", 8.6);
    db->SetValue(key, "ImdbVotes", 12345);
    db->SetValue(key, "Time", 95);
    db->SetValue(key, "Size", 1400);
    db->SetValue(key, "Date", std::string("05.05.2007"));
    db->SetValue(key, "Premiere", std::string("23.07.1965"));
    db->SetValue(key, "Serial", BuildSeriesText("2", "10", {"1", "2", "3", "5"}));
    db->SetValue(key, "VideoCodec", std::string("XviD"));
    db->SetValue(key, "VideoBitrate", 1500);
    db->SetValue(key, "FrameWidth", 640);
    db->SetValue(key, "FrameHeight", 480);
    db->SetValue(key, "AudioCodec", PackTrackList({PackAudioTrack("AC3", 6, "рус"_w, 448), PackAudioTrack("MP3", 2, "", 128)}));
    db->SetValue(key, "AudioTracks", 2);
    // Seven frames named by the last two digits of 100 + i: for i = 3, "103" gives "03", so the
    // files run from 00.jpg to 06.jpg.
    for (int i = 0; i < 7; ++i)
      images.push_back(db->GetFileDir() / "Data" / "0" / (std::to_string(100 + i).substr(1) + ".jpg"));
    // Six equal paragraphs give the description a realistic length.
    for (int i = 0; i < 6; ++i)
      description.push_back(std::string("Студент Шурик попадает в разные истории: стройка, экзамен и ограбление склада."_w));
    // The last paragraph holds a %DATABASEDIR% link, the same placeholder the baseline replaces.
    description.push_back("<a href=\"%DATABASEDIR%Video/film.avi\">film.avi</a>");
    highlights = {std::string("Шурик"_w), std::string("экзамен"_w)};
    // The root owns the category moved into it. The category list holds what AddChild returns.
    auto cat = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 4);
    cat->Name = std::string("Комедии"_w);
    categories.Add(root.AddChild(std::move(cat)));
    options.ProgramFolder = "/opt/kadrolix/";
    // A header line, then one table row per placeholder (38 rows, each ended by CRLF), then a
    // cover and %IMAGES%. The template card therefore fills every placeholder in the list once.
    std::string templ = "<html><head><link rel=\"stylesheet\" href=\"FilmCard.css\"></head><body>\r\n";
    for (const char* placeholder :
         {"%NAME%", "%SlashIfNameAndOrigNotEmpty%", "%ORIGINAL%", "%SERIAL%", "%GENRE%", "%YEAR%", "%LANGUAGE%",
          "%MEDIUM%", "%SIZE%", "%TIME%", "%VIDEOCODEC%", "%VIDEOCONTAINER%", "%RESOLUTION%", "%NFILM%", "%NDISK%",
          "%GROUP%", "%QUALITY%", "%DATE%", "%EDITDATE%", "%DEBTOR%", "%SUBTITLES%", "%PREMIERE%", "%RATING%",
          "%AUDIO%", "%PRODUCER%", "%ACTORS%", "%PRODUCEDBY%", "%USERFIELD1%", "%USERFIELD2%", "%USERFIELD3%",
          "%USERFIELD4%", "%IMDBRATING%", "%USERFIELD5%", "%USERFIELD6%", "%USERFIELDNAME1%", "%GROUPNAME%",
          "%CATEGORIES%", "%DESCRIPTION%"})
      templ += std::string("<tr><td class=\"fieldname\">Поле:</td><td class=\"fieldvalue\">"_w) + placeholder +
               "</td></tr>\r\n";
    templ += "<img class=\"cover\" src=\"COVER.JPG\" width=\"220\">\r\n%IMAGES%\r\n</body></html>\r\n";
    options.FilmCard.ThemeTemplate = templ;
    // Nine row hint columns. Each pairs a field name with the text of its second item.
    columns = {{"Name", "Name"}, {"Genre", "Genre"}, {"Year", "Year"}, {"Time", "Time"}, {"Size", "Size"},
               {"Date", "Date"}, {"AudioCodec", "Audio"}, {"Actors", "Actors"}, {"Rating", "Rating"}};
  }
  std::unique_ptr<TSDataBase> db = std::make_unique<TSDataBase>();
  int key = 0;
  TPathList images;
  TTextList description, highlights;
  TCatElem root{nullptr, TCatElem::kCategory, 0};
  TCatList categories;
  TFilmCardOptions options;
  std::vector<TRowHintColumn> columns;
};

// A function-local static, built on the first call and kept until the program ends. Every
// benchmark calls it, so the same record and options are used by each.
TBenchCard& Card() {
  static TBenchCard card;
  return card;
}

// Shared by BM_BuiltInCard and the baseline, so the baseline's text has exactly the built-in
// card's length.
std::string BuiltInCard() {
  TBenchCard& c = Card();
  return BuildFilmCardHtml(*c.db, c.key, c.images, c.description, c.highlights, 0.3, false, false, &c.categories,
                           true, "", c.options);
}

void BM_BuiltInCard(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = BuiltInCard();
    // Only the last page's size is kept. Every iteration builds the same record, so the counter
    // shows the size of that one card.
    bytes = html.size();
    // Keeps the built page from being optimized away. The same holds for the other loops.
    benchmark::DoNotOptimize(html.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_TemplateCard(benchmark::State& state) {
  TBenchCard& c = Card();
  for (auto _ : state) {
    // Called with the shipped theme's stylesheet path and the template set in the options, not the
    // built-in layout.
    const std::string html = BuildTemplateFilmCardHtml(*c.db, c.key, c.images, c.description, c.highlights,
                                                       &c.categories, true, "/opt/kadrolix/FilmCards/x/FilmCard.css",
                                                       c.options);
    benchmark::DoNotOptimize(html.data());
  }
}

void BM_RowHintPage(benchmark::State& state) {
  TBenchCard& c = Card();
  // The hint gets the first two paragraphs joined by CRLF and only the first frame, not the whole
  // card's inputs.
  const std::string description = c.description[0] + "\r\n" + c.description[1];
  for (auto _ : state) {
    const std::string html = BuildRowHintHtml(*c.db, c.key, c.columns, c.images[0], description, &c.categories, true);
    benchmark::DoNotOptimize(html.data());
  }
}

// Baseline: one pass of ReplaceAll over a text as long as the built-in card.
void BM_Baseline_TextPassOfCardSize(benchmark::State& state) {
  // The text is built outside the loop, so only the single ReplaceAll pass is timed.
  const std::string text = BuiltInCard();
  for (auto _ : state) {
    const std::string out = ReplaceAll(text, "%DATABASEDIR%", "/srv/films/");
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

// Nine repetitions with aggregates only. The ratios at the end are taken over the medians of these
// repetitions.
BENCHMARK(BM_BuiltInCard)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_TemplateCard)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RowHintPage)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_TextPassOfCardSize)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Each pair prints the first benchmark's median over the second's, so every builder is compared
  // with the same card-length text pass.
  return bench::RunAndPrintRatios(argc, argv,
                                  {{"BM_BuiltInCard", "BM_Baseline_TextPassOfCardSize"},
                                   {"BM_TemplateCard", "BM_Baseline_TextPassOfCardSize"},
                                   {"BM_RowHintPage", "BM_Baseline_TextPassOfCardSize"}});
}

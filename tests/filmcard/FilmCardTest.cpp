/*
 * Checks the film-card pages that are built from hand-made catalogue records, both the built-in
 * layout and the one filled from a theme template, against golden files and against precise
 * expectations on escaping, links, ratings, frames and placeholders. Local helpers wrap the two
 * page builders so that each test passes only the arguments it varies. Link and image tests check
 * how the names a card page hands back are classified and which of them open through the scripted
 * services. Each test builds its own catalogue with the fixture, so no test depends on another's
 * state or on the settings of the run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "CategoryU.h"
#include "CodePageU.h"
#include "FilmCardFixture.h"
#include "FilmCardU.h"
#include "IniFileU.h"
#include "SettingsU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "../../fuzz/FilmCardTemplateCheck.h"
#include "CorpusReplay.h"

namespace fs = std::filesystem;

namespace {

// Turns a UTF-8 literal into the Windows-1251 bytes that the catalogue and the pages hold, so
// expectations can be written readably and still compare byte for byte.
std::string W(const char* utf8) { return codepage::FromUtf8(utf8); }

// The test theme as the settings hold it: Windows-1251, lines joined with CR LF.
std::string TestTemplate() {
  // Reads the UTF-8 theme from the test data, converts it to the code page and joins its lines
  // with CR LF, so template pages match the golden files byte for byte.
  return Crlf(W(ReadBytes(fs::path(KADROLIX_TEST_SOURCE_DIR) / "filmcard" / "data" / "TestTheme.html").c_str()));
}

// Keeps the built-in card's other arguments at fixed values, so two calls differ only in what a
// test passes; the defaults give a card with no description, no highlights and no categories.
std::string BuiltIn(const TSDataBase& db, int key, const TPathList& images, const TFilmCardOptions& options,
                    bool forExport = false, bool limit = false, const TTextList& description = {},
                    const TTextList& highlights = {}, const TCatList* categories = nullptr) {
  // BuildFilmCardHtml takes description and highlights ahead of the flags, so the order here
  // differs from the helper's own parameter list.
  return BuildFilmCardHtml(db, key, images, description, highlights, 0.3, false, forExport, categories, limit, "",
                           options);
}

// Options come by value, so setting the template affects only this call and not the options the
// test reuses for the built-in card.
std::string FromTemplate(const TSDataBase& db, int key, const TPathList& images, TFilmCardOptions options,
                         std::string templateText, bool limit = false, const TTextList& description = {},
                         const TTextList& highlights = {}, const TCatList* categories = nullptr) {
  options.FilmCard.ThemeTemplate = std::move(templateText);
  // The style-sheet path is fixed here; the tidying test expects exactly this path wherever a
  // template's head carries a link.
  return BuildTemplateFilmCardHtml(db, key, images, description, highlights, categories, limit,
                                   "/opt/kadrolix/FilmCards/Test/FilmCard.css", options);
}

// Two categories holding the record, under a root that the card never names.
struct TTwoCategories {
  // Declared before the list, so the root is built first and destroyed last, after the list that
  // refers to its children.
  TCatElem root{nullptr, TCatElem::kCategory, 0};
  TCatList list;
  TTwoCategories() {
    // The keys 4 and 7 and the icon indexes 2 and 5 reappear in the expected category markup as
    // category_key and category_icon values.
    auto a = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 4);
    a->Name = W("Комедии");
    a->ImageIndex = 2;
    auto b = std::make_unique<TCatElem>(nullptr, TCatElem::kCategory, 7);
    // The ampersand checks that category names are escaped, becoming "Tom &amp; Co" on the page.
    b->Name = "Tom & Co";
    b->ImageIndex = 5;
    // The root takes ownership of each child, and the list is filled in the order the card shows
    // them.
    list.Add(root.AddChild(std::move(a)));
    list.Add(root.AddChild(std::move(b)));
  }
};

}  // namespace

// ---- Golden cards ----------------------------------------------------------------------------------

TEST(FilmCardGolden, BuiltInCards) {
  // The default catalogue file name is used, so image paths fall under /srv/films/Data and nothing
  // is written to disk.
  auto db = MakeCardCatalogue();
  const int full = AddFullRecord(*db);
  const int markup = AddMarkupRecord(*db);
  const TFilmCardOptions options = TestCardOptions();
  TTwoCategories categories;
  // The description mixes markup that must be escaped with a link that must be kept but stripped
  // of its onclick handler, so the golden page records both kinds of treatment.
  const TTextList description = {W("Шурик сдаёт сессию. Tom & Jerry <script>alert(1)</script>"),
                                 W("<a href=\"%DATABASEDIR%Video/film.avi\" onclick=\"x()\">Фильм</a>")};
  // GoldenMismatch returns an empty string on a match, so on a failure the expectation prints its
  // message naming the first differing byte and where the page was written.
  EXPECT_EQ(GoldenMismatch(BuiltIn(*db, full, RecordImages(*db, full, 3), options, false, false, description,
                                   {W("сессию")}, &categories.list),
                           "FilmCardBuiltInFull.html"),
            "");
  // The markup record with no images shows the card's escaping of every tag-like value and the
  // absence of any frames block.
  EXPECT_EQ(GoldenMismatch(BuiltIn(*db, markup, {}, options), "FilmCardBuiltInMarkup.html"), "");
  // The export flag is the fifth argument; the export card links frames to full images and gives
  // them pixel widths.
  EXPECT_EQ(GoldenMismatch(BuiltIn(*db, full, RecordImages(*db, full, 2), options, true), "FilmCardBuiltInExport.html"),
            "");
}

TEST(FilmCardGolden, TemplateCards) {
  // Uses the same records as the built-in goldens, so the two layouts can be compared for the same
  // data.
  auto db = MakeCardCatalogue();
  const int full = AddFullRecord(*db);
  const int markup = AddMarkupRecord(*db);
  const TFilmCardOptions options = TestCardOptions();
  TTwoCategories categories;
  // The two empty paragraphs after the first test how the template joins description lines that
  // have no text.
  EXPECT_EQ(GoldenMismatch(FromTemplate(*db, full, RecordImages(*db, full, 3), options, TestTemplate(), false,
                                        {W("Шурик сдаёт сессию."), "", ""}, {W("сессию")}, &categories.list),
                           "FilmCardTemplateFull.html"),
            "");
  EXPECT_EQ(GoldenMismatch(FromTemplate(*db, markup, {}, options, TestTemplate()), "FilmCardTemplateMarkup.html"), "");
}

// ---- Values and their escaping ---------------------------------------------------------------------

TEST(FilmCard, PlainValuesAreEscapedInBothCards) {
  // Both records are needed: the markup record carries the hostile values, and the full record is
  // used to check the title and heading.
  auto db = MakeCardCatalogue();
  const int full = AddFullRecord(*db);
  const int markup = AddMarkupRecord(*db);
  const TFilmCardOptions options = TestCardOptions();
  // The description passed here is distinct from the record's values, so a stray unescaped script
  // tag on either page would fail the first check in the loop.
  const std::string pages[] = {
      BuiltIn(*db, markup, {}, options, false, false, {"<script>x()</script>Tom & Jerry"}),
      FromTemplate(*db, markup, {}, options, TestTemplate(), false, {"<script>x()</script>Tom & Jerry"}),
  };
  for (const std::string& page : pages) {
    // No raw script tag survives anywhere: neither from the description nor from the original
    // title.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);  // the original title
    EXPECT_NE(page.find("Tom &amp; Jerry"), std::string::npos);
    // The bare ampersand must be gone entirely, not just accompanied by an escaped copy.
    EXPECT_EQ(page.find("Tom & Jerry"), std::string::npos);
    // Single and double quotes are both escaped, as numeric and named references respectively.
    EXPECT_NE(page.find("Jerry&#39;s &quot;friend&quot;"), std::string::npos);
    // A value with markup but no link is text: its tags show, escaped, inside the search link.
    EXPECT_NE(page.find(W("Value=&lt;b&gt;мультфильм&lt;/b&gt;\">&lt;b&gt;мультфильм&lt;/b&gt;</a>")), std::string::npos);
  }
  const std::string card = BuiltIn(*db, full, {}, options);
  // The title joins the name, the original name in brackets and the year, each escaped.
  EXPECT_NE(card.find(W("<title>Операция &quot;Ы&quot; (Operation Y) (1965)</title>")), std::string::npos);
  EXPECT_NE(card.find(W("&nbsp;Операция &quot;Ы&quot;&nbsp;")), std::string::npos);
}

TEST(FilmCard, FieldValueLinks) {
  // One options object is reused; only the search-link flag changes between cases.
  TFilmCardOptions options = TestCardOptions();
  const struct {
    std::string value;
    bool plain;
    bool searchLinks;
    std::string expected;
  } cases[] = {
      {"DVD", false, true, "<a href=\"DataBaseFieldName=Medium;Value=DVD\">DVD</a>"},
      {"A & B", false, true, "<a href=\"DataBaseFieldName=Medium;Value=A &amp; B\">A &amp; B</a>"},
      {"DVD", true, true, "DVD"},
      {"A & B", false, false, "A &amp; B"},
      {"", false, true, ""},
      // A value that already carries a link stays markup, sanitized.
      {"<a href=\"file:///v/a.avi\" onclick=\"x\">a</a>", false, true, "<a href=\"file:///v/a.avi\">a</a>"},
      {"<img src=\"javascript:x\">", false, true, "<img>"},
  };
  // Each case sets the flag before the call, since the previous case may have left it different.
  for (const auto& c : cases) {
    options.FilmCard.IsCreateSearchLinks = c.searchLinks;
    // The streamed value names the failing case in the test output.
    EXPECT_EQ(FieldValueLink("Medium", c.value, c.plain, options), c.expected) << c.value;
  }
}

TEST(FilmCard, ListFieldsSplitAtTheirSeparator) {
  // A blank record carries only the two list fields, so no other value can affect the links.
  auto db = MakeCardCatalogue();
  const int key = db->AppendRecord();
  db->SetValue(key, "Genre", W("драма, комедия"));
  db->SetValue(key, "Actors", W("Имя Фамилия / Name Surname, Tom & Jerry"));
  TFilmCardOptions options = TestCardOptions();
  // The placeholder appears twice to show every occurrence is replaced, not just the first; the
  // ampersand between them is escaped as &amp; in the export link.
  options.FilmCard.PersonSearchString = "https://people.example/?q=%PERSONNAME%&x=%PERSONNAME%";
  // The hover hint attached to person links; it is built once and spliced into the expected
  // markup.
  const std::string title = W("Удерживайте Ctrl для поиска человека в Интернете");
  const struct {
    std::string field;
    bool plain;
    std::string expected;
  } cases[] = {
      {"Genre", false,
       W("<a href=\"DataBaseFieldName=Genre;Value=драма\">драма</a>, "
         "<a href=\"DataBaseFieldName=Genre;Value=комедия\">комедия</a>")},
      {"Genre", true, W("драма, комедия")},
      // A person's link searches by the name before "/".
      {"Actors", false,
       W("<a href=\"DataBaseFieldName=Actors;Value=Имя Фамилия\" title=\"") + title +
           W("\">Имя Фамилия / Name Surname</a>, <a href=\"DataBaseFieldName=Actors;Value=Tom &amp; Jerry\" title=\"") +
           title + "\">Tom &amp; Jerry</a>"},
      // For export, the person-search address; the name between the first two "/" is empty here.
      {"Actors", true,
       W("<a href='https://people.example/?q=&amp;x='>Имя Фамилия / Name Surname</a>, "
         "<a href='https://people.example/?q=Tom%20%26%20Jerry&amp;x=Tom%20%26%20Jerry'>Tom &amp; Jerry</a>")},
  };
  // The plain flag picks the export form: genre loses its links, while persons get web-search
  // links with the name percent-encoded, so "Tom & Jerry" becomes Tom%20%26%20Jerry.
  for (const auto& c : cases) EXPECT_EQ(ListFieldLinks(*db, key, c.field, c.plain, options), c.expected) << c.field;
}

TEST(FilmCard, EmptySeparatorMeansOneValue) {
  auto db = MakeCardCatalogue();
  const int key = db->AppendRecord();
  db->SetValue(key, "Genre", W("драма, комедия"));
  TFilmCardOptions options = TestCardOptions();
  // Replacing the separators with a fresh set drops the default entries, so only the field added
  // next is listed.
  options.Separators = TSeparators();
  options.Separators.AddField("Genre");  // listed, with an empty separator
  // Guards the premise: if the field were not listed, the expectation below would pass for a
  // different reason.
  ASSERT_TRUE(options.Separators.HasField("Genre"));
  // An empty separator keeps the whole value as one search link rather than splitting it at the
  // comma.
  EXPECT_EQ(ListFieldLinks(*db, key, "Genre", false, options),
            W("<a href=\"DataBaseFieldName=Genre;Value=драма, комедия\">драма, комедия</a>"));
  EXPECT_EQ(CardFieldText(*db, key, "Genre", true, options), W("драма, комедия"));
}

TEST(FilmCard, ConversionFailureShowsTheRawTextOfThatFieldOnly) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  // Month 13 makes the premiere date impossible to convert, while the record's creation date stays
  // valid.
  db->SetValue(key, "Premiere", std::string("31.13.2000"));
  // A series value that is not in the built form still must not leak markup onto the page.
  db->SetValue(key, "Serial", std::string("s<i>t"));
  const TFilmCardOptions options = TestCardOptions();
  // The raw text comes back unchanged for the field that failed to convert.
  EXPECT_EQ(CardFieldText(*db, key, "Premiere", false, options), "31.13.2000");
  // The valid date in the same record is still formatted, so one failure does not spoil the
  // others.
  EXPECT_EQ(CardFieldText(*db, key, "Date", false, options), W("05 мая 2007"));
  // The broken series text is read as a season with its tag escaped, followed by CR LF.
  EXPECT_EQ(SeriesHtmlText(*db, key, options), W("Сезон &lt;i&gt;.\r\n"));
  const std::string card = BuiltIn(*db, key, {}, options);
  // The built-in card shows the raw date in the premiere row of its field table.
  EXPECT_NE(card.find(W("Премьера:</TD><TD class=\"fieldvalue\">31.13.2000</TD>")), std::string::npos);
  EXPECT_NE(card.find(W("Создано:</TD><TD class=\"fieldvalue\">05 мая 2007</TD>")), std::string::npos);
  const std::string page = FromTemplate(*db, key, {}, options, TestTemplate());
  // The test theme puts the premiere in a plain table cell.
  EXPECT_NE(page.find("<td>31.13.2000</td>"), std::string::npos);
  // The template shows the same escaped season text as the built-in card.
  EXPECT_NE(page.find(W("Сезон &lt;i&gt;.")), std::string::npos);
}

TEST(FilmCard, SeriesText) {
  // One record is rewritten by every case, so each case sets its own series value.
  auto db = MakeCardCatalogue();
  const int key = db->AppendRecord();
  TFilmCardOptions options = TestCardOptions();
  const struct {
    std::string serial;
    bool count;
    std::string expected;
  } cases[] = {
      {BuildSeriesText("2", "10", {"1", "2", "3", "5"}), true, W("Сезон 2. Серии 1-3, 5 (4 из 10)\r\n")},
      {BuildSeriesText("2", "10", {"1", "2", "3", "5"}), false, W("Сезон 2. Серии 1-3, 5\r\n")},
      {BuildSeriesText("0", "8", {"4"}), true, W(" Серии 4 (1 из 8)\r\n")},
      {BuildSeriesText("3", "0", {}), true, W("Сезон 3.\r\n")},
      {BuildSeriesText("0", "0", {"1"}), true, ""},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    db->SetValue(key, "Serial", c.serial);
    // The episode count appears only when this option is set, as the first two cases show.
    options.IsDisplayEpisodesCountInSerialString = c.count;
    EXPECT_EQ(SeriesHtmlText(*db, key, options), c.expected) << c.serial;
  }
}

TEST(FilmCard, AudioTracks) {
  // The second track's language is markup, to check it is escaped in the HTML list but kept raw in
  // the plain text.
  const std::string ac3 = PackAudioTrack("AC3", 6, W("рус"), 448), mp3 = PackAudioTrack("MP3", 2, "<i>", 128);
  const std::string list = PackTrackList({ac3, mp3});
  // The expected first line is built from AudioTrackToText, so it does not depend on how the
  // channel count is worded.
  const std::string first = "<b><small>1.</small></b> " + AudioTrackToText(ac3);
  // Each track is numbered in a small bold prefix, and the language appears in square brackets.
  const std::string second = "<b><small>2.</small></b> MP3, 2 " + W("канала") + ", 128 kbps [&lt;i&gt;]";
  const struct {
    int count;
    std::string expected;
  } cases[] = {
      {2, first + "<br>" + second},
      {1, first},
      {0, ""},
      {-3, ""},
      // A count above the tracks present lists only those.
      {9, first + "<br>" + second},
  };
  // The plain text of a track is not escaped; only the HTML list escapes it.
  EXPECT_EQ(AudioTrackToText(mp3), W("MP3, 2 канала, 128 kbps [<i>]"));
  // Counts at or below zero give an empty list; counts above the number of tracks stop at the
  // tracks present.
  for (const auto& c : cases) EXPECT_EQ(AudioTracksToHtml(list, c.count), c.expected) << c.count;
  // Audio written as plain text is shown as its one track, whatever the count.
  const std::string plain = W("MP3, 128 кбит/с, стерео <музыка>");
  // A count of zero or two still lists the single plain-text track.
  for (const int count : {1, 0, 2})
    EXPECT_EQ(AudioTracksToHtml(plain, count), "<b><small>1.</small></b> MP3, 128 " + W("кбит/с, стерео &lt;музыка&gt;"))
        << count;
  // Its words are not read as track keys.
  EXPECT_EQ(AudioTracksToHtml(W("MP3, ch=2 (моно дорожка)"), 1), "<b><small>1.</small></b> MP3, ch=2 " + W("(моно дорожка)"));
}

// ---- Ratings ---------------------------------------------------------------------------------------

TEST(FilmCard, StarsForRatings) {
  // A blank record is enough, since only the rating is set per case.
  auto db = MakeCardCatalogue();
  const int key = db->AppendRecord();
  const TFilmCardOptions options = TestCardOptions();
  const struct {
    int rating;
    std::size_t full, half, empty;
  } cases[] = {
      {0, 0, 0, 5}, {5, 2, 1, 0}, {7, 3, 1, 0}, {10, 5, 0, 0}, {1, 0, 1, 0},
      // Out of range ratings are drawn clamped.
      {-4, 0, 0, 5}, {15, 5, 0, 0},
  };
  // Both the rating field path and StarsHtml are checked, so the two must agree on every rating.
  for (const auto& c : cases) {
    db->SetValue(key, "Rating", c.rating);
    // Rating 7 gives three full stars and one half star, rating 5 two full and one half; the table
    // expects five empty stars only for a rating of zero or below.
    for (const std::string& html : {RatingHtml(*db, key, false, options), StarsHtml(c.rating)}) {
      EXPECT_EQ(CountOf(html, "<img src=\"STAR_FULL\">"), c.full) << c.rating;
      EXPECT_EQ(CountOf(html, "<img src=\"STAR_HALF\">"), c.half) << c.rating;
      EXPECT_EQ(CountOf(html, "<img src=\"STAR_EMPTY\">"), c.empty) << c.rating;
      // Every star block ends with CR LF, whatever the rating.
      EXPECT_TRUE(html.ends_with("\r\n"));
    }
    // The template's rating placeholder must draw the same number of stars as the built-in card.
    const std::string page = FromTemplate(*db, key, {}, options, "<p>%RATING%</p>");
    EXPECT_EQ(CountOf(page, "STAR_"), c.full + c.half + c.empty) << c.rating;
  }
}

TEST(FilmCard, RatingAsText) {
  // With rating as text the card shows the value out of ten instead of images.
  auto db = MakeCardCatalogue();
  const int key = db->AppendRecord();
  TFilmCardOptions options = TestCardOptions();
  options.FilmCard.IsDisplayRatingAsText = true;
  const struct {
    int rating;
    std::string card, templ;
  } cases[] = {{5, "5 / 10", "<p>5 / 10</p>"}, {0, "&nbsp;", "<p></p>"}, {10, "10 / 10", "<p>10 / 10</p>"}};
  for (const auto& c : cases) {
    db->SetValue(key, "Rating", c.rating);
    EXPECT_EQ(RatingHtml(*db, key, false, options), c.card);
    EXPECT_EQ(FromTemplate(*db, key, {}, options, "<p>%RATING%</p>"), c.templ);
  }
  // The export card shows text whatever the option says.
  options.FilmCard.IsDisplayRatingAsText = false;
  db->SetValue(key, "Rating", 5);
  // The third argument marks the export card, which shows text even with the option off.
  EXPECT_EQ(RatingHtml(*db, key, true, options), "5 / 10");
}

// ---- Frames ----------------------------------------------------------------------------------------

TEST(FilmCard, FramesPerRowWithALimit) {
  // The full record supplies the images' folder; its values do not affect frame counts.
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  TFilmCardOptions options = TestCardOptions();
  // Four frames per row and a limit of four: seven images are one cover plus six frames, so the
  // limited card shows one row of four and a link to all six.
  options.FilmCard.ImagesPerRow = 4;
  options.FilmCard.LimitImageCount = 4;
  const std::string showAll = W("<a href=\"ViewAllImagesButtonName\">Показать все изображения (6)</a>");
  const struct {
    int images;
    bool limit;
    bool forExport;
    std::size_t frames, rows, cells;
    bool showAllLink;
  } cases[] = {
      {7, true, false, 4, 1, 4, true},
      {7, false, false, 6, 2, 8, false},
      {7, true, true, 6, 2, 8, false},  // export never cuts
      {5, true, false, 4, 1, 4, false},  // exactly the limit
      {1, true, false, 0, 0, 0, false},  // the cover alone: no frames block
      {0, false, false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    // Images 000 to the count minus one in the record's data folder; 000 is always the cover.
    const TPathList images = RecordImages(*db, key, c.images);
    const std::string card = BuiltIn(*db, key, images, options, c.forExport, c.limit);
    EXPECT_EQ(CountOf(card, "<img class=\"frame\""), c.frames) << c.images << c.limit;
    // The row count is taken from the exact indentation and line ending of the frames table's
    // rows.
    EXPECT_EQ(CountOf(card, "      <TR>\r\n"), c.rows) << c.images << c.limit;
    EXPECT_EQ(CountOf(card, "<TD style=\"text-align: center; width: 25%\">"), c.cells);
    // The link counts every frame, not only the hidden ones.
    EXPECT_EQ(card.find(showAll) != std::string::npos, c.showAllLink);
    // The anchor for the frames block exists only when at least one frame is drawn.
    EXPECT_EQ(card.find("<a name=\"Frames\"></a>") != std::string::npos, c.frames > 0);
    if (c.frames > 0) {
      // Frames are images 1.., in order; the cover is never a frame.
      EXPECT_EQ(card.find("001.jpg\" width=\"100%\">") != std::string::npos, !c.forExport);
      EXPECT_EQ(card.find("000.jpg\" width"), std::string::npos);
    }
    if (c.forExport) {
      // Export links each frame to its image and gives it a pixel width: 684 div 4 - 15.
      const std::string folder = "/srv/films/Data/" + std::to_string(key) + "/";
      // Frame width: 684 div 4 is 171, less 15 gives 156 pixels; the thumbnail sits inside a link
      // to the full image.
      EXPECT_NE(card.find("<a href=\"" + folder + "001.jpg\"><img class=\"frame\" src=\"" + folder +
                          "Thumbnails/001.jpg\" width=\"156\"></a>"),
                std::string::npos);
    }

    // The template's images placeholder is built with the same limit; its own markup uses
    // different cell tags.
    const std::string page = FromTemplate(*db, key, images, options, "<div>%IMAGES%</div>", c.limit);
    // Template pages have no export form, so export cases stop after the built-in checks.
    if (c.forExport) continue;
    EXPECT_EQ(CountOf(page, "vspace=0 width=\"100%\">"), c.frames);
    EXPECT_EQ(CountOf(page, "<TD align=\"center\">"), c.cells);
    EXPECT_EQ(page.find(showAll) != std::string::npos, c.showAllLink);
  }
}

TEST(FilmCard, FramesUseThumbnailsThatExist) {
  // A real folder is needed because thumbnails are used only when their file exists on disk.
  TTempFolder temp;
  // Naming the catalogue inside the temporary folder makes the record folders land there too.
  auto db = MakeCardCatalogue(temp / "Films.kxb");
  const int key = AddFullRecord(*db);
  const TPathList images = RecordImages(*db, key, 3);
  WriteBytes(GetThumbnailFileName(images[1]), "jpeg");  // only frame 1 has a thumbnail
  TFilmCardOptions options = TestCardOptions();
  // Builds the expected src attribute with the same address form the card uses.
  const auto src = [](const fs::path& p) { return "src=\"" + CardFileAddress(p) + "\""; };
  const std::string card = BuiltIn(*db, key, images, options);
  // Frame 1 has a thumbnail and the card uses it.
  EXPECT_NE(card.find(src(GetThumbnailFileName(images[1]))), std::string::npos);
  // Frame 2 has no thumbnail, so the full image is shown instead.
  EXPECT_NE(card.find(src(images[2])), std::string::npos);
  EXPECT_EQ(card.find(src(GetThumbnailFileName(images[2]))), std::string::npos);
  // With thumbnails turned off, the full image is used even where a thumbnail exists.
  options.FilmCard.IsUseThumbnailsInFilmCard = false;
  EXPECT_NE(BuiltIn(*db, key, images, options).find(src(images[1])), std::string::npos);
}

TEST(FilmCard, ImagesPerRowOutsideItsRange) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  TFilmCardOptions options = TestCardOptions();
  const struct {
    int perRow;
    std::size_t rows;
  } cases[] = {{0, 6}, {-5, 6}, {1, 6}, {3, 2}, {40, 1}};
  for (const auto& c : cases) {
    options.FilmCard.ImagesPerRow = c.perRow;
    EXPECT_EQ(CountOf(BuiltIn(*db, key, RecordImages(*db, key, 7), options), "      <TR>\r\n"), c.rows) << c.perRow;
  }
}

// ---- The template ----------------------------------------------------------------------------------

TEST(FilmCardTemplate, CoverTagGoesWithoutImages) {
  // The full record's key appears in the expected cover address of the last case.
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  const TFilmCardOptions options = TestCardOptions();
  const struct {
    std::string templ;
    int images;
    std::string expected;
  } cases[] = {
      {"<p><IMG class=\"c\" src=\"COVER.JPG\" width=\"200\"></p><img src=\"logo.gif\">", 0,
       "<p></p><img src=\"logo.gif\">"},
      {"<p><img src=\"cover.jpg\"></p>", 0, "<p></p>"},  // found whatever the letter case
      {"<p>COVER.JPG</p>", 0, "<p>COVER.JPG</p>"},     // no picture tag before it: kept
      {"<img src=\"COVER.JPG\"><img src=\"COVER.JPG\">", 0, "<img src=\"COVER.JPG\">"},  // the first one only
      {"<img src=\"COVER.JPG\"><i>COVER.JPG</i>", 2,
       "<img src=\"file:///srv/films/Data/" + std::to_string(key) + "/000.jpg\"><i>file:///srv/films/Data/" +
           std::to_string(key) + "/000.jpg</i>"},
  };
  // The image count per case decides whether the cover is removed or replaced.
  for (const auto& c : cases)
    EXPECT_EQ(FromTemplate(*db, key, RecordImages(*db, key, c.images), options, c.templ), c.expected) << c.templ;
}

TEST(FilmCardTemplate, PlaceholdersAndTidying) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  // The full record supplies every value the placeholders below read.
  const TFilmCardOptions options = TestCardOptions();
  const struct {
    std::string templ;
    std::string expected;
  } cases[] = {
      {"%NAME%%SlashIfNameAndOrigNotEmpty%%ORIGINAL%", W("Операция &quot;Ы&quot;/Operation Y")},
      {"<head><title>t</title></head>", "<head><title>t</title></head>"},  // no link: head kept
      {"<head><link href=\"x.css\"></head>",
       "<head><link rel=\"stylesheet\" href=\"/opt/kadrolix/FilmCards/Test/FilmCard.css\" type=\"text/css\"></head>"},
      {"<b>a</b> <b>b</b>", "<b>a</b><b>b</b>"},
      {"x<br>\r\n<br>\r\n<br>\r\n<BR>\r\ny", "x<br>\r\n<br>\r\ny"},
      {"  %NFILM%|%RESOLUTION%|%TIME%|%SIZE%  ", "12|640x480|01:35|1,37 " + W("ГБ")},
      {"%VIDEOCODEC%", "<a href=\"DataBaseFieldName=VideoCodec;Value=XviD\">XviD</a>; 1500 kbps"},
      {"%USERFIELDNAME1%=%USERFIELD1%", W("Пользовательское №1=<a href=\"DataBaseFieldName=UserField1;Value=коллекция\">коллекция</a>")},
      {"%DATABASEDIR%|%KADROLIXDIR%", "/srv/films/|/opt/kadrolix/"},
      {"%IMDBRATING%", "8,6<small> (12345)</small>"},
      {"%UNKNOWN%", "%UNKNOWN%"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromTemplate(*db, key, {}, options, c.templ), c.expected) << c.templ;
  // An empty template gives an empty page, even for a full record.
  EXPECT_EQ(FromTemplate(*db, key, {}, options, ""), "");
}

// A catalogue's folder outside the code page is named on the page as the file system spells it: the letters
// Windows-1251 lacks as character references, never as "?".
TEST(FilmCardTemplate, TheCataloguesFolderKeepsLettersOutsideTheCodePage) {
  // The catalogue folder holds a letter the code page lacks, an ampersand and Cyrillic letters.
  auto db = MakeCardCatalogue("/srv/Ärger & фильмы/Films.kxb");
  const int key = AddFullRecord(*db);
  // The missing letter becomes a numeric reference, the ampersand is escaped and the Cyrillic
  // letters stay as code-page bytes.
  EXPECT_EQ(FromTemplate(*db, key, {}, TestCardOptions(), "<a href=\"%DATABASEDIR%film.avi\">x</a>"),
            W("<a href=\"/srv/&#196;rger &amp; фильмы/film.avi\">x</a>"));
}

// Values come from catalogue files and plug-ins: a value that holds a placeholder's name is shown as it
// is, never expanded, so the page cannot grow without bound.
TEST(FilmCardTemplate, PlaceholdersInValuesStayAsWritten) {
  auto db = MakeCardCatalogue();
  const int key = db->AppendRecord();
  // Each value names placeholders, including ones that would expand to large blocks such as the
  // images.
  db->SetValue(key, "Name", std::string("%ORIGINAL%%DEBTOR%"));
  db->SetValue(key, "OrigName", std::string("%DEBTOR% %IMAGES%"));
  db->SetValue(key, "Debtor", std::string("%NAME%%DESCRIPTION%%DATABASEDIR%"));
  const TFilmCardOptions options = TestCardOptions();
  // Three images are passed so the images placeholder inside a value would have something to
  // expand to if values were expanded.
  const std::string page = FromTemplate(*db, key, RecordImages(*db, key, 3), options,
                                        "%NAME%|%ORIGINAL%|%DEBTOR%|%DESCRIPTION%", false, {"%NAME% said"});
  // Every value and the description line appear literally, so expansion happens once, over the
  // template only.
  EXPECT_EQ(page, "%ORIGINAL%%DEBTOR%|%DEBTOR% %IMAGES%|%NAME%%DESCRIPTION%%DATABASEDIR%|%NAME% said");

  // Fields each full of the next one's placeholder.
  const struct {
    const char* field;
    const char* next;
  } chain[] = {{"Name", "%ORIGINAL%"}, {"OrigName", "%DEBTOR%"}, {"Debtor", "%NAME%"}};
  for (const auto& link : chain) {
    std::string value;
    while (value.size() + std::string_view(link.next).size() <= 250) value += link.next;
    db->SetValue(key, link.field, value);
  }
  // Four placeholders, each holding a value of at most 250 bytes that needs no escaping, so the
  // page cannot exceed 1000 bytes if values are not expanded.
  const std::string grown = FromTemplate(*db, key, {}, options, "%NAME%%ORIGINAL%%DEBTOR%%NAME%");
  EXPECT_LE(grown.size(), 4u * 250u);
  // The page starts with the name's literal contents, not with what they name.
  EXPECT_EQ(grown.substr(0, 10), "%ORIGINAL%");
}

TEST(FilmCardTemplate, NameWithoutOriginalHasNoSlash) {
  auto db = MakeCardCatalogue();
  const int key = db->AppendRecord();
  // Only the name is set; the original name is empty.
  db->SetValue(key, "Name", std::string("Film"));
  // The slash placeholder expands to nothing when either name is empty.
  EXPECT_EQ(FromTemplate(*db, key, {}, TestCardOptions(), "%NAME%%SlashIfNameAndOrigNotEmpty%%ORIGINAL%"), "Film");
}

TEST(FilmCardTemplate, RemovedFieldsLeaveTheCardWhole) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  // Removing two fields checks that a missing field neither aborts the page nor leaves gaps in the
  // built-in table.
  db->DeleteField("Group");
  db->DeleteField("Premiere");
  const TFilmCardOptions options = TestCardOptions();
  // The caption of a removed field is empty; a placeholder whose field is gone stays as written.
  EXPECT_EQ(FromTemplate(*db, key, {}, options, "[%GROUPNAME%][%GROUP%][%PREMIERE%]%NAME%"),
            W("[][][%PREMIERE%]Операция &quot;Ы&quot;"));
  // The built-in card skips the removed field's row and keeps the others.
  const std::string card = BuiltIn(*db, key, {}, options);
  EXPECT_EQ(card.find(W("Группа:")), std::string::npos);
  // A field that still exists keeps its row.
  EXPECT_NE(card.find(W("Качество:")), std::string::npos);
}

TEST(FilmCard, DescriptionIsSanitizedAndHighlightedOutsideTags) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  const TFilmCardOptions options = TestCardOptions();
  // The link's placeholder is expanded to the catalogue folder, its handler dropped, and the image
  // loses its script source.
  const TTextList description = {"<a href=\"%DATABASEDIR%film.avi\" onmouseover=\"x()\">film</a> about a film",
                                 "<img src=\"javascript:alert(1)\">"};
  // The blank and empty highlight entries must not mark anything; only "film" is marked.
  const std::string card = BuiltIn(*db, key, {}, options, false, false, description, {"film", " ", ""});
  // Every occurrence of the word outside tags is bolded, including the link text, but not inside
  // attributes such as the file name; paragraphs join with an upper-case break.
  EXPECT_NE(card.find("<a href=\"/srv/films/film.avi\"><B>film</B></a> about a <B>film</B><BR><img>"),
            std::string::npos);
  EXPECT_EQ(card.find("onmouseover"), std::string::npos);
  EXPECT_EQ(card.find("javascript"), std::string::npos);
  // The template joins the same paragraphs with a lower-case break.
  const std::string page = FromTemplate(*db, key, {}, options, "%DESCRIPTION%", false, description, {"film"});
  EXPECT_EQ(page, "<a href=\"/srv/films/film.avi\"><B>film</B></a> about a <B>film</B><br><img>");
}

TEST(FilmCard, Categories) {
  TTwoCategories categories;
  TFilmCardOptions options = TestCardOptions();
  // The plain form lists escaped names joined by line breaks, with no icons or links.
  EXPECT_EQ(CategoriesHtml(&categories.list, true, options), W("Комедии<br>Tom &amp; Co"));
  // The linked form puts each category in its own block with its icon and key.
  EXPECT_EQ(CategoriesHtml(&categories.list, false, options),
            W("<div style=\"vertical-align:middle;\"><img src=\"category_icon=2\" hspace=\"4px\" vspace=\"1px\">"
              "<a href=\"category_key=4\">Комедии</a></div><div style=\"vertical-align:middle;\"><img "
              "src=\"category_icon=5\" hspace=\"4px\" vspace=\"1px\"><a href=\"category_key=7\">Tom &amp; Co</a></div>"));
  options.FilmCard.IsDisplayCategoryIcons = false;
  // With icons off, no icon reference appears anywhere.
  EXPECT_EQ(CountOf(CategoriesHtml(&categories.list, false, options), "category_icon="), 0u);
  const TCatList none;
  // An empty list and a null list both give an empty string.
  EXPECT_EQ(CategoriesHtml(&none, false, options), "");
  EXPECT_EQ(CategoriesHtml(nullptr, false, options), "");
}

TEST(FilmCard, MissingRecordReachesTheCallerOfTheBuiltInCardOnly) {
  // The catalogue has no records, so key 5 does not exist.
  auto db = MakeCardCatalogue();
  const TFilmCardOptions options = TestCardOptions();
  // The built-in card throws for a missing record.
  EXPECT_ANY_THROW(BuiltIn(*db, 5, {}, options));
  // The template card returns an empty page for the same key instead of throwing.
  EXPECT_EQ(FromTemplate(*db, 5, {}, options, "%NAME%"), "");
}

// ---- Links -----------------------------------------------------------------------------------------

TEST(FilmCardLinks, ClassifiesTheCardsLinks) {
  // The person-search address used when Ctrl turns a person field into a web search.
  const std::string search = "https://people.example/?q=%PERSONNAME%";
  using K = TCardLinkKind;
  const struct {
    std::string src;
    bool ctrl;
    K kind;
    std::string field, value, target;
    int category;
  } cases[] = {
      {"ViewAllImagesButtonName", false, K::ShowAllImages, "", "", "", 0},
      {W("DataBaseFieldName=Genre;Value= драма "), false, K::FieldSearch, "Genre", W("драма"), "", 0},
      {"DataBaseFieldName=Genre;Value=a;b=c", false, K::FieldSearch, "Genre", "a;b=c", "", 0},
      {"DataBaseFieldName=Genre;Value=[x]", false, K::FieldSearch, "Genre", "[x]", "", 0},
      {"DataBaseFieldName=Actors;Value=" + W("Имя Ф"), false, K::FieldSearch, "Actors", W("Имя Ф"), "", 0},
      {"DataBaseFieldName=Actors;Value=" + W("Имя Ф"), true, K::PersonSearch, "Actors", W("Имя Ф"),
       "https://people.example/?q=%C8%EC%FF%20%D4", 0},
      {"DataBaseFieldName=Producer;Value=A&B", true, K::PersonSearch, "Producer", "A&B",
       "https://people.example/?q=A%26B", 0},
      {"DataBaseFieldName=Genre;Value=x", true, K::FieldSearch, "Genre", "x", "", 0},  // Ctrl matters for persons only
      {"DataBaseFieldName=UserField1;Value=see https://a.example/x y", false, K::WebAddress, "UserField1",
       "see https://a.example/x y", "https://a.example/x", 0},
      {"DataBaseFieldName=UserField1;Value=www.a.example", true, K::WebAddress, "UserField1", "www.a.example",
       "www.a.example", 0},
      {"DataBaseFieldName=Genre", false, K::FieldSearch, "Genre", "", "", 0},
      {"category_key=17", false, K::Category, "", "", "", 17},
      {"category_key=", false, K::Category, "", "", "", 0},
      {"category_key=x", false, K::Category, "", "", "", 0},
      {"http://a.example/", false, K::WebAddress, "", "", "http://a.example/", 0},
      {"HTTPS://a.example/", false, K::WebAddress, "", "", "HTTPS://a.example/", 0},
      {"mailto:a@b.example", false, K::WebAddress, "", "", "mailto:a@b.example", 0},
      {"www.a.example", false, K::WebAddress, "", "", "www.a.example", 0},
      {"C:\\cards\\film.html", false, K::LocalPage, "", "", "C:\\cards\\film.html", 0},
      {"/home/u/cards/film.HTM", false, K::LocalPage, "", "", "/home/u/cards/film.HTM", 0},
      {"/home/u/video/film.avi", false, K::File, "", "", "/home/u/video/film.avi", 0},
      {"file:///home/u/video/a%20b.avi", false, K::File, "", "", "file:///home/u/video/a%20b.avi", 0},
      {"explorer.exe /select,/home/u/video/film.avi", false, K::FolderSelection, "", "",
       "explorer.exe /select,/home/u/video/film.avi", 0},
      {"javascript:alert(1)", false, K::File, "", "", "javascript:alert(1)", 0},
      {"  ", false, K::None, "", "", "", 0},
  };
  for (const auto& c : cases) {
    const TCardLink link = ClassifyCardLink(c.src, c.ctrl, search);
    EXPECT_EQ(link.Kind, c.kind) << c.src;
    EXPECT_EQ(link.FieldName, c.field) << c.src;
    EXPECT_EQ(link.Value, c.value) << c.src;
    EXPECT_EQ(link.Target, c.target) << c.src;
    EXPECT_EQ(link.Category, c.category) << c.src;
  }
}

TEST(FilmCardLinks, OpeningGoesThroughTheSafeRoutine) {
  // Scripted services record what would be opened instead of starting any program.
  TScopedScriptedServices services;
  TTempFolder temp;
  const fs::path video = temp / "film.avi";
  // The file must exist for its link to open.
  WriteBytes(video, "data");
  const struct {
    std::string src;
    bool ctrl;
    bool opened;
    std::string url;
  } cases[] = {
      {"https://a.example/", false, true, "https://a.example/"},
      {"DataBaseFieldName=Actors;Value=Tom", true, true, "https://people.example/?q=Tom"},
      {"www.a.example", false, true, "http://www.a.example"},
      {codepage::PathText(video), false, true, ""},
      {"javascript:alert(1)", false, false, ""},         // refused: neither an address nor a file
      {"/no/such/file.avi", false, false, ""},
      {"DataBaseFieldName=Genre;Value=x", false, false, ""},  // the catalogue's own search: nothing to open
      {"category_key=3", false, false, ""},
  };
  for (const auto& c : cases) {
    // Cleared per case so the size check below sees only this case's address.
    services->openedUrls.clear();
    EXPECT_EQ(OpenCardLink(ClassifyCardLink(c.src, c.ctrl, "https://people.example/?q=%PERSONNAME%")), c.opened)
        << c.src;
    if (!c.url.empty()) {
      ASSERT_EQ(services->openedUrls.size(), 1u) << c.src;
      EXPECT_EQ(services->openedUrls[0], c.url);
    }
  }
  // Only the existing video was opened as a file across all cases.
  EXPECT_EQ(services->openedFiles, std::vector<fs::path>{video});
}

TEST(FilmCardLinks, ImageNames) {
  const struct {
    std::string src;
    TCardImageKind kind;
    int icon;
  } cases[] = {
      {"STAR_FULL", TCardImageKind::Resource, 0},
      {"STAR_HALF", TCardImageKind::Resource, 0},
      {"STAR_EMPTY", TCardImageKind::Resource, 0},
      {"star_full", TCardImageKind::File, 0},
      {"category_icon=12", TCardImageKind::CategoryIcon, 12},
      {"category_icon=", TCardImageKind::CategoryIcon, 0},
      {"/srv/films/Data/1/000.jpg", TCardImageKind::File, 0},
  };
  for (const auto& c : cases) {
    const TCardImage image = ClassifyCardImage(c.src);
    EXPECT_EQ(image.Kind, c.kind) << c.src;
    EXPECT_EQ(image.IconIndex, c.icon) << c.src;
  }
}

// ---- The theme shipped with the program ------------------------------------------------------------

TEST(FilmCardTheme, ShippedThemeFillsEveryPlaceholder) {
  TTempFolder temp;
  // The settings file sits in a temporary folder so the run ignores any user configuration.
  TIniFile ini(temp / "Config.ini");
  // The themes folder is the shipped resources folder next to the test sources.
  TFilmCardSett sett(ini, fs::path(KADROLIX_TEST_SOURCE_DIR).parent_path() / "resources" / "FilmCards");
  // Fails with the path of the expected theme if the default theme is not found.
  ASSERT_TRUE(sett.ThemeExists()) << codepage::PathText(sett.ThemeTemplatePath());  // the default theme name
  sett.LoadThemeTemplate();
  ASSERT_FALSE(sett.ThemeTemplate.empty());

  auto db = MakeCardCatalogue();
  const int full = AddFullRecord(*db);
  const int bare = db->AppendRecord();
  TFilmCardOptions options = TestCardOptions();
  // The cast keeps only the settings' values in the options.
  options.FilmCard = static_cast<const TFilmCardSettValues&>(sett);
  // Both a full record and a blank one are checked, so empty values must also remove their
  // placeholders.
  for (const int key : {full, bare}) {
    const TPathList images = key == full ? RecordImages(*db, key, 3) : TPathList{};
    const std::string page = BuildTemplateFilmCardHtml(*db, key, images, {"text"}, {}, nullptr, false,
                                                       "/opt/kadrolix/FilmCards/x/FilmCard.css", options);
    ASSERT_FALSE(page.empty());
    // No placeholder is left.
    EXPECT_FALSE(std::regex_search(page, std::regex("%[A-Za-z0-9]+%"))) << codepage::ToUtf8(page);
    EXPECT_NE(page.find("href=\"/opt/kadrolix/FilmCards/x/FilmCard.css\""), std::string::npos);
    // The cover placeholder is replaced or removed in both cases.
    EXPECT_EQ(page.find("COVER.JPG"), std::string::npos);
    // The cover image appears only for the record that has images.
    EXPECT_EQ(page.find("000.jpg") != std::string::npos, key == full);
  }
}

TEST(FilmCard, MainWindowCardFollowsTheThemeSwitch) {
  auto db = MakeCardCatalogue();
  const int key = AddFullRecord(*db);
  TFilmCardOptions options = TestCardOptions();
  // The theme name has letters outside ASCII, to check the style-sheet address encodes them.
  options.FilmCard.ThemeName = W("Тема 1");
  options.FilmCard.ThemeTemplate = "<head><link href=\"FilmCard.css\"></head><p>%NAME%</p>";
  options.FilmCard.HighLightedItems = {W("Шурик")};
  // The cover width ratio shows up as a percentage in the built-in card's style.
  options.FilmCard.CoverWidthRatio = 40;
  const TTextList description = {W("Шурик")};
  // Themes are off here, so the built-in card is built, using the options' highlighted items.
  const std::string builtIn = FilmCardHtmlOf(*db, key, {}, description, nullptr, false, options);
  EXPECT_NE(builtIn.find("div.cover {float: left; padding: 8px; width:40%}"), std::string::npos);
  EXPECT_NE(builtIn.find(W("<B>Шурик</B>")), std::string::npos);
  // Without themes there is no image folder.
  EXPECT_EQ(FilmCardImageFolder(options), fs::path());

  options.FilmCard.IsUseFilmCardThemes = true;
  // With themes, images come from the theme's folder under the program folder.
  EXPECT_EQ(FilmCardImageFolder(options), fs::path("/opt/kadrolix/FilmCards/Тема 1"));
  // With themes on, the theme template is used and its style sheet is linked by file address, with
  // the folder name percent-encoded.
  EXPECT_EQ(FilmCardHtmlOf(*db, key, {}, description, nullptr, false, options),
            W("<head><link rel=\"stylesheet\" href=\"file:///opt/kadrolix/FilmCards/%D0%A2%D0%B5%D0%BC%D0%B0%201/"
              "FilmCard.css\" type=\"text/css\"></head><p>Операция &quot;Ы&quot;</p>"));
}

// The fuzz target's property over its regression corpus (tests/filmcard/data/filmcard-corpus).
TEST(FilmCardFuzzCorpus, EveryTemplateBuildsAPageWithinItsBound) {
  // Replays every stored input through the fuzz target's check, so regressions found by fuzzing
  // fail here.
  ReplayCorpus("filmcard/data/filmcard-corpus",
               [](const std::string& bytes) { return filmcard_check::CheckFilmCardTemplate(bytes); });
}

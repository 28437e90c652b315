// Generates the demo catalogue "DemoDataBase.kxb" with its record folders and category tree from a readable
// source file (tools/demo/films.ini), through the same catalogue routines the program uses, so images,
// thumbnails, descriptions and Categories.ini come out exactly as the program makes them. The covers are
// drawn here. The catalogue is built in a temporary folder beside the output folder and moved into place
// only when complete, so a failed run leaves the previous demo catalogue as it was.
//
//   make_demo_catalogue <source.ini> <output folder>
//
// The output folder must be empty, missing, or hold a demo catalogue made before (DemoDataBase.kxb and
// Data), which is replaced. Any failure is reported on stderr and gives exit code 1
// (2 for a wrong command line).

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "CatalogueLockU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "SafeFileU.h"
#include "TextFormsU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

constexpr std::string_view kCatalogueFileName = "DemoDataBase.kxb";

// ---- The source file --------------------------------------------------------------------------------

// A value of the source in Windows-1251, with its line for messages.
struct TValue {
  std::string Text;
  int Line = 0;
};

struct TSection {
  std::map<std::string, TValue> Values;
  int Line = 0;  // of the header
};

struct TSource {
  TSection Catalogue;
  TSection Defaults;
  std::vector<TSection> Films;
};

// Keys besides the field names; fields the tool derives itself are not accepted.
constexpr std::string_view kDescriptionKey = "Description", kColourKey = "Colour", kCategoriesKey = "Categories";
const std::set<std::string_view> kDerivedFields = {"IsDescr", "ImageCount", "CatLabel", "NFilm"};

[[noreturn]] void FailAt(const fs::path& file, int line, const std::string& what) {
  throw Exception(PathText(file) + std::string(", строка "_w) + std::to_string(line) + ": " + what);
}

bool IsFilmKey(std::string_view key) {
  if (key == kDescriptionKey || key == kColourKey || key == kCategoriesKey) return true;
  return FindDefaultField(key) != nullptr && !kDerivedFields.contains(key);
}

// A strict reader: unknown sections and keys, repeated keys and text the code page lacks are refused with
// the line, so that a typing error in the source cannot silently drop a value.
TSource ReadSource(const fs::path& file) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(file);
  } catch (const Exception&) {
    throw Exception(std::string("Не удалось прочитать файл "_w) + PathText(file));
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);

  TSource source;
  TSection* section = nullptr;
  int lineNumber = 0;
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line = TrimText(std::string_view(bytes).substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line.front() == ';') continue;

    bool lossless = false;
    const std::string text = codepage::FromUtf8(line, &lossless);
    if (!lossless) FailAt(file, lineNumber, std::string("знаки вне кодовой страницы Windows-1251"_w));

    if (text.front() == '[') {
      if (text.back() != ']') FailAt(file, lineNumber, std::string("незакрытое имя раздела"_w));
      const std::string name = text.substr(1, text.size() - 2);
      if (name == "Catalogue" && source.Catalogue.Line == 0) {
        section = &source.Catalogue;
      } else if (name == "Defaults" && source.Defaults.Line == 0) {
        section = &source.Defaults;
      } else if (name == "Film") {
        section = &source.Films.emplace_back();
      } else {
        FailAt(file, lineNumber, std::string("неизвестный или повторный раздел ["_w) + name + "]");
      }
      section->Line = lineNumber;
      continue;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) FailAt(file, lineNumber, std::string("строка без знака \"=\""_w));
    if (!section) FailAt(file, lineNumber, std::string("значение вне раздела"_w));
    const std::string key(TrimText(std::string_view(text).substr(0, equals)));
    const std::string value(TrimText(std::string_view(text).substr(equals + 1)));
    const bool known = section == &source.Catalogue ? key == "CreationDate" || key == "ModificationDate"
                                                    : IsFilmKey(key);
    if (!known) FailAt(file, lineNumber, std::string("неизвестный ключ "_w) + key);
    if (!section->Values.emplace(key, TValue{value, lineNumber}).second)
      FailAt(file, lineNumber, std::string("ключ "_w) + key + std::string(" задан повторно"_w));
  }
  if (source.Films.empty())
    throw Exception(std::string("В файле "_w) + PathText(file) + std::string(" нет ни одного раздела [Film]"_w));
  return source;
}

// The film's value of a key, or the default, or '' on the film's header line.
TValue ValueOf(const TSource& source, const TSection& film, const std::string& key) {
  if (auto it = film.Values.find(key); it != film.Values.end()) return it->second;
  if (auto it = source.Defaults.Values.find(key); it != source.Defaults.Values.end()) return it->second;
  return {{}, film.Line};
}

// ---- The cover ---------------------------------------------------------------------------------------

// Every character of the text must be in the font, or the cover would show empty boxes.
void RequireGlyphs(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  for (const char32_t cp : text.toUcs4())
    if (cp > ' ' && !metrics.inFontUcs4(cp))
      throw Exception(std::string("В шрифте "_w) + codepage::FromQString(QFontInfo(font).family()) +
                      std::string(" нет знаков для обложки; нужен шрифт с кириллицей (пакет fonts-dejavu-core)"_w));
}

// The largest font up to MaxPixels (at least MinPixels) in which the text fits the box with word wrap.
QFont FittedFont(QFont font, const QString& text, const QRect& box, int maxPixels, int minPixels) {
  for (int pixels = maxPixels;; pixels -= 2) {
    font.setPixelSize(pixels);
    const QRect needed = QFontMetrics(font).boundingRect(box, Qt::TextWordWrap | Qt::AlignHCenter, text);
    if (pixels <= minPixels || (needed.width() <= box.width() && needed.height() <= box.height())) return font;
  }
}

// A poster: the film's colour in a gradient between film-strip edges, the title, the original title, the
// director and the year.
QImage DrawCover(const QColor& colour, const std::string& name, const std::string& origName,
                 const std::string& producer, const std::string& year) {
  constexpr int kWidth = 400, kHeight = 600, kStrip = 34;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient background(0, 0, 0, kHeight);
  background.setColorAt(0, colour.lighter(150));
  background.setColorAt(0.55, colour);
  background.setColorAt(1, colour.darker(260));
  painter.fillRect(image.rect(), background);

  // Film-strip edges with their perforation.
  for (const int x : {0, kWidth - kStrip}) {
    painter.fillRect(x, 0, kStrip, kHeight, QColor(18, 18, 18));
    for (int y = 10; y < kHeight; y += 28) painter.fillRect(x + 9, y, kStrip - 18, 14, QColor(235, 228, 210));
  }
  const QRect inner(kStrip + 14, 24, kWidth - 2 * kStrip - 28, kHeight - 48);
  painter.setPen(QPen(QColor(255, 248, 225, 170), 2));
  painter.drawRect(inner.adjusted(-6, -6, 6, 6));

  const QString title = codepage::ToQString(name);
  const QString original = codepage::ToQString(origName);
  const QString director = codepage::ToQString(producer);
  const QString yearText = codepage::ToQString(year);

  QFont serif("DejaVu Serif");
  serif.setBold(true);
  const QRect titleBox(inner.left() + 6, inner.top() + 70, inner.width() - 12, 220);
  const QFont titleFont = FittedFont(serif, title, titleBox, 46, 20);
  RequireGlyphs(titleFont, title);
  painter.setFont(titleFont);
  painter.setPen(QColor(0, 0, 0, 110));
  painter.drawText(titleBox.translated(2, 2), Qt::TextWordWrap | Qt::AlignCenter, title);
  painter.setPen(QColor(255, 250, 235));
  painter.drawText(titleBox, Qt::TextWordWrap | Qt::AlignCenter, title);

  QFont italic("DejaVu Serif");
  italic.setItalic(true);
  const QRect originalBox(inner.left() + 6, titleBox.bottom() + 10, inner.width() - 12, 70);
  if (original != title) {
    const QFont originalFont = FittedFont(italic, original, originalBox, 20, 12);
    RequireGlyphs(originalFont, original);
    painter.setFont(originalFont);
    painter.setPen(QColor(255, 245, 220, 220));
    painter.drawText(originalBox, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, original);
  }

  QFont sans("DejaVu Sans");
  const QRect directorBox(inner.left() + 6, inner.bottom() - 150, inner.width() - 12, 60);
  const QFont directorFont = FittedFont(sans, director, directorBox, 18, 11);
  RequireGlyphs(directorFont, director);
  painter.setFont(directorFont);
  painter.setPen(QColor(255, 245, 220));
  painter.drawText(directorBox, Qt::TextWordWrap | Qt::AlignCenter, director);

  sans.setBold(true);
  sans.setPixelSize(56);
  painter.setFont(sans);
  painter.drawText(QRect(inner.left(), inner.bottom() - 86, inner.width(), 70), Qt::AlignCenter, yearText);
  painter.end();
  return image;
}

// ---- The catalogue -----------------------------------------------------------------------------------

// The engine's save, in one place.
void SaveCatalogueFile(TSDataBase& dataBase) {
  if (!dataBase.SaveToFile(dataBase.FileName, nullptr))
    throw Exception(std::string("Не удалось сохранить демонстрационную базу "_w) + PathText(dataBase.FileName));
}

// A date as "dd.mm.yyyy", however its day and month were written.
std::string DateTextOf(const TValue& value, const std::string& name, const fs::path& file) {
  if (!IsValidDateText(value.Text))
    FailAt(file, value.Line, name + std::string(": не дата дд.мм.гггг "_w) + value.Text);
  return DateToDateText(DateTextToDate(value.Text));
}

// Stores the value into the field after checking it against the field's type.
void SetFieldValue(TSDataBase& dataBase, int key, const std::string& field, const TValue& value,
                   const fs::path& file) {
  const TdbFieldInfo& info = dataBase.FieldInfoByName(field);
  const std::string& text = value.Text;
  switch (info.Kind()) {
    case TFieldKind::Integer: {
      std::int32_t number = 0;
      if (!TryTextToInt(text, number)) FailAt(file, value.Line, field + std::string(": не целое число "_w) + text);
      dataBase.SetValue(key, field, Variant(number));
      return;
    }
    case TFieldKind::Double: {
      double number = 0;
      if (!TryTextToFloat(text, number)) FailAt(file, value.Line, field + std::string(": не число "_w) + text);
      dataBase.SetValue(key, field, Variant(number));
      return;
    }
    case TFieldKind::Date:
      if (!text.empty()) dataBase.SetValue(key, field, Variant(DateTextOf(value, field, file)));
      return;  // an empty value keeps the blank date
    case TFieldKind::String:
      if (text.size() > info.Capacity())
        FailAt(file, value.Line, field + std::string(": текст длиннее "_w) + std::to_string(info.Capacity()) +
                                     std::string(" знаков"_w));
      dataBase.SetValue(key, field, Variant(text));
      return;
    default:
      FailAt(file, value.Line, field + std::string(": поле такого типа не заполняется"_w));
  }
}

// The category at the path ("Жанры/Комедии"), made with its parents where missing.
TCatElem* CategoryOfPath(TCatTree& tree, std::string_view path, const fs::path& file, int line) {
  TCatElem* parent = &tree.Root();
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string name(TrimText(path.substr(start, end - start)));
    start = end + 1;
    if (name.empty()) FailAt(file, line, std::string("пустое имя категории в "_w) + std::string(path));
    TCatElem* found = nullptr;
    for (TCatElem* child : parent->Children())
      if (child->IsCategory() && child->Name == name) found = child;
    parent = found ? found : tree.AddCategory(name, parent, true, nullptr, 0);
  }
  return parent;
}

// One record with its fields, cover, description and category links. Nothing here searches what the
// records before it made: the descriptions are staged through Staged, the links made on the categories
// found by their path, so that each film costs the same however many came before.
void AddFilm(const TSource& source, const TSection& film, int number, const fs::path& file, TStagedList& staged) {
  const auto value = [&](std::string_view key) { return ValueOf(source, film, std::string(key)); };
  for (const char* required : {"Name", "Year", "Producer", "Description", "Colour"})
    if (value(required).Text.empty()) FailAt(file, film.Line, std::string("у фильма не задан ключ "_w) + required);

  TSDataBase& dataBase = *MainDataBase();
  const int key = AppendRecordWithFolder(dataBase, OpenCatalogue().Pending);
  dataBase.SetValue(key, "NFilm", Variant(number));
  std::set<std::string> keys;
  for (const auto* values : {&source.Defaults.Values, &film.Values})
    for (const auto& entry : *values) keys.insert(entry.first);
  for (const std::string& name : keys)
    if (FindDefaultField(name)) SetFieldValue(dataBase, key, name, value(name), file);
  // The audio is a track list as the record window writes it, so that the window lists and keeps it.
  const TValue audio = value("AudioCodec");
  if (!audio.Text.empty()) {
    TTextList tracks;
    UnpackTrackList(audio.Text, static_cast<int>(dataBase.GetValue(key, "AudioTracks").ToInteger()), tracks);
    std::string codec, comment;
    int channels = 0, bitrate = 0;
    bool described = !tracks.empty();
    for (const std::string& track : tracks) {
      UnpackAudioTrack(track, codec, channels, comment, bitrate);
      described = described && track.starts_with("ac=") && !codec.empty();
    }
    if (!described || PackTrackList(tracks) != audio.Text)
      FailAt(file, audio.Line, std::string("AudioCodec: не список из AudioTracks дорожек <tr1>ac=…;ch=…;ai=…;br=…</tr1>"_w));
  }

  const TValue colourValue = value(kColourKey);
  const QColor colour = QColor::fromString(codepage::ToQString(colourValue.Text));
  if (!colour.isValid()) FailAt(file, colourValue.Line, std::string("Colour: не цвет вида #RRGGBB"_w));
  QImage cover =
      DrawCover(colour, value("Name").Text, value("OrigName").Text, value("Producer").Text, value("Year").Text);
  std::string error;
  const fs::path image = AddRecordImageOf(dataBase, key, cover, false, CurrentImageSettings(), &error);
  if (image.empty()) throw Exception(error);
  PendingNewImages().push_back(image);
  TPathList images;
  GetRecordImagesOf(dataBase, images, key);
  dataBase.SetValue(key, "ImageCount", Variant(static_cast<std::int32_t>(images.size())));

  SetDescriptionOf(dataBase.GetFileDir(), value(kDescriptionKey).Text, key, staged);
  dataBase.SetValue(key, "IsDescr", Variant(1));

  // The record is new: it is linked into no category but those named here, each once.
  const TValue categories = value(kCategoriesKey);
  const std::string_view paths = categories.Text;
  std::set<const TCatElem*> linked;
  for (std::size_t start = 0; start < paths.size();) {
    std::size_t end = paths.find(';', start);
    if (end == std::string_view::npos) end = paths.size();
    const std::string_view path = TrimText(paths.substr(start, end - start));
    start = end + 1;
    TCatElem* category = CategoryOfPath(*CatTree(), path, file, categories.Line);
    if (linked.insert(category).second) category->AddRecord(key);
  }
  CatTree()->UpdateCatLabel(key, !linked.empty());
}

// A date of the catalogue header from [Catalogue], so that the generated file does not depend on the day.
void ApplyCatalogueDate(const TSource& source, const std::string& key, std::string& date, const fs::path& file) {
  const auto it = source.Catalogue.Values.find(key);
  if (it != source.Catalogue.Values.end()) date = DateTextOf(it->second, key, file);
}

// Builds the whole catalogue as the file CatalogueFile, through the open-catalogue state as the program does.
void Generate(const TSource& source, const fs::path& sourceFile, const fs::path& catalogueFile) {
  TScopedOpenCatalogue scope;
  CreateNewDataBase(catalogueFile);
  TSDataBase& dataBase = *MainDataBase();
  ApplyCatalogueDate(source, "CreationDate", dataBase.CreationDate, sourceFile);
  int number = 0;
  TStagedList staged(PendingDescriptions());
  for (const TSection& film : source.Films) AddFilm(source, film, ++number, sourceFile, staged);
  DataBaseModified() = true;
  ApplyCatalogueDate(source, "ModificationDate", dataBase.ModificationDate, sourceFile);

  SaveCatalogueFile(dataBase);
  CommitDescriptionDeletions(PendingDescriptionDeletions());
  CommitDescriptions(PendingDescriptions());
  CommitImageDeletions(PendingImageDeletions());
  ClearPendingLists();
  DataBaseModified() = false;
  if (!CatTree()->Save())
    throw Exception(std::string("Не удалось сохранить категории демонстрационной базы"_w));
}

// The output folder may only hold a demo catalogue made before: anything else is refused, never deleted.
void CheckOutputFolder(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) throw Exception(PathText(folder) + std::string(" - это не папка"_w));
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The program's lock files beside the catalogue belong to it too (every run leaves them).
    if (name != kCatalogueFileName && name != "Data" && name != std::string(kCatalogueFileName) + ".lock" &&
        name != "Data.lock")
      throw Exception(std::string("В папке "_w) + PathText(folder) + std::string(" есть посторонний файл "_w) +
                      PathText(entry.path()) +
                      std::string("; демонстрационная база пишется только в пустую папку или на место прежней"_w));
  }
  if (error) throw Exception(std::string("Не удалось прочитать папку "_w) + PathText(folder));
}

void Run(const fs::path& sourceFile, fs::path output) {
  output = fs::absolute(output).lexically_normal();
  if (!output.has_filename()) output = output.parent_path();
  const TSource source = ReadSource(sourceFile);
  CheckOutputFolder(output);
  // A copy of the program that has the demo open must not see it replaced beneath it.
  std::shared_ptr<TCatalogueLock> lock;
  if (fs::exists(output / kCatalogueFileName) &&
      TCatalogueLock::Take(output / kCatalogueFileName, lock) == TCatalogueLock::TResult::HeldElsewhere)
    throw Exception(std::string("Демонстрационная база "_w) + PathText(output / kCatalogueFileName) +
                    std::string(" открыта в программе: закройте её и соберите снова"_w));

  std::error_code error;
  fs::create_directories(output.parent_path(), error);
  QTemporaryDir staging(codepage::PathToQString(output) + "-XXXXXX");
  if (!staging.isValid())
    throw Exception(std::string("Не удалось создать временную папку рядом с "_w) + PathText(output));
  const fs::path stagingFolder = codepage::PathFromQString(staging.path());
  Generate(source, sourceFile, stagingFolder / kCatalogueFileName);

  fs::remove_all(output, error);
  if (error) throw Exception(std::string("Не удалось удалить прежнюю демонстрационную базу в "_w) + PathText(output));
  fs::rename(stagingFolder, output, error);
  if (error) throw Exception(std::string("Не удалось переместить демонстрационную базу в "_w) + PathText(output));
  staging.setAutoRemove(false);
  // The temporary folder was made for its owner only; the program folder is made as any other folder.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  fs::permissions(output, static_cast<fs::perms>(0777 & ~mask), error);
}

}  // namespace

int main(int argc, char** argv) {
  // Covers are drawn without a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("Использование: make_demo_catalogue <файл-источник.ini> <папка базы>\n", stderr);
    return 2;
  }
  try {
    Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_catalogue: %s\n", codepage::ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}

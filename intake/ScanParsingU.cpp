#include "ScanParsingU.h"

#include <algorithm>
#include <charconv>

#include "CodePageU.h"
#include "SafeFileU.h"
#include "TextFormsU.h"
#include "TextU.h"

namespace fs = std::filesystem;

namespace {

constexpr auto npos = std::string_view::npos;

// The number of an all-digit text; nothing for any other text and for one too long for an integer.
std::optional<int> NumberOf(std::string_view text) {
  if (!IsDigitsOnly(text)) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text between an opening and a closing bracket at the given places (npos when missing); with no
// opening bracket, the text before the closing one, which then cannot be taken out of the name.
struct TBracket {
  std::string text;
  std::size_t open = npos, close = npos;
  bool Removable() const { return open != npos; }
};
TBracket BracketAt(std::string_view name, std::size_t open, std::size_t close) {
  if (open != npos && close != npos && close > open)
    return {std::string(name.substr(open + 1, close - open - 1)), open, close};
  if (open == npos && close != npos) return {std::string(name.substr(0, close))};
  return {};
}

void RemoveBracket(std::string& name, const TBracket& bracket) {
  if (bracket.Removable()) name.erase(bracket.open, bracket.close - bracket.open + 1);
}

// File names compared as the user sees them: in the code page's letter case rules when both are
// Windows-1251 text, byte for byte otherwise.
bool SameFileName(const fs::path& a, const fs::path& b) {
  bool losslessA = true, losslessB = true;
  const std::string textA = codepage::PathText(a, &losslessA), textB = codepage::PathText(b, &losslessB);
  if (losslessA && losslessB) return codepage::SameText(textA, textB);
  return a.native() == b.native();
}

std::string JoinLines(const TTextList& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// The trimmed value after Marker up to the line's end; the line is taken out of Text when it holds one.
std::string CutLine(std::string& text, std::string_view marker) {
  std::string piece;
  CutBetween(text, marker, "\r\n", piece);
  return Trim(piece);
}

// The first non-empty value of the markers, in turn.
std::string CutFirstLine(std::string& text, std::initializer_list<std::string_view> markers) {
  for (const std::string_view marker : markers) {
    std::string value = CutLine(text, marker);
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

bool ExtensionInList(std::string_view extension, std::string_view listText) {
  const std::string ext = codepage::UpperCase(extension);
  const std::string list = codepage::UpperCase(listText);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = list.find(';', start);
    if (std::string_view(list).substr(start, end == npos ? npos : end - start) == ext) return true;
    if (end == npos) return false;
    start = end + 1;
  }
}

std::string FileNameExtension(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == npos ? std::string() : std::string(fileName.substr(dot));
}

std::string FileNameWithoutExt(std::string_view fileName) {
  return std::string(fileName.substr(0, fileName.rfind('.')));
}

TParsedFileName ParseFileName(std::string_view nameText, const TAutoSettValues& sett) {
  std::string name(nameText), origName;
  int year = 0;
  if (sett.IsGetOrigName) {
    const TBracket first = BracketAt(name, name.find('('), name.find(')'));
    const std::optional<int> number = NumberOf(first.text);
    // A year in the first bracket is left for the year step.
    if (!(number && sett.IsGetYear && *number > 1800)) {
      RemoveBracket(name, first);
      origName = first.text;
    }
  }
  if (sett.IsGetYear) {
    const TBracket last = BracketAt(name, name.rfind('('), name.rfind(')'));
    const std::optional<int> number = NumberOf(last.text);
    if (number && *number > 1800) {
      year = *number;
      RemoveBracket(name, last);
    }
  }
  TParsedFileName parsed;
  if (sett.IsGetQual) {
    parsed.Quality.emplace();
    const std::size_t open = name.find('[');
    const std::size_t close = open == npos ? npos : name.find(']', open + 1);
    if (close != npos) {
      const std::string_view inside = std::string_view(name).substr(open + 1, close - open - 1);
      const std::size_t blank = inside.find(' ');
      if (blank != npos) *parsed.Quality = Trim(inside.substr(blank + 1));
    }
  }
  parsed.Name = Trim(name);
  parsed.OrigName = Trim(origName);
  parsed.Year = year;
  return parsed;
}

const fs::path* FindDescriptionFile(const std::vector<fs::path>& textFiles, const fs::path& videoFile,
                                    bool nameEqualToFilmName) {
  if (!nameEqualToFilmName) return textFiles.empty() ? nullptr : &textFiles.front();
  const std::string fileName = videoFile.filename().native();
  const fs::path candidates[] = {fileName + ".txt", FileNameWithoutExt(fileName) + ".txt"};
  for (const fs::path& candidate : candidates)
    for (const fs::path& file : textFiles)
      if (SameFileName(file.filename(), candidate)) return &file;
  return nullptr;
}

std::string ReadDescriptionFile(const fs::path& file, const TAutoSettValues& sett, bool* cut, bool* lossless) {
  bool whole = true;
  const std::string bytes = ReadFileStart(file, kMaxDescriptionFileBytes, &whole);
  std::string text = JoinLines(TextLines(codepage::TextOfFile(bytes, !whole, lossless)));
  if (cut) *cut = !whole;
  if (!sett.IsDeleteDescrFromBeginingToWord) return text;
  const std::string& word = sett.DescrWordToDeleteTo;
  const std::size_t at = codepage::UpperCase(text).find(codepage::UpperCase(word));
  if (at != npos) text.erase(0, at + word.size());
  return Trim(ReplaceAll(text, "О фильме:"_w, ""));
}

std::string ReplaceSeparators(std::string_view text, const std::vector<std::string_view>& separators,
                              std::string_view joiner) {
  std::vector<std::string_view> longestFirst = separators;
  std::stable_sort(longestFirst.begin(), longestFirst.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto match = std::find_if(longestFirst.begin(), longestFirst.end(), [&](std::string_view separator) {
      return !separator.empty() && text.substr(i, separator.size()) == separator;
    });
    if (match == longestFirst.end()) {
      out += text[i++];
    } else {
      out += joiner;
      i += match->size();
    }
  }
  return out;
}

TDescriptionValues ParseDescriptionValues(std::string_view description, std::string_view genreSeparator,
                                          std::string_view actorsSeparator) {
  std::string text = std::string(description) + "\r\n";
  TDescriptionValues values;
  values.Actors = CutFirstLine(text, {"Актеры:"_w, "В ролях:"_w});
  // The last spelling has a Latin "c" as its sixth letter, as descriptions typed in haste do.
  const std::string latinC = std::string("Режис"_w) + "c" + std::string("ер:"_w);
  values.Producer = CutFirstLine(text, {"Режиссер:"_w, "Режиссёр:"_w, "Режисёр:"_w, "Режисер:"_w, latinC});
  values.Genre = codepage::LowerCase(CutLine(text, "Жанр:"_w));
  std::string producedBy;
  for (const std::string_view marker : {"Выпущено:"_w, "Страна:"_w, "Компания:"_w}) {
    const std::string part = CutLine(text, marker);
    if (part.empty()) continue;
    if (!producedBy.empty()) producedBy += ", ";
    producedBy += part;
  }
  values.ProducedBy = Trim(producedBy);
  // A field without a separator of its own keeps its items as they were written.
  if (!genreSeparator.empty()) values.Genre = ReplaceSeparators(values.Genre, {", ", "/", " / "}, genreSeparator);
  if (!actorsSeparator.empty()) values.Actors = ReplaceSeparators(values.Actors, {", ", "; "}, actorsSeparator);
  values.Description = Trim(text);
  return values;
}

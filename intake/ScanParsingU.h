#pragma once
// What the auto-fill scan reads out of names and texts: the extension filter, the title, original title,
// year and quality in a file name's brackets, the description file beside a video file, and the genre,
// director, actors and maker lines of a description. Pure functions on Windows-1251 text and paths; they
// touch no program-wide object and run on the scan's worker.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SettingsU.h"

// Whether Extension (with its point) is an item of ListText: the list is split at ";" into items that are
// not trimmed, and both sides are compared without regard to letter case. An empty item takes names
// without an extension.
bool ExtensionInList(std::string_view extension, std::string_view listText);
// The extension of a file name with its point ('' when the name has no point), and the name without it.
std::string FileNameExtension(std::string_view fileName);
std::string FileNameWithoutExt(std::string_view fileName);

// What ParseFileName reads out of a name.
struct TParsedFileName {
  std::string Name;                    // trimmed, without the brackets taken out
  std::string OrigName;                // the first bracket, trimmed (IsGetOrigName)
  int Year = 0;                        // the last bracket when it is a number above 1800 (IsGetYear)
  std::optional<std::string> Quality;  // after the first blank inside the first "[...]" (IsGetQual only)
  bool operator==(const TParsedFileName&) const = default;
};
// The name's brackets as the [Auto] keys IsGetOrigName, IsGetYear and IsGetQual ask. A bracket of digits
// too long for an integer is no number.
TParsedFileName ParseFileName(std::string_view name, const TAutoSettValues& sett);

// The description file of a video file among the ".txt" files of its folder (names in any letter case,
// sorted): with IsDescrNameEqualToFilmName the one named after the video file's full name and ".txt", else
// the one named after its name without the extension; otherwise the first of them. Null when none fits.
const std::filesystem::path* FindDescriptionFile(const std::vector<std::filesystem::path>& textFiles,
                                                 const std::filesystem::path& videoFile, bool nameEqualToFilmName);
// The most of a description file that is read: a longer one is cut there.
inline constexpr std::size_t kMaxDescriptionFileBytes = 1048576;
// The lines of a description file as the description text (lines joined by CR LF); with
// IsDeleteDescrFromBeginingToWord cut to what follows the first DescrWordToDeleteTo (any letter case; all
// of it when the word is missing), every "О фильме:" removed and trimmed. Only the first
// kMaxDescriptionFileBytes are read; *Cut (when given) tells whether the file was longer. The bytes are read by
// codepage::TextOfFile's rule; *Lossless (when given) tells whether every character was kept. EInOutError when
// unreadable.
std::string ReadDescriptionFile(const std::filesystem::path& file, const TAutoSettValues& sett, bool* cut = nullptr,
                                bool* lossless = nullptr);

// The values ParseDescriptionValues takes out of a description.
struct TDescriptionValues {
  std::string Genre, Actors, Producer, ProducedBy;
  std::string Description;  // the rest, trimmed
  bool operator==(const TDescriptionValues&) const = default;
};
// Takes the lines "Актеры:"/"В ролях:", "Режиссер:" (and its misspellings), "Жанр:", "Выпущено:",
// "Страна:" and "Компания:" out of the description. The genre is lower-cased and its items joined by
// GenreSeparator, the actors' by ActorsSeparator.
TDescriptionValues ParseDescriptionValues(std::string_view description, std::string_view genreSeparator,
                                          std::string_view actorsSeparator);
// The text with every separator of Separators replaced by Joiner, in one pass that takes at each place the
// longest separator that fits, so " / " is never split as "/".
std::string ReplaceSeparators(std::string_view text, const std::vector<std::string_view>& separators,
                              std::string_view joiner);

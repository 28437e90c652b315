#pragma once
// Small routines every part of the program shares: the program's folders, file lists, recursive folder
// deletion, input validators, text search and cutting between markers, file links, opening links with
// the desktop, the message box, the program's own pictures, two colour helpers and the password scramble.
// Texts are Windows-1251; paths are std::filesystem::path. Date and time validators live in TextFormsU.h.

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TextU.h"

class QPainter;
class QRect;
class QColor;

// ---- Program folders (each path ends with "/") -------------------------------------------------------

// Points the program folder elsewhere (tests use a temporary folder); an empty path restores the default,
// the folder of the running executable.
void SetProgramFolder(const std::filesystem::path& folder);
std::filesystem::path GetProgramFolder();
std::filesystem::path GetPluginsFolder();
std::filesystem::path GetFilmCardsFolder();
// Created with its parents when missing; an empty path when that fails.
std::filesystem::path GetSkinsFolder();
// Created when missing.
std::filesystem::path GetTempFolder();
// The user's home folder: $HOME when it is an absolute path, else the account's home folder, else "/".
std::filesystem::path GetHomeFolder();
std::filesystem::path GetThemeTemplatePath(std::string_view theme);
std::filesystem::path GetThemeStylePath(std::string_view theme);
std::filesystem::path GetThemePreviewPath(std::string_view theme);
bool ThemeExists(std::string_view theme);
// Unchanged when empty, absolute, holding ":\" or beginning "\\"; otherwise the program folder followed by
// the path without one leading separator, its backslashes turned into "/". The text is a stored path
// (either form of codepage::StoredPathText).
std::filesystem::path ExpandProgramRelativePath(std::string_view stored);

// ---- Files --------------------------------------------------------------------------------------------

// Image kinds by extension (jpg, jpeg, gif, png, bmp in any letter case). The image module may widen this.
bool IsImageFile(const std::filesystem::path& path);
// Appends the image files of the folder (no recursion), sorted by name.
void ListImageFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& list);
// Deletes the folder with everything in it and returns true. Symbolic links are removed as links, never
// followed. A file that cannot be deleted raises Exception "Не удалось удалить файл <path>"; a failure to
// remove the folder itself is ignored.
bool DeleteFolderTree(const std::filesystem::path& folder);
// Size in bytes; -1 when the file cannot be opened for reading.
std::int64_t FileSizeOf(const std::filesystem::path& path);
// Names of the folders inside folder that hold a file of that name, sorted by name (code page rules) so the
// list does not depend on the file system's order. A name outside the code page is left out: it could not
// be stored in the settings. Empty when folder is missing.
std::vector<std::string> ListFoldersHolding(const std::filesystem::path& folder, std::string_view fileName);
// File name (after the last "/" or "\") without the part from its last point on.
std::string ExtractFileNameWithoutExt(std::string_view path);
std::string BackslashesToSlashes(std::string_view text);

// The number and text helpers (Trim, TryStrToInt, SplitAtMarkers, ...) are in TextU.h (base/).


// ---- Links and the desktop ---------------------------------------------------------------------------

// The maker's web site.
inline constexpr std::string_view kHomePageUrl = "https://kadrolix.example.org/";
// Its pages of toolbar skins and of web-search plug-ins.
inline constexpr std::string_view kSkinsPageUrl = "https://kadrolix.example.org/skins/";
inline constexpr std::string_view kPluginsPageUrl = "https://kadrolix.example.org/plugins/";

// The visible text of a link to a video file: "%FILENAME%" gives the bare name, "%FULLFILENAME%" or a
// blank setting the full path, anything else is the caption itself.
std::string FileLinkCaption(std::string_view path, std::string_view fileUrlText);
// <a href="file:///..." title="path">caption</a>, with the href percent-encoded and the texts escaped.
std::string FileLinkHtml(std::string_view path, std::string_view fileUrlText);
// The same with the caption as the setting [RecordWindow] FileUrlText says (the full path without a
// settings store).
std::string FileLinkCaption(std::string_view path);
std::string FileLinkHtml(std::string_view path);
// The percent-encoded file URL of a path (backslashes become "/").
std::string FileUrlOf(std::string_view path);
// The file URL of a path's own bytes, plain ASCII whatever letters the path holds.
std::string FileUrlOfPath(const std::filesystem::path& path);
// Path text (UTF-8 bytes) as HTML: the characters of the code page escaped, every other one as a numeric
// character reference, so that a page in Windows-1251 shows the real name.
std::string HtmlPathText(std::string_view path);
// The link of a file found on disk: the href percent-encodes the path's own bytes, so that it opens the file
// also when its name has characters outside the code page or is no valid UTF-8; the title and caption show
// the path through HtmlPathText.
std::string FileLinkHtmlOfPath(const std::filesystem::path& path, std::string_view fileUrlText);

// Hands a link to the desktop when it is safe: http, https and mailto addresses (and "www." ones, as
// http); an existing local file (an absolute path or a file: URL) that is not executable, or a folder;
// "[program] /select,<path>" opens the folder holding the path and starts nothing. Anything else is
// refused with a warning and false. Nothing passes through a shell.
bool ShellOpen(std::string_view target);
bool OpenHomePage();
// The message box of the installed services: IDYES, IDNO, IDCANCEL or IDOK.
int ShowMessageBox(std::string_view caption, std::string_view text, unsigned flags);

// ---- The program's own pictures ----------------------------------------------------------------------

// Null images when there is no such resource.
QImage LoadJpegResource(std::string_view name);
QImage LoadJpegResourceToBitmap(std::string_view name);
// The first frame of the GIF.
QImage LoadGifResource(std::string_view name);

// ---- Colours ($00BBGGRR numbers; ColorTextU turns them into QColor) -------------------------------

// Mode 1 darkens each channel by percent of itself; any other mode lightens it by percent of the rest to 255.
std::uint32_t ShadeColor(int mode, std::uint32_t color, int percent);
// Rows from the top and bottom edges blend from edgeColor toward centreColor, the middle band in between
// filled; rectangles lower than 2 pixels are left alone.
void FillMirroredGradient(QPainter& painter, const QRect& rect, std::uint32_t edgeColor, std::uint32_t centreColor);
void FillMirroredGradient(QImage& image, const QRect& rect, std::uint32_t edgeColor, std::uint32_t centreColor);

// ---- Password scramble -------------------------------------------------------------------------------

// A reversible scramble of a stored password: same length, printable characters stay printable and
// never become a blank or a double quote; blanks, quotes and control characters stay as they are.
std::string ScrambleText(std::string_view text);
std::string UnscrambleText(std::string_view text);

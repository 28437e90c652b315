#include "CommonU.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <mutex>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "HtmlTextU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "VariantU.h"

namespace fs = std::filesystem;

// ---- Program folders ---------------------------------------------------------------------------------

namespace {

fs::path& ProgramFolderOverride() {
  static fs::path folder;
  return folder;
}

// A folder path with exactly one trailing separator.
fs::path WithTrailingSlash(fs::path p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s.back() == '/' ? s : s + "/");
}

fs::path PathFromText(std::string_view text) { return fs::path(codepage::ToUtf8(text)); }

}  // namespace

void SetProgramFolder(const fs::path& folder) {
  ProgramFolderOverride() = folder.empty() ? fs::path() : WithTrailingSlash(folder);
}

fs::path GetProgramFolder() {
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  static const fs::path exeFolder = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? WithTrailingSlash(fs::current_path(ec)) : WithTrailingSlash(exe.parent_path());
  }();
  return exeFolder;
}

fs::path GetPluginsFolder() { return GetProgramFolder() / "Plugins/"; }
fs::path GetFilmCardsFolder() { return GetProgramFolder() / "FilmCards/"; }

fs::path GetSkinsFolder() {
  const fs::path folder = GetProgramFolder() / "Skins/";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return {};
  }
  return folder;
}

fs::path GetTempFolder() {
  const fs::path folder = GetProgramFolder() / "TMP/";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

fs::path GetHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return WithTrailingSlash(home);
  // Without $HOME (a service, a cleared environment) the account tells.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return WithTrailingSlash(found->pw_dir);
  return fs::path("/");
}

namespace {
fs::path ThemeFile(std::string_view theme, const char* name) {
  return GetFilmCardsFolder() / PathFromText(theme) / name;
}
}  // namespace

fs::path GetThemeTemplatePath(std::string_view theme) { return ThemeFile(theme, "FilmCard.html"); }
fs::path GetThemeStylePath(std::string_view theme) { return ThemeFile(theme, "FilmCard.css"); }
fs::path GetThemePreviewPath(std::string_view theme) { return ThemeFile(theme, "Preview.jpg"); }

bool ThemeExists(std::string_view theme) {
  std::error_code ec;
  return fs::exists(GetThemeTemplatePath(theme), ec);
}

fs::path ExpandProgramRelativePath(std::string_view stored) {
  const std::string path = codepage::PathOfStoredText(stored).native();
  if (path.empty() || path.front() == '/' || path.find(":\\") != std::string::npos || path.starts_with("\\\\"))
    return fs::path(path);
  std::string rest(path);
  if (rest.front() == '\\') rest.erase(0, 1);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return GetProgramFolder() / fs::path(rest);
}

// ---- Files --------------------------------------------------------------------------------------------

bool IsImageFile(const fs::path& path) {
  const std::string ext = codepage::PathExtension(path);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".png" || ext == ".bmp";
}

void ListImageFiles(const fs::path& folder, std::vector<fs::path>& list) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (IsImageFile(it->path()) && !it->is_directory(ec)) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  list.insert(list.end(), found.begin(), found.end());
}

namespace {

void DeleteTree(const fs::path& folder) {
  std::error_code ec;
  // Our own folder must be writable and searchable for its entries to go.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    // symlink_status: a link is removed as a link and its target is never entered.
    const fs::file_status st = fs::symlink_status(entry, ec);
    if (!ec && fs::is_directory(st)) {
      DeleteTree(entry);
      continue;
    }
    std::error_code removeError;
    if (!fs::remove(entry, removeError) || removeError)
      throw Exception(std::string("Не удалось удалить файл "_w) + codepage::FromUtf8(entry.string()));
  }
  fs::remove(folder, ec);  // a folder that stays is not an error here
}

}  // namespace

bool DeleteFolderTree(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(st)) return true;
  if (fs::is_symlink(st)) {  // a link given as the folder: only the link goes
    fs::remove(folder, ec);
    return true;
  }
  DeleteTree(folder);
  return true;
}

std::int64_t FileSizeOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  const auto size = in.tellg();
  return size < 0 ? -1 : static_cast<std::int64_t>(size);
}

std::vector<std::string> ListFoldersHolding(const fs::path& folder, std::string_view fileName) {
  std::vector<std::string> names;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryEc;
    if (!it->is_directory(entryEc) || !fs::is_regular_file(it->path() / fileName, entryEc)) continue;
    bool lossless = true;
    std::string name = codepage::PathText(it->path().filename(), &lossless);
    if (lossless) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return codepage::CompareText(a, b) < 0; });
  return names;
}

std::string ExtractFileNameWithoutExt(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string BackslashesToSlashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// ---- Links and the desktop ---------------------------------------------------------------------------

std::string FileLinkCaption(std::string_view path, std::string_view fileUrlText) {
  if (fileUrlText == "%FILENAME%") {
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  if (fileUrlText == "%FULLFILENAME%" || Trim(fileUrlText).empty()) return std::string(path);
  return std::string(fileUrlText);
}

namespace {

// The file URL of a path's bytes as the file system holds them: every byte outside the unreserved set and
// "/" and ":" percent-encoded, so that the URL is plain ASCII and names the same bytes back.
std::string FileUrlOfBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(8 + bytes.size() * 3, '\0');
  std::size_t n = 0;
  for (const char ch : std::string_view("file://")) out[n++] = ch;
  if (bytes.empty() || bytes.front() != '/') out[n++] = '/';
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // ASCII ranges, not isalnum: the locale the GUI library sets would count some high bytes as letters.
    const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (alnum || b == '-' || b == '_' || b == '.' || b == '~' || b == '/' || b == ':') {
      out[n++] = ch;
    } else {
      out[n++] = '%';
      out[n++] = kHex[b >> 4];
      out[n++] = kHex[b & 0x0F];
    }
  }
  out.resize(n);
  return out;
}

std::string LinkHtml(std::string_view url, std::string_view pathText, std::string_view fileUrlText) {
  return "<a href=\"" + HtmlEscape(url) + "\" title=\"" + HtmlEscape(pathText) + "\">" +
         HtmlEscape(FileLinkCaption(pathText, fileUrlText)) + "</a>";
}

}  // namespace

std::string FileUrlOf(std::string_view path) { return FileUrlOfBytes(codepage::ToUtf8(BackslashesToSlashes(path))); }

std::string FileUrlOfPath(const fs::path& path) { return FileUrlOfBytes(path.native()); }

std::string FileLinkHtml(std::string_view path, std::string_view fileUrlText) {
  return LinkHtml(FileUrlOf(path), path, fileUrlText);
}

std::string HtmlPathText(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    const char32_t cp = codepage::DecodeUtf8(path, i);
    const int byte = codepage::ByteOfCodePoint(cp);
    if (byte >= 0)
      out += HtmlEscape(std::string(1, static_cast<char>(byte)));
    else
      out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
  }
  return out;
}

std::string FileLinkHtmlOfPath(const fs::path& path, std::string_view fileUrlText) {
  const std::string_view bytes = path.native();
  std::string caption;
  if (fileUrlText == "%FILENAME%") {
    const std::size_t slash = bytes.find_last_of("/\\");
    caption = HtmlPathText(slash == std::string_view::npos ? bytes : bytes.substr(slash + 1));
  } else if (fileUrlText == "%FULLFILENAME%" || Trim(fileUrlText).empty()) {
    caption = HtmlPathText(bytes);
  } else {
    caption = HtmlEscape(fileUrlText);
  }
  return "<a href=\"" + HtmlEscape(FileUrlOfBytes(bytes)) + "\" title=\"" + HtmlPathText(bytes) + "\">" + caption +
         "</a>";
}

namespace {
std::string_view FileUrlTextSetting() {
  return Settings ? std::string_view(Settings->RecordWindow.FileUrlText) : std::string_view();
}
}  // namespace

std::string FileLinkCaption(std::string_view path) { return FileLinkCaption(path, FileUrlTextSetting()); }
std::string FileLinkHtml(std::string_view path) { return FileLinkHtml(path, FileUrlTextSetting()); }


namespace {

// The local path of a file: URL (UTF-8, percent-decoded); empty when it names another host or is malformed.
fs::path LocalPathOfFileUrl(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "file:"
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !codepage::SameText(host, "localhost")) return {};
    rest.remove_prefix(slash);
  }
  bool malformed = false;
  const std::string decoded = PercentDecode(rest, &malformed);
  if (malformed) return {};
  return fs::path(decoded);
}

bool RefuseLink(std::string_view target) {
  Services().MessageBox(std::string(kApplicationTitle),
                        std::string("Ссылка не может быть открыта: "_w) + std::string(target),
                        MB_OK | MB_ICONWARNING);
  return false;
}

// An existing folder, or an existing regular file that nobody may execute and that is no desktop entry.
bool IsSafeLocalTarget(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return false;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return false;
  if (fs::is_directory(st)) return true;
  if (!fs::is_regular_file(st)) return false;
  const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((st.permissions() & exec) != fs::perms::none) return false;
  return !codepage::HasExtension(path, ".desktop");
}

}  // namespace

bool ShellOpen(std::string_view target) {
  const std::string link = Trim(target);
  if (StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://") || StartsWithNoCase(link, "mailto:"))
    return Services().OpenUrl(link);
  if (StartsWithNoCase(link, "www.")) return Services().OpenUrl("http://" + link);
  const std::size_t select = codepage::LowerCase(link).find("/select,");
  if (select != std::string::npos) {
    // "[program] /select,<path>" shows where a file is: the folder holding it is opened; neither the
    // program named before the marker nor the file itself is ever started.
    const fs::path path = PathFromText(TrimLeft(std::string_view(link).substr(select + 8)));
    std::error_code ec;
    const fs::path folder = path.parent_path();
    if (path.is_absolute() && fs::is_directory(folder, ec)) return Services().OpenLocalFile(folder);
    return RefuseLink(link);
  }
  fs::path path;
  if (StartsWithNoCase(link, "file:"))
    path = LocalPathOfFileUrl(link);
  else if (link.find(':') == std::string::npos)
    path = PathFromText(link);
  if (!IsSafeLocalTarget(path)) return RefuseLink(link);
  return Services().OpenLocalFile(path);
}

bool OpenHomePage() { return ShellOpen(kHomePageUrl); }

int ShowMessageBox(std::string_view caption, std::string_view text, unsigned flags) {
  return Services().MessageBox(std::string(caption), std::string(text), flags);
}

// ---- The program's own pictures ----------------------------------------------------------------------

// Outside any namespace, as the resource initialiser must be.
static void InitResources() { Q_INIT_RESOURCE(kadrolix_resources); }

namespace {
QImage LoadResource(std::string_view name, const char* format) {
  static std::once_flag once;
  std::call_once(once, InitResources);
  QImageReader reader(":/images/" + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), format);
  reader.setDecideFormatFromContent(false);
  return reader.read();
}
}  // namespace

QImage LoadJpegResource(std::string_view name) { return LoadResource(name, "jpeg"); }

QImage LoadJpegResourceToBitmap(std::string_view name) {
  const QImage image = LoadJpegResource(name);
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QImage LoadGifResource(std::string_view name) { return LoadResource(name, "gif"); }

// ---- Colours -----------------------------------------------------------------------------------------

std::uint32_t ShadeColor(int mode, std::uint32_t color, int percent) {
  // Multiply, then divide with rounding; the result stays within 0..255 for percent 0..100.
  const auto div = [](int a) { return static_cast<int>(std::lround(a / 100.0)); };
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int c = static_cast<int>((color >> shift) & 0xFF);
    int v = mode == 1 ? c - div(c * percent) : c + div((255 - c) * percent);
    v = std::clamp(v, 0, 255);
    out |= static_cast<std::uint32_t>(v) << shift;
  }
  return out;
}

namespace {

template <typename FillRow>
void MirroredGradient(const QRect& rect, std::uint32_t edgeColor, std::uint32_t centreColor, FillRow fill) {
  const int height = rect.height();
  if (height < 2) return;
  const int e = height / 2;
  const int top = rect.top(), bottom = rect.top() + height;
  const auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  QColor row;
  for (int f = 0; f <= e; ++f) {
    int rgb[3];
    for (int k = 0; k < 3; ++k) {
      const int edge = channel(edgeColor, 8 * k), centre = channel(centreColor, 8 * k);
      rgb[k] = std::clamp(edge - f * ((edge - centre) / e), 0, 255);
    }
    row = QColor(rgb[0], rgb[1], rgb[2]);
    fill(QRect(rect.left(), top + f, rect.width(), 1), row);
    fill(QRect(rect.left(), bottom - f - 1, rect.width(), 1), row);
  }
  if (bottom - e > top + e) fill(QRect(rect.left(), top + e, rect.width(), bottom - e - (top + e)), row);
}

}  // namespace

void FillMirroredGradient(QPainter& painter, const QRect& rect, std::uint32_t edgeColor, std::uint32_t centreColor) {
  MirroredGradient(rect, edgeColor, centreColor, [&](const QRect& r, const QColor& c) { painter.fillRect(r, c); });
}

void FillMirroredGradient(QImage& image, const QRect& rect, std::uint32_t edgeColor, std::uint32_t centreColor) {
  QPainter painter(&image);
  FillMirroredGradient(painter, rect, edgeColor, centreColor);
}

// ---- Password scramble -------------------------------------------------------------------------------

namespace {

// The scramble rotates each character within the printable characters of the code page, so a scrambled
// password stays printable and fits on an INI line. Blank and double quote stay as they are, so that no
// other character turns into one (INI values lose blanks and one pair of quotes at their ends when read);
// control characters, DEL and the unassigned 0x98 stay as they are too.
constexpr bool IsScrambled(unsigned char c) { return c > 0x20 && c != '"' && c != 0x7F && c != 0x98; }

constexpr std::size_t kScrambledCount = 0x100 - 0x21 - 3;

constexpr std::array<unsigned char, kScrambledCount> MakePrintable() {
  std::array<unsigned char, kScrambledCount> t{};
  std::size_t n = 0;
  for (int c = 0x21; c <= 0xFF; ++c)
    if (IsScrambled(static_cast<unsigned char>(c))) t[n++] = static_cast<unsigned char>(c);
  return t;
}
constexpr auto kPrintable = MakePrintable();
static_assert(kPrintable.back() == 0xFF);

constexpr std::array<int, 256> MakeIndex() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kPrintable.size(); ++i) t[kPrintable[i]] = static_cast<int>(i);
  return t;
}
constexpr auto kPrintableIndex = MakeIndex();

// Shift of characters at odd (1st, 3rd...) and at even positions.
constexpr int kOddShift = 7;
constexpr int kEvenShift = 13;

char Rotate(char ch, int shift) {
  const auto c = static_cast<unsigned char>(ch);
  const int i = kPrintableIndex[c];
  if (i < 0) return ch;
  const int n = static_cast<int>(kPrintable.size());
  return static_cast<char>(kPrintable[static_cast<std::size_t>(((i + shift) % n + n) % n)]);
}

}  // namespace

std::string ScrambleText(std::string_view text) {
  // Characters at odd positions are put in front in turn, those at even positions appended in turn.
  std::string front, back;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 2 == 0)
      front += Rotate(text[i], kOddShift);
    else
      back += Rotate(text[i], kEvenShift);
  }
  return std::string(front.rbegin(), front.rend()) + back;
}

std::string UnscrambleText(std::string_view text) {
  const std::size_t oddCount = (text.size() + 1) / 2;
  std::string out(text.size(), '\0');
  for (std::size_t k = 0; k < oddCount; ++k) out[2 * k] = Rotate(text[oddCount - 1 - k], -kOddShift);
  for (std::size_t k = oddCount; k < text.size(); ++k) out[2 * (k - oddCount) + 1] = Rotate(text[k], -kEvenShift);
  return out;
}

#include "RecordFolderU.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <set>
#include <unordered_set>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "FailureLogU.h"
#include "PendingJournalU.h"
#include "SafeFileU.h"

using codepage::MessagePathText;
using codepage::PathText;
#include "SDataBaseU.h"
#include "TextFormsU.h"

namespace fs = std::filesystem;

TImageSettValues CurrentImageSettings() {
  if (Settings) return static_cast<const TImageSettValues&>(Settings->Image);
  return TImageSettValues();
}

namespace {

std::string Msg(std::string_view text) { return std::string(text); }

// Present on disk, a dangling symbolic link included.
bool Present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool IsLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

bool SamePath(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

bool Listed(const TPathList& list, const fs::path& p) {
  return std::any_of(list.begin(), list.end(), [&](const fs::path& e) { return SamePath(e, p); });
}

void AppendOnce(TPathList& list, const fs::path& p) {
  if (!Listed(list, p)) list.push_back(p);
}

// A real folder (never a link), created with its parents when missing, and noted in the journal of the
// catalogue of CatalogueDir first, so that a run that ends unsaved takes it back. Record names the record
// whose folder (or thumbnail folder) it is, for the message about a link.
fs::path ForceFolder(const fs::path& CatalogueDir, const fs::path& folder, const std::string& record) {
  std::error_code ec;
  const auto st = fs::symlink_status(folder, ec);
  if (fs::is_symlink(st)) throw ELinkedRecordFolder(record);
  if (!fs::is_directory(st)) {
    if (!fs::exists(st)) {
      NoteNewPendingFolder(CatalogueDir, folder);
      fs::create_directories(folder, ec);
    }
    const auto now = fs::symlink_status(folder, ec);
    if (!fs::is_directory(now) || fs::is_symlink(now))
      throw Exception(Msg("Не удалось создать директорию "_w) + MessagePathText(folder));
  }
  return folder / "";
}

// Deletes a file (a link as a link); false when it exists and cannot be deleted.
bool DeleteFile(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  return !ec;
}

std::string RenameFailure(const fs::path& from, const fs::path& to) {
  return Msg("Не удалось переименовать файл\r\n"_w) + MessagePathText(from) + Msg("\r\nв\r\n"_w) + MessagePathText(to);
}

// Every line of Text ends with CR LF: nothing to join again.
bool EndsEveryLineWithCrLf(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') return false;
    if (text[i] == '\r') {
      if (i + 1 == text.size() || text[i + 1] != '\n') return false;
      ++i;
    }
  }
  return text.empty() || text.back() == '\n';
}

std::string JoinLines(std::string_view text) {
  // Cards and descriptions written here are so already; splitting them would only cost.
  if (EndsEveryLineWithCrLf(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (const std::string& line : TextLines(text)) {
    out.append(line);
    out += "\r\n";
  }
  return out;
}

bool BlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Runs Handle on each entry; on a failure the handled entries leave the list and the failure goes on.
template <class Handle>
void ProcessList(TPathList& list, Handle handle) {
  std::size_t i = 0;
  try {
    for (; i < list.size(); ++i) handle(list[i]);
  } catch (...) {
    list.erase(list.begin(), list.begin() + std::ptrdiff_t(i));
    throw;
  }
  list.clear();
}

// Raises ELinkedRecordFolder when the record folder that holds File, or its thumbnail folder when Thumbnails,
// is a symbolic link: nothing is deleted, renamed or written through it.
void RefuseLinkedFolder(const fs::path& file, bool thumbnails) {
  const fs::path folder = file.parent_path();
  if (IsLink(folder) || (thumbnails && IsLink(folder / kThumbnailFolderName)))
    throw ELinkedRecordFolder(folder.filename().string());
}

void DeleteImagesWithThumbnails(TPathList& list) {
  ProcessList(list, [](const fs::path& image) {
    RefuseLinkedFolder(image, true);
    if (Present(image) && !DeleteFile(image))
      throw Exception(Msg("Не удалось удалить файл изображения "_w) + MessagePathText(image));
    // Also when the image is gone already: a save cut short between the two is carried out again.
    const fs::path thumb = GetThumbnailFileName(image);
    if (Present(thumb) && !DeleteFile(thumb))
      throw Exception(Msg("Не удалось удалить файл изображения "_w) + MessagePathText(thumb));
  });
}

}  // namespace

// ---- Folders and names --------------------------------------------------------------------------------

fs::path RecordFolderPath(const fs::path& CatalogueDir, int Key) {
  return CatalogueDir / "Data" / std::to_string(Key);
}

std::unordered_set<std::string> RecordFolderNames(const TSDataBase& db) {
  std::unordered_set<std::string> names;
  if (db.FileName.empty()) return names;
  std::error_code error;
  for (fs::directory_iterator it(RecordFolderPath(db.GetFileDir(), 0).parent_path(), error), end; !error && it != end;
       it.increment(error))
    names.insert(it->path().filename().string());
  return names;
}

ELinkedRecordFolder::ELinkedRecordFolder(std::string record)
    : Exception(LeftRecordsText({record})), record_(std::move(record)) {}

fs::path GetRecordFolderOf(const fs::path& CatalogueDir, int Key) {
  const fs::path folder = RecordFolderPath(CatalogueDir, Key);
  // Without a catalogue folder the files would land in the working folder.
  if (CatalogueDir.empty()) throw Exception(Msg("Не удалось создать директорию "_w) + MessagePathText(folder));
  return ForceFolder(CatalogueDir, folder, std::to_string(Key));
}

fs::path RecordFolderToRead(const fs::path& CatalogueDir, int Key) {
  const fs::path folder = RecordFolderPath(CatalogueDir, Key);
  if (CatalogueDir.empty()) throw Exception(Msg("Не удалось создать директорию "_w) + MessagePathText(folder));
  std::error_code ec;
  const auto st = fs::symlink_status(folder, ec);
  if (!fs::exists(st)) return {};
  if (fs::is_symlink(st)) throw ELinkedRecordFolder(std::to_string(Key));
  if (!fs::is_directory(st))
    throw Exception(Msg("Не удалось создать директорию "_w) + MessagePathText(folder));
  return folder / "";
}

fs::path GetThumbnailFolderOf(const fs::path& CatalogueDir, int Key) {
  return ForceFolder(CatalogueDir, GetRecordFolderOf(CatalogueDir, Key) / kThumbnailFolderName, std::to_string(Key));
}

fs::path GetThumbnailFileName(const fs::path& ImageFile) {
  return ImageFile.parent_path() / kThumbnailFolderName / ImageFile.filename();
}

fs::path GetImageFileOfThumbnail(const fs::path& ThumbFile) {
  // Only the record's own thumbnail folder, the file's parent, is taken out: a "Thumbnails" higher up
  // belongs to the path of the catalogue.
  const fs::path folder = ThumbFile.parent_path();
  if (folder.filename() != kThumbnailFolderName) return ThumbFile;
  return folder.parent_path() / ThumbFile.filename();
}

void DeleteRecordFolder(const fs::path& CatalogueDir, int Key) {
  DeleteFolderTree(RecordFolderPath(CatalogueDir, Key));
  GetRecordFolderOf(CatalogueDir, Key);
}

// ---- Images -------------------------------------------------------------------------------------------

void ListJpegFiles(TPathList& List, const fs::path& Folder, TPathList* Skipped) {
  List.clear();
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> found;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (!codepage::HasExtension(name, ".jpg")) continue;
    // The entry's own type: a link is a link, never what it points at. The folder listing tells both
    // without a stat on most file systems.
    std::error_code kind;
    const bool regular = !it->is_symlink(kind) && !kind && it->is_regular_file(kind) && !kind;
    if (!regular) {
      std::error_code ignored;
      if (Skipped && !fs::is_directory(it->symlink_status(ignored))) Skipped->push_back(Folder / name);
      continue;
    }
    found.emplace_back(codepage::FromUtf8(name.string()), Folder / name);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const int c = codepage::CompareText(a.first, b.first);
    return c != 0 ? c < 0 : codepage::CompareStr(a.first, b.first) < 0;
  });
  for (auto& entry : found) List.push_back(std::move(entry.second));
}

void GetRecordImagesOf(const fs::path& CatalogueDir, TPathList& List, int Key) {
  const fs::path folder = RecordFolderToRead(CatalogueDir, Key);
  if (folder.empty())
    List.clear();
  else
    ListJpegFiles(List, folder);
}

void AppendRecordImagesOf(const fs::path& CatalogueDir, int Key, TPathList& List) {
  try {
    TPathList images;
    GetRecordImagesOf(CatalogueDir, images, Key);
    List.insert(List.end(), images.begin(), images.end());
  } catch (...) {
    throw Exception(Msg("Ошибка при удалении изображений."_w));
  }
}

std::string ImageNumberText(int Number) { return IntToZeroPaddedText(Number, 3); }

namespace {
// Saves a picture already at thumbnail size in the record's thumbnail folder under ImageFile's name.
fs::path SaveThumbnail(const fs::path& CatalogueDir, int Key, const QImage& Thumb, const fs::path& ImageFile) {
  const fs::path target = GetThumbnailFolderOf(CatalogueDir, Key) / ImageFile.filename();
  SaveBitmapAsJpeg(Thumb, target);
  return target;
}

// More images than any record holds; the search for a free number stops here.
constexpr int kMaxImageNumber = 1'000'000;

fs::path ImageFileName(const fs::path& folder, int number) { return folder / (ImageNumberText(number) + ".jpg"); }
}  // namespace

fs::path GetFreeImageFileName(const fs::path& CatalogueDir, int Key) {
  const fs::path folder = GetRecordFolderOf(CatalogueDir, Key);
  for (int n = 0; n < kMaxImageNumber; ++n)
    if (!Present(ImageFileName(folder, n))) return ImageFileName(folder, n);
  throw Exception(Msg("Не удалось создать файл изображения в "_w) + MessagePathText(folder));
}

void DiscardClaimedImage(const fs::path& Image) {
  DeleteFile(Image);
  ForgetDeletedFiles({Image});
}

fs::path ClaimFreeImageFileName(const fs::path& CatalogueDir, int Key) {
  // A link or a file in the folder's place raises here, before anything is noted.
  RecordFolderToRead(CatalogueDir, Key);
  const fs::path folder = RecordFolderPath(CatalogueDir, Key);
  for (int n = 0; n < kMaxImageNumber; ++n) {
    const fs::path name = ImageFileName(folder, n);
    if (Present(name)) continue;
    // Noted before it lands: a run that ends before the save leaves no image that no save listed. The
    // folders are made after, so that their lines are written with the file's in one flush.
    try {
      NoteNewPendingFile(CatalogueDir, name);
    } catch (...) {
      return {};
    }
    try {
      GetRecordFolderOf(CatalogueDir, Key);
    } catch (...) {
      ForgetDeletedFiles({name});
      throw;
    }
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    // Another thread's file under the name shares the line; a name that could not be had gives it up.
    if (errno != EEXIST) {
      ForgetDeletedFiles({name});
      return {};
    }
  }
  return {};
}

fs::path AddRecordImageOf(const fs::path& CatalogueDir, int Key, QImage& Bitmap, bool Resize,
                          const TImageSettValues& Options, std::string* Error) {
  const auto fail = [&](std::string message) {
    if (Error) *Error = std::move(message);
    return fs::path();
  };
  if (Bitmap.width() <= 0 || Bitmap.height() <= 0) return fail(Msg("Пустое изображение не добавлено"_w));
  fs::path target;
  try {
    if (Resize) ResizeImage(Bitmap, Options.IsResizeByWidth, Options.NewWidth, Options.NewHeight);
    target = ClaimFreeImageFileName(CatalogueDir, Key);
    if (target.empty())
      return fail(Msg("Не удалось создать файл изображения в "_w) + MessagePathText(RecordFolderPath(CatalogueDir, Key)));
    SaveBitmapAsJpeg(Bitmap, target);
  } catch (const std::exception& e) {
    // The claimed name must not stay behind as an empty image.
    if (!target.empty()) DiscardClaimedImage(target);
    const auto* ours = dynamic_cast<const Exception*>(&e);
    return fail(ours ? ours->Message() : Msg("Не удалось сохранить изображение "_w) + MessagePathText(target));
  } catch (...) {
    if (!target.empty()) DiscardClaimedImage(target);
    return fail(Msg("Не удалось сохранить изображение "_w) + MessagePathText(target));
  }
  fs::path thumb;
  MakeThumbnail(CatalogueDir, Key, Bitmap, thumb, Options.ThumbnailHeight, Options.ThumbnailWidth, target);
  return target;
}

namespace {

// Copies the rest of In to Out: by the kernel without a trip through user memory where it can, with plain
// reads and writes otherwise (the file offsets carry on from where the kernel stopped).
bool CopyBytes(int in, int out) {
  for (;;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Copies Source into Target, a file this process has just created empty (ClaimFreeImageFileName), and
// flushes it to the disk as a written image is. A link put at Target meanwhile is not followed.
bool CopyIntoClaimedFile(const fs::path& Source, const fs::path& Target) {
  const int in = open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(Target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  bool ok = out >= 0 && CopyBytes(in, out) && fdatasync(out) == 0;
  if (out >= 0) ok = close(out) == 0 && ok;
  close(in);
  return ok;
}

// A JPEG that is stored at its own size goes in as it stands: its bytes copied under the claimed name and
// its thumbnail made by the decoder's reduced decode, instead of a whole decode and a new encoding.
// Nullopt when the file is no such JPEG (the caller takes the road through the decoded picture).
std::optional<fs::path> AddJpegAsItStands(const fs::path& CatalogueDir, int Key, const fs::path& FileName,
                                          bool Resize, const TImageSettValues& Options, std::string* Error) {
  const TPictureHeader header = ReadPictureHeader(FileName);
  if (header.Format != "jpeg" || !header.Fits()) return std::nullopt;
  if (Resize && ResizedSize(header.Size, Options.IsResizeByWidth, Options.NewWidth, Options.NewHeight) != header.Size)
    return std::nullopt;
  const auto fail = [&](std::string message) {
    if (Error) *Error = std::move(message);
    return fs::path();
  };
  QImage thumb;
  try {
    if (!LoadThumbnailFile(FileName, thumb, Options.ThumbnailWidth, Options.ThumbnailHeight) || thumb.isNull())
      return fail(Msg("Не удалось загрузить изображение "_w) + MessagePathText(FileName));
  } catch (const Exception& e) {
    return fail(e.Message());
  } catch (...) {
    return fail(Msg("Не удалось загрузить изображение "_w) + MessagePathText(FileName));
  }
  fs::path target;
  try {
    target = ClaimFreeImageFileName(CatalogueDir, Key);
  } catch (const Exception& e) {
    return fail(e.Message());
  } catch (...) {
  }
  if (target.empty())
    return fail(Msg("Не удалось создать файл изображения в "_w) + MessagePathText(RecordFolderPath(CatalogueDir, Key)));
  if (!CopyIntoClaimedFile(FileName, target)) {
    DiscardClaimedImage(target);
    return fail(Msg("Не удалось сохранить изображение "_w) + MessagePathText(target));
  }
  try {
    SaveThumbnail(CatalogueDir, Key, thumb, target);
  } catch (...) {
    LogFailure("Thumbnail not made for " + PathText(target), std::current_exception());
  }
  return target;
}

}  // namespace

fs::path AddRecordImageFileOf(const fs::path& CatalogueDir, int Key, const fs::path& FileName, bool Resize,
                              const TImageSettValues& Options, std::string* Error) {
  if (!IsImageFile(FileName)) {
    if (Error) *Error = Msg("Файл не является изображением: "_w) + MessagePathText(FileName);
    return {};
  }
  if (auto added = AddJpegAsItStands(CatalogueDir, Key, FileName, Resize, Options, Error)) return *added;
  QImage picture;
  try {
    // A picture that is resized on adding may come from the decoder at a reduced scale.
    const TShrinkTarget target = [&](QSize full) {
      return Resize ? ResizedSize(full, Options.IsResizeByWidth, Options.NewWidth, Options.NewHeight) : full;
    };
    QSize full;
    if (!LoadImageFileToShrink(FileName, picture, target, &full)) {
      if (Error) *Error = Msg("Не удалось загрузить изображение "_w) + MessagePathText(FileName);
      return {};
    }
    const QSize size = target(full);
    if (size != picture.size()) {
      QImage resized(size, QImage::Format_RGB888);
      ShrinkDecodedBitmap(picture, full, resized);
      picture = std::move(resized);
    }
  } catch (const Exception& e) {
    if (Error) *Error = e.Message();
    return {};
  } catch (...) {
    if (Error) *Error = Msg("Не удалось загрузить изображение "_w) + MessagePathText(FileName);
    return {};
  }
  // Already resized above.
  return AddRecordImageOf(CatalogueDir, Key, picture, false, Options, Error);
}

void ApplyRenames(const TRenameMap& Map, TPathList& List) {
  for (auto& entry : List)
    for (const auto& [from, to] : Map)
      if (SamePath(entry, from)) {
        entry = to;
        break;
      }
}

TRenameMap RenumberRecordImages(const fs::path& CatalogueDir, int Key, TPathList& Files, TPendingFileChanges& Pending) {
  const fs::path folder = GetRecordFolderOf(CatalogueDir, Key);
  TRenameMap map;  // original name -> where it is now
  std::vector<std::size_t> moved;
  const auto publish = [&] {
    for (TPathList* list : {&Pending.ImageDeletions, &Pending.NewImages, &Pending.Descriptions,
                            &Pending.DescriptionDeletions})
      ApplyRenames(map, *list);
    for (auto& entry : Pending.AwaitingReplacement) ApplyRenames(map, entry.second.Files);
  };
  try {
    // First out of the way under temporary names, so that the listed images can take each other's numbers.
    for (std::size_t i = 0; i < Files.size(); ++i) {
      if (!Present(Files[i])) continue;
      const std::string stem = "ren" + std::to_string(i);
      fs::path temp = folder / (stem + ".jpg");
      // Each rename is noted before it is made, so that a run that ends before the save can be taken back;
      // a name that stands is passed over unnoted.
      for (int k = 1;; ++k) {
        if (!Present(temp)) {
          NotePendingRename(CatalogueDir, Files[i], temp);
          if (RenameNoReplace(Files[i], temp)) break;
          const int error = errno;
          PendingRenameNotMade(CatalogueDir, Files[i], temp);
          if (error != EEXIST) throw Exception(RenameFailure(Files[i], temp));
        }
        if (k > 1000) throw Exception(RenameFailure(Files[i], temp));
        temp = folder / (stem + "-" + std::to_string(k) + ".jpg");
      }
      PendingRenameMade(CatalogueDir, Files[i], temp);
      map.emplace_back(Files[i], temp);
      Files[i] = temp;
      moved.push_back(i);
    }
    // Then each onto the lowest number free at that moment.
    std::size_t m = 0;
    for (const std::size_t i : moved) {
      int n = 0;
      for (; n < kMaxImageNumber; ++n) {
        if (Present(ImageFileName(folder, n))) continue;
        NotePendingRename(CatalogueDir, Files[i], ImageFileName(folder, n));
        if (RenameNoReplace(Files[i], ImageFileName(folder, n))) break;
        const int error = errno;
        PendingRenameNotMade(CatalogueDir, Files[i], ImageFileName(folder, n));
        if (error != EEXIST) throw Exception(RenameFailure(Files[i], ImageFileName(folder, n)));
      }
      if (n == kMaxImageNumber) throw Exception(RenameFailure(Files[i], ImageFileName(folder, n)));
      PendingRenameMade(CatalogueDir, Files[i], ImageFileName(folder, n));
      Files[i] = ImageFileName(folder, n);
      map[m++].second = Files[i];
    }
  } catch (...) {
    publish();
    throw;
  }
  publish();
  return map;
}

// ---- Thumbnails and the grid cover --------------------------------------------------------------------

void MakeThumbnail(const fs::path& CatalogueDir, int Key, QImage& Bitmap, fs::path& ThumbFile, int ThumbHeight,
                   int ThumbWidth, const fs::path& ImageFile) {
  ThumbFile.clear();
  try {
    ShrinkToThumbnail(Bitmap, ThumbWidth, ThumbHeight);
    ThumbFile = SaveThumbnail(CatalogueDir, Key, Bitmap, ImageFile);
  } catch (...) {
    ThumbFile.clear();
    LogFailure("Thumbnail not made for " + PathText(ImageFile), std::current_exception());
  }
}

void MakeThumbnailFromFile(const fs::path& CatalogueDir, int Key, const fs::path& ImageFile, fs::path& ThumbFile,
                           int ThumbHeight, int ThumbWidth) {
  ThumbFile.clear();
  try {
    QImage thumb;
    if (!LoadThumbnailFile(ImageFile, thumb, ThumbWidth, ThumbHeight) || thumb.isNull()) return;
    ThumbFile = SaveThumbnail(CatalogueDir, Key, thumb, ImageFile);
  } catch (...) {
    ThumbFile.clear();
    LogFailure("Thumbnail not made for " + PathText(ImageFile), std::current_exception());
  }
}

void MakeThumbnails(const fs::path& CatalogueDir, int Key, const TPathList& Files, int ThumbHeight, int ThumbWidth) {
  for (const auto& file : Files) {
    fs::path thumb;
    MakeThumbnailFromFile(CatalogueDir, Key, file, thumb, ThumbHeight, ThumbWidth);
  }
}

bool MakeThumbnailFile(const fs::path& ImageFile, const fs::path& ThumbFile, int ThumbWidth, int ThumbHeight) {
  try {
    QImage thumb;
    if (!LoadThumbnailFile(ImageFile, thumb, ThumbWidth, ThumbHeight) || thumb.isNull()) return false;
    std::error_code ec;
    if (ThumbFile.has_parent_path()) fs::create_directories(ThumbFile.parent_path(), ec);
    SaveBitmapAsJpeg(thumb, ThumbFile);
    return true;
  } catch (...) {
    LogFailure("Thumbnail not written to " + PathText(ThumbFile), std::current_exception());
    return false;
  }
}

bool MakeThumbnailFile(const fs::path& ImageFile, const fs::path& ThumbFile) {
  const TImageSettValues image = CurrentImageSettings();
  return MakeThumbnailFile(ImageFile, ThumbFile, image.ThumbnailWidth, image.ThumbnailHeight);
}

void ClearThumbnailFolder(const fs::path& CatalogueDir, int Key) {
  DeleteFolderTree(GetRecordFolderOf(CatalogueDir, Key) / kThumbnailFolderName);
  GetThumbnailFolderOf(CatalogueDir, Key);
}

void RebuildThumbnails(const fs::path& CatalogueDir, int Key, const TPathList& Files, int ThumbHeight,
                       int ThumbWidth) {
  ClearThumbnailFolder(CatalogueDir, Key);
  MakeThumbnails(CatalogueDir, Key, Files, ThumbHeight, ThumbWidth);
}

fs::path CoverFileOf(const fs::path& CatalogueDir, int Key, const TPathList& Deletions) {
  const fs::path folder = RecordFolderPath(CatalogueDir, Key);
  if (IsLink(folder)) return {};
  const fs::path first = ImageFileName(folder, 0);
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(first, ec)) && !Listed(Deletions, first)) return first;
  TPathList images;
  ListJpegFiles(images, folder);
  for (const auto& image : images)
    if (!Listed(Deletions, image)) return image;
  return {};
}

QImage MakeCoverPicture(const fs::path& CatalogueDir, int Key, const fs::path& CoverFile, int ThumbWidth,
                        int ThumbHeight) {
  const fs::path thumb = GetThumbnailFileName(CoverFile);
  QImage picture;
  if (!Present(thumb)) {
    if (!LoadThumbnailFile(CoverFile, picture, ThumbWidth, ThumbHeight) || picture.isNull())
      throw Exception(Msg("Не удалось загрузить изображение "_w) + MessagePathText(CoverFile));
    SaveThumbnail(CatalogueDir, Key, picture, CoverFile);
  } else if (!LoadImageFile(thumb, picture)) {
    throw Exception(Msg("Не удалось загрузить изображение "_w) + MessagePathText(thumb));
  }
  FitBitmapInBox(picture, kCoverSide, kCoverSide, false);
  return picture;
}

// ---- A record folder of a catalogue that is only read ------------------------------------------------

TForeignRecordFiles ForeignRecordFilesOf(const fs::path& CatalogueDir, int Key) {
  TForeignRecordFiles files;
  const fs::path folder = RecordFolderPath(CatalogueDir, Key);
  std::error_code ec;
  for (const fs::path& step : {folder.parent_path(), folder}) {
    const fs::file_status status = fs::symlink_status(step, ec);
    if (fs::is_directory(status)) continue;
    if (fs::exists(status)) files.Skipped.push_back(step);  // a link or a file where a folder belongs
    return files;
  }
  ListJpegFiles(files.Images, folder, &files.Skipped);
  const auto take = [&](const char* name, fs::path& file) {
    const fs::file_status status = fs::symlink_status(folder / name, ec);
    if (fs::is_regular_file(status))
      file = folder / name;
    else if (fs::exists(status))
      files.Skipped.push_back(folder / name);
  };
  take(kDescriptionFile, files.Description);
  return files;
}

// ---- Descriptions -------------------------------------------------------------------------------------

std::string LoadTextFromFile(const fs::path& FileName) {
  std::error_code ec;
  const fs::file_status status = fs::status(FileName, ec);
  if (!fs::exists(status)) return {};
  // A file that is there but cannot be read is a failure, never an empty text: an empty staged text
  // would delete the saved description at the next save.
  if (!fs::is_regular_file(status))
    throw EInOutError(Msg("Не удалось прочитать файл \""_w) + MessagePathText(FileName) + "\".");
  return JoinLines(ReadWholeFile(FileName));
}

std::string LoadOutsideTextFile(const fs::path& FileName, bool* Lossless) {
  if (Lossless) *Lossless = true;
  // The catalogue's own files are Windows-1251; one from outside may be either.
  return codepage::TextOfFile(LoadTextFromFile(FileName), false, Lossless);
}

void SaveTextToFile(const std::string& Text, const fs::path& FileName) {
  const std::string bytes = JoinLines(Text);
  WriteFileAtomically(FileName, bytes, false, TAtomicFile::kReplaceLink);
}

void SaveTextToNewFile(const std::string& Text, const fs::path& FileName) { WriteNewFile(FileName, JoinLines(Text)); }

std::string GetDescriptionOf(const fs::path& CatalogueDir, int Key) {
  const fs::path folder = RecordFolderToRead(CatalogueDir, Key);
  if (folder.empty()) return {};
  // A staged text is the record's only while this run's pending changes list it: one left on disk by a
  // run that ended without saving is not.
  if (StagedThisRun(folder / kStagedDescriptionFile)) return LoadTextFromFile(folder / kStagedDescriptionFile);
  return LoadTextFromFile(folder / kDescriptionFile);
}

namespace {
fs::path StageDescription(const fs::path& CatalogueDir, const std::string& Text, int Key) {
  // A link or a file in the folder's place raises here, before anything is noted; the folder is made after
  // the file is noted, so that its line is written with the file's in one flush.
  RecordFolderToRead(CatalogueDir, Key);
  const fs::path staged = RecordFolderPath(CatalogueDir, Key) / kStagedDescriptionFile;
  const bool ours = StagedThisRun(staged);
  NoteNewPendingFile(CatalogueDir, staged);
  try {
    GetRecordFolderOf(CatalogueDir, Key);
    SaveTextToFile(Text, staged);
  } catch (...) {
    if (!ours) ForgetStaged(staged);
    throw;
  }
  return staged;
}
}  // namespace

void SetDescriptionOf(const fs::path& CatalogueDir, const std::string& Text, int Key, TPathList& Staged) {
  AppendOnce(Staged, StageDescription(CatalogueDir, Text, Key));
}

TStagedList::TStagedList(TPathList& list) : list_(list) {
  for (const fs::path& path : list_) present_.insert(path.lexically_normal().native());
}

void TStagedList::Add(const fs::path& path) {
  if (present_.insert(path.lexically_normal().native()).second) list_.push_back(path);
}

void SetDescriptionOf(const fs::path& CatalogueDir, const std::string& Text, int Key, TStagedList& Staged) {
  Staged.Add(StageDescription(CatalogueDir, Text, Key));
}

void DeleteDescriptionOf(const fs::path& CatalogueDir, int Key, TPathList& Staged) {
  SetDescriptionOf(CatalogueDir, std::string(), Key, Staged);
}

// ---- Commit and roll-back -----------------------------------------------------------------------------

void CommitImageDeletions(TPathList& ImageDeletions) { DeleteImagesWithThumbnails(ImageDeletions); }

void RollbackNewImages(TPathList& NewImages) { DeleteImagesWithThumbnails(NewImages); }

void CommitDescriptionDeletions(TPathList& Deletions) {
  ProcessList(Deletions, [](const fs::path& file) {
    RefuseLinkedFolder(file, false);
    if (Present(file) && !DeleteFile(file))
      throw Exception(Msg("Не удалось удалить файл описания "_w) + MessagePathText(file));
  });
}

void CommitDescriptions(TPathList& Staged) {
  ProcessList(Staged, [](const fs::path& staged) {
    RefuseLinkedFolder(staged, false);
    if (!Present(staged)) {
      ForgetStaged(staged);
      return;
    }
    const std::string text = LoadTextFromFile(staged);
    fs::path target = staged;
    target.replace_extension(".txt");
    if (!BlankText(text)) {
      SaveTextToFile(text, target);
    } else if (Present(target) && !DeleteFile(target)) {
      throw Exception(Msg("Не удалось удалить пустой файл "_w) + MessagePathText(target));
    }
    if (!DeleteFile(staged)) throw Exception(Msg("Не удалось удалить файл "_w) + MessagePathText(staged));
    ForgetStaged(staged);
  });
}

void RollbackDescriptions(TPathList& Staged) {
  ProcessList(Staged, [](const fs::path& file) {
    RefuseLinkedFolder(file, false);
    if (Present(file) && !DeleteFile(file)) throw Exception(Msg("Не удалось удалить файл "_w) + MessagePathText(file));
    ForgetStaged(file);
  });
}

std::string FinishFileChanges(TPendingFileChanges& Pending, bool Commit, TPendingFileChanges* Failed) {
  // One file that cannot be handled must not leave the others undone: the lists are emptied at the end,
  // so a skipped entry would stay behind for good (a staged text hiding the saved one, an image of dropped
  // changes showing as the record's). Every step and every file is tried; the first failure is reported.
  std::string failure;
  std::set<std::string> linked;  // records whose folders are links: their files are left as they are
  const auto step = [&failure, &linked](void (*routine)(TPathList&), TPathList& list, TPathList* failed) {
    for (;;) {
      try {
        routine(list);
        return;
      } catch (const Exception& e) {
        if (const auto* link = dynamic_cast<const ELinkedRecordFolder*>(&e))
          linked.insert(link->Record());
        else if (failure.empty())
          failure = e.Message();
        // The routine took the handled entries off; the failing one is first.
        if (list.empty()) return;
        if (failed) failed->push_back(std::move(list.front()));
        list.erase(list.begin());
      }
    }
  };
  const auto failedOf = [Failed](TPathList TPendingFileChanges::*list) { return Failed ? &(Failed->*list) : nullptr; };
  if (Commit) {
    step(CommitImageDeletions, Pending.ImageDeletions, failedOf(&TPendingFileChanges::ImageDeletions));
    step(CommitDescriptionDeletions, Pending.DescriptionDeletions,
         failedOf(&TPendingFileChanges::DescriptionDeletions));
    step(CommitDescriptions, Pending.Descriptions, failedOf(&TPendingFileChanges::Descriptions));
  } else {
    step(RollbackNewImages, Pending.NewImages, failedOf(&TPendingFileChanges::NewImages));
    step(RollbackDescriptions, Pending.Descriptions, failedOf(&TPendingFileChanges::Descriptions));
  }
  Pending.Clear();
  if (!linked.empty()) failure += (failure.empty() ? "" : "\r\n") + LeftRecordsText(linked);
  return failure;
}

// ---- Old images replaced by downloads -----------------------------------------------------------------

std::uint64_t NewReplacementId() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

void HoldForReplacement(TPendingFileChanges& Pending, std::uint64_t Hold, int Key, const TPathList& Files) {
  if (Hold == 0) return;
  // The latest write decides about a file: it leaves the holds of the earlier ones.
  for (auto& [hold, held] : Pending.AwaitingReplacement)
    if (hold != Hold) std::erase_if(held.Files, [&Files](const fs::path& file) { return Listed(Files, file); });
  THeldImages& held = Pending.AwaitingReplacement[Hold];
  held.Key = Key;
  for (const fs::path& file : Files) AppendOnce(held.Files, file);
}

bool AwaitsReplacement(const TPendingFileChanges& Pending, std::uint64_t Hold) {
  return Pending.AwaitingReplacement.contains(Hold);
}

TPathList HeldImagesOf(const TPendingFileChanges& Pending, int Key) {
  TPathList files;
  for (const auto& entry : Pending.AwaitingReplacement)
    if (entry.second.Key == Key)
      for (const fs::path& file : entry.second.Files) AppendOnce(files, file);
  return files;
}

bool EndReplacement(TPendingFileChanges& Pending, std::uint64_t Hold, bool Stored) {
  const auto it = Pending.AwaitingReplacement.find(Hold);
  if (it == Pending.AwaitingReplacement.end()) return false;
  const THeldImages held = std::move(it->second);
  Pending.AwaitingReplacement.erase(it);
  if (Stored)
    for (const fs::path& file : held.Files) AppendOnce(Pending.ImageDeletions, file);
  return true;
}

TPendingFileChanges ChangesToCommit(const TPendingFileChanges& Pending) {
  TPendingFileChanges changes = Pending;
  changes.AwaitingReplacement.clear();
  return changes;
}

void RemoveHandledChanges(TPendingFileChanges& Pending, const TPendingFileChanges& Handled) {
  const auto remove = [](TPathList& list, const TPathList& gone) {
    if (gone.empty() || list.empty()) return;
    const auto hash = [](const fs::path& path) { return fs::hash_value(path); };
    const std::unordered_set<fs::path, decltype(hash)> handled(gone.begin(), gone.end(), gone.size(), hash);
    std::erase_if(list, [&handled](const fs::path& entry) { return handled.contains(entry); });
  };
  remove(Pending.ImageDeletions, Handled.ImageDeletions);
  remove(Pending.NewImages, Handled.NewImages);
  remove(Pending.Descriptions, Handled.Descriptions);
  remove(Pending.DescriptionDeletions, Handled.DescriptionDeletions);
}

namespace {

TPackedTexts TextsOf(const TPathList& list) {
  TPackedTexts texts;
  std::size_t size = 0;
  for (const fs::path& file : list) size += file.native().size();
  texts.Chars.reserve(size);
  texts.Ends.reserve(list.size());
  for (const fs::path& file : list) {
    texts.Chars += file.native();
    texts.Ends.push_back(texts.Chars.size());
  }
  return texts;
}

// Calls Each with every text in order.
template <class F>
void ForEachText(const TPackedTexts& texts, F each) {
  std::size_t begin = 0;
  for (const std::size_t end : texts.Ends) {
    each(std::string_view(texts.Chars).substr(begin, end - begin));
    begin = end;
  }
}

TPathList PathsOf(const TPackedTexts& texts) {
  TPathList list;
  list.reserve(texts.Ends.size());
  ForEachText(texts, [&list](std::string_view text) { list.emplace_back(text); });
  return list;
}

bool SameTexts(const TPathList& list, const TPackedTexts& texts) {
  if (list.size() != texts.Ends.size()) return false;
  auto file = list.begin();
  bool same = true;
  ForEachText(texts, [&](std::string_view text) { same = same && (file++)->native() == text; });
  return same;
}

}  // namespace

TPendingTexts PendingTextsOf(const TPendingFileChanges& Pending) {
  return {TextsOf(Pending.ImageDeletions), TextsOf(Pending.NewImages), TextsOf(Pending.Descriptions),
          TextsOf(Pending.DescriptionDeletions), Pending.AwaitingReplacement};
}

TPendingFileChanges PendingFromTexts(const TPendingTexts& Texts) {
  return {PathsOf(Texts.ImageDeletions), PathsOf(Texts.NewImages), PathsOf(Texts.Descriptions),
          PathsOf(Texts.DescriptionDeletions), Texts.AwaitingReplacement};
}

bool SamePending(const TPendingFileChanges& Pending, const TPendingTexts& Texts) {
  return SameTexts(Pending.ImageDeletions, Texts.ImageDeletions) && SameTexts(Pending.NewImages, Texts.NewImages) &&
         SameTexts(Pending.Descriptions, Texts.Descriptions) &&
         SameTexts(Pending.DescriptionDeletions, Texts.DescriptionDeletions) &&
         Pending.AwaitingReplacement == Texts.AwaitingReplacement;
}

int RecordImageCountOf(const fs::path& CatalogueDir, int Key, const TPendingFileChanges& Pending) {
  TPathList images;
  GetRecordImagesOf(CatalogueDir, images, Key);
  return int(std::count_if(images.begin(), images.end(),
                           [&Pending](const fs::path& image) { return !Listed(Pending.ImageDeletions, image); }));
}

// ---- The same on a catalogue object -------------------------------------------------------------------

fs::path GetRecordFolderOf(const TSDataBase& DataBase, int Key) { return GetRecordFolderOf(DataBase.GetFileDir(), Key); }

fs::path GetThumbnailFolderOf(const TSDataBase& DataBase, int Key) {
  return GetThumbnailFolderOf(DataBase.GetFileDir(), Key);
}

void DeleteRecordFolder(const TSDataBase& DataBase, int Key) { DeleteRecordFolder(DataBase.GetFileDir(), Key); }

void GetRecordImagesOf(const TSDataBase& DataBase, TPathList& List, int Key) {
  GetRecordImagesOf(DataBase.GetFileDir(), List, Key);
}

void AppendRecordImagesOf(const TSDataBase& DataBase, int Key, TPathList& List) {
  AppendRecordImagesOf(DataBase.GetFileDir(), Key, List);
}

fs::path GetFreeImageFileName(const TSDataBase& DataBase, int Key) {
  return GetFreeImageFileName(DataBase.GetFileDir(), Key);
}

fs::path AddRecordImageOf(const TSDataBase& DataBase, int Key, QImage& Bitmap, bool Resize,
                          const TImageSettValues& Options, std::string* Error) {
  return AddRecordImageOf(DataBase.GetFileDir(), Key, Bitmap, Resize, Options, Error);
}

TRenameMap RenumberRecordImages(const TSDataBase& DataBase, int Key, TPathList& Files, TPendingFileChanges& Pending) {
  return RenumberRecordImages(DataBase.GetFileDir(), Key, Files, Pending);
}

void MakeThumbnail(const TSDataBase& DataBase, int Key, QImage& Bitmap, fs::path& ThumbFile, int ThumbHeight,
                   int ThumbWidth, const fs::path& ImageFile) {
  MakeThumbnail(DataBase.GetFileDir(), Key, Bitmap, ThumbFile, ThumbHeight, ThumbWidth, ImageFile);
}

void MakeThumbnailFromFile(const TSDataBase& DataBase, int Key, const fs::path& ImageFile, fs::path& ThumbFile,
                           int ThumbHeight, int ThumbWidth) {
  MakeThumbnailFromFile(DataBase.GetFileDir(), Key, ImageFile, ThumbFile, ThumbHeight, ThumbWidth);
}

void MakeThumbnails(const TSDataBase& DataBase, int Key, const TPathList& Files, int ThumbHeight, int ThumbWidth) {
  MakeThumbnails(DataBase.GetFileDir(), Key, Files, ThumbHeight, ThumbWidth);
}

void ClearThumbnailFolder(const TSDataBase& DataBase, int Key) { ClearThumbnailFolder(DataBase.GetFileDir(), Key); }

void RebuildThumbnails(const TSDataBase& DataBase, int Key, const TPathList& Files, int ThumbHeight,
                       int ThumbWidth) {
  RebuildThumbnails(DataBase.GetFileDir(), Key, Files, ThumbHeight, ThumbWidth);
}

std::string GetDescriptionOf(const TSDataBase& DataBase, int Key) { return GetDescriptionOf(DataBase.GetFileDir(), Key); }

void SetDescriptionOf(const TSDataBase& DataBase, const std::string& Text, int Key, TPathList& Staged) {
  SetDescriptionOf(DataBase.GetFileDir(), Text, Key, Staged);
}

void DeleteDescriptionOf(const TSDataBase& DataBase, int Key, TPathList& Staged) {
  DeleteDescriptionOf(DataBase.GetFileDir(), Key, Staged);
}

namespace {
// The built-in picture for a record without a cover, loaded once: every cover made from it shares its
// pixels, so a grid full of records without images costs one picture.
const QImage& NoCoverPicture() {
  static const QImage picture = ToRgb888(LoadJpegResourceToBitmap("NOCOVER"));
  return picture;
}
}  // namespace

TGridCoverInput GridCoverInput(const TSDataBase& DataBase, int Key) {
  TGridCoverInput input;
  input.CatalogueDir = DataBase.GetFileDir();
  input.Key = Key;
  input.Deleted = DataBase.IsDeleted(Key);
  const fs::path folder = (RecordFolderPath(input.CatalogueDir, Key) / "").lexically_normal();
  for (const fs::path& file : PendingImageDeletions())
    if ((file.parent_path() / "").lexically_normal() == folder) input.Deletions.push_back(file);
  const TImageSettValues image = CurrentImageSettings();
  input.ThumbWidth = image.ThumbnailWidth;
  input.ThumbHeight = image.ThumbnailHeight;
  return input;
}

QImage MakeGridCover(const TGridCoverInput& Input) {
  fs::path file;
  if (!Input.Deleted) file = CoverFileOf(Input.CatalogueDir, Input.Key, Input.Deletions);
  if (file.empty()) return NoCoverPicture();
  return MakeCoverPicture(Input.CatalogueDir, Input.Key, file, Input.ThumbWidth, Input.ThumbHeight);
}

QImage MakeGridCover(const TSDataBase& DataBase, int Key) {
  if (Key < 0 || Key >= DataBase.SlotCount()) return QImage();
  return MakeGridCover(GridCoverInput(DataBase, Key));
}

void UpdateCoverThumbnail(const TSDataBase& DataBase, TCoverCache& Covers, int Key) {
  QImage cover;
  try {
    cover = MakeGridCover(DataBase, Key);
  } catch (...) {
    // The grid keeps the cover it had; the reason goes to the log.
    qWarning().noquote() << codepage::ToQString(
        MessageOfFailure(std::current_exception(), Msg("Не удалось создать обложку записи "_w) + std::to_string(Key)));
    return;
  }
  if (!cover.isNull()) Covers.Put(Key, std::move(cover));
}

QImage CoverOf(const TSDataBase& DataBase, TCoverCache& Covers, int Key) {
  return Covers.GetOrMake(Key, [&](int key) { return MakeGridCover(DataBase, key); });
}

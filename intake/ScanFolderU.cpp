#include "ScanFolderU.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "FailureLogU.h"
#include "ScanParsingU.h"
#include "TechInfoU.h"
#include "TextFormsU.h"
#include "TextU.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMegabyte = 1048576;
const std::string kNone;  // the description key of files without a description file

// One listing of a folder: its entries (regular files and sub-folders, as the first pass takes them) and
// the sub-folders to walk, each in name order, and among the files its pictures and its ".txt" files
// (description candidates). Symbolic links are neither.
struct TFolderListing {
  std::vector<fs::directory_entry> entries;
  std::vector<fs::path> folders;
  TPathList images;
  std::vector<fs::path> textFiles;
};

// Names in the order the user sees them in a file manager: letter case ignored (the code page's rules, so
// Cyrillic too), then byte for byte so that the order is total. The keys are made once per name.
template <typename T>
void SortByName(std::vector<T>& items, const std::function<const fs::path&(const T&)>& pathOf) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keys.emplace_back(codepage::UpperCase(codepage::FromUtf8(pathOf(items[i]).filename().native())), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return pathOf(items[a.second]).filename().native() < pathOf(items[b.second]).filename().native();
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
  items = std::move(sorted);
}

TFolderListing ListFolder(const fs::path& folder) {
  TFolderListing listing;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The entry's own type, as the listing tells it (asked of the file system only when the listing does
    // not): a link is a link, never what it points at.
    std::error_code typeError;
    if (it->is_symlink(typeError) || typeError) continue;
    if (it->is_directory(typeError)) {
      // Every sub-folder is an entry of the first pass; hidden ones are not walked.
      listing.entries.push_back(*it);
      if (it->path().filename().native().front() != '.') listing.folders.push_back(it->path());
    } else if (it->is_regular_file(typeError)) {
      listing.entries.push_back(*it);
    }
  }
  // All entries share the folder's path: their names decide.
  SortByName<fs::directory_entry>(listing.entries,
                                  [](const fs::directory_entry& e) -> const fs::path& { return e.path(); });
  SortByName<fs::path>(listing.folders, [](const fs::path& p) -> const fs::path& { return p; });
  for (const fs::directory_entry& entry : listing.entries) {
    std::error_code typeError;
    if (entry.is_directory(typeError)) continue;
    if (IsImageFile(entry.path())) listing.images.push_back(entry.path());
    if (codepage::HasExtension(entry.path(), ".txt")) listing.textFiles.push_back(entry.path());
  }
  return listing;
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

class TScanner {
 public:
  TScanner(TScanStore& store, const TScanRequest& request, const TScanMonitor& monitor)
      : store_(store), request_(request), sett_(request.Auto), monitor_(monitor) {
    for (int i = 0; i < kFieldCount; ++i) columns_[i] = store.ScanDataBase().FieldIndex(kFields[i]);
  }

  // False when cancelled.
  bool Walk(fs::path folder) {
    if (Cancelled()) return false;
    if (folder.has_filename()) folder /= "";
    const TFolderListing listing = ListFolder(folder);
    TFolderFiles shared{listing, folder, {}};
    for (const fs::directory_entry& entry : listing.entries) {
      if (Cancelled()) return false;
      AddEntry(shared, entry);
    }
    for (const fs::path& sub : listing.folders)
      if (!Walk(sub)) return false;
    return true;
  }

 private:
  struct TDescription {
    TDescriptionValues values;
    bool kept = true;  // every character of the file was kept
  };

  // What the files of one folder share: the listing and its description files, each read once.
  struct TFolderFiles {
    const TFolderListing& listing;
    fs::path folder;  // with a trailing separator
    std::map<std::string, TDescription> descriptions;  // by description file, as read and parsed
  };

  // The fields the scan writes, their columns looked up once.
  enum TField { Name, OrigName, Year, Quality, Date, Group, Medium, NDisc, UserField1, Size = UserField1 + 6, Genre,
                Actors, Producer, ProducedBy, kFieldCount };
  static constexpr std::string_view kFields[kFieldCount] = {
      "Name",       "OrigName",   "Year",       "Quality",    "Date",       "Group",    "Medium",
      "NDisc",      "UserField1", "UserField2", "UserField3", "UserField4", "UserField5", "UserField6",
      "Size",       "Genre",      "Actors",     "Producer",   "ProducedBy"};

  bool Cancelled() const { return monitor_.Cancelled && monitor_.Cancelled(); }

  void Put(int key, int field, const Variant& value) { store_.ScanDataBase().SetValueAt(key, columns_[field], value); }

  // One entry of the first pass: a file, or a sub-folder (of size 0 and without technical data).
  void AddEntry(TFolderFiles& shared, const fs::directory_entry& file) {
    const fs::path& path = file.path();
    std::error_code typeError;
    const bool isFolder = file.is_directory(typeError);
    // The name as text, composed (characters the code page lacks replaced), without a path object.
    const std::string& native = path.native();
    bool nameKept = true;
    const std::string name = codepage::FromUtf8(std::string_view(native).substr(native.rfind('/') + 1), &nameKept);
    if (sett_.IsUseFilter && !ExtensionInList(FileNameExtension(name), sett_.FilterString)) return;
    std::error_code ec;
    const std::uintmax_t bytes = isFolder ? 0 : file.file_size(ec);
    const std::int32_t sizeMB = ec ? 0 : ClampToInt32(static_cast<std::int64_t>(bytes / kMegabyte));
    if (sett_.IsSkipFilesWithSize && sizeMB < sett_.MinFileSize) return;

    const int key = store_.AppendScanRecord();
    if (monitor_.Found) monitor_.Found(store_.ScanDataBase().SlotCount(), name);
    if (sett_.IsIdentifyImages) Entry(key).Images = shared.listing.images;
    AttachDescription(shared, key, path);
    AddFileLinkToDescription(key, path);
    Entry(key).Folder = shared.folder;
    bool folderKept = true;
    ApplyFileName(key, sett_.IsReplaceFileNames ? FolderName(shared.folder, folderKept) : FileNameWithoutExt(name));
    if (!(sett_.IsReplaceFileNames ? folderKept : nameKept)) Entry(key).LostLetters = true;
    ApplyDefaultValues(key);
    if (sett_.IsAddRecordsToCurrentCategory && request_.CategoryId != 0)
      Entry(key).Categories.push_back(request_.CategoryId);
    if (!isFolder) FillTechInfo(store_.ScanDataBase(), key, path, sett_);
    Put(key, Size, Variant(sizeMB));
  }

  TScanFilmInfo& Entry(int key) { return store_.ScanDB().Entry(key); }

  static std::string FolderName(const fs::path& folder, bool& kept) {
    return codepage::FromUtf8(folder.parent_path().filename().native(), &kept);
  }

  // The description of a file and, with IsGetValuesFromDescription, its values (also when there is no
  // description file); the files of one folder that share a description file read it once.
  void AttachDescription(TFolderFiles& shared, int key, const fs::path& path) {
    if (!sett_.IsIdentifyDescr) return;
    const fs::path* file = FindDescriptionFile(shared.listing.textFiles, path, sett_.IsDescrNameEqualToFilmName);
    const std::string& fileKey = file ? file->native() : kNone;
    auto found = shared.descriptions.find(fileKey);
    if (found == shared.descriptions.end()) {
      bool cut = false;
      TDescription read;
      const std::string text = file ? ReadDescriptionFile(*file, sett_, &cut, &read.kept) : std::string();
      if (cut)
        LogFailure("Description file read up to its first " + std::to_string(kMaxDescriptionFileBytes) +
                       " bytes only: " + codepage::PathText(*file),
                   {});
      if (sett_.IsGetValuesFromDescription)
        read.values = ParseDescriptionValues(text, request_.GenreSeparator, request_.ActorsSeparator);
      else
        read.values.Description = text;
      found = shared.descriptions.emplace(fileKey, std::move(read)).first;
    }
    const TDescriptionValues& values = found->second.values;
    if (!found->second.kept) Entry(key).LostLetters = true;
    if (sett_.IsGetValuesFromDescription) {
      Put(key, Genre, Variant(values.Genre));
      Put(key, Actors, Variant(values.Actors));
      Put(key, Producer, Variant(values.Producer));
      Put(key, ProducedBy, Variant(values.ProducedBy));
    }
    Entry(key).Description = values.Description;
  }

  void AddFileLinkToDescription(int key, const fs::path& path) {
    if (!sett_.IsAddFileUrlToDescription) return;
    const std::string link = Trim(FileLinkHtmlOfPath(path, request_.FileUrlText));
    std::string& description = Entry(key).Description;
    // Above the text the link stands on its own, an empty line below it, also when no text follows yet.
    if (request_.FileUrlPosition == 0)
      description = link + "\r\n\r\n" + description;
    else if (description.empty())
      description = link;
    else
      description += "\r\n" + link;
  }

  void ApplyFileName(int key, std::string_view nameSource) {
    const TParsedFileName parsed = ParseFileName(nameSource, sett_);
    Put(key, Name, Variant(parsed.Name));
    Put(key, OrigName, Variant(parsed.OrigName));
    Put(key, Year, Variant(static_cast<std::int32_t>(parsed.Year)));
    if (parsed.Quality) Put(key, Quality, Variant(*parsed.Quality));
  }

  void ApplyDefaultValues(int key) {
    Put(key, Date, Variant(request_.Today));
    Put(key, Group, Variant(sett_.DefGroupVal));
    Put(key, Medium, Variant(sett_.DefMediumVal));
    if (store_.ScanDataBase().GetValueAt(key, columns_[Quality]).AsString().empty())
      Put(key, Quality, Variant(sett_.DefQualityVal));
    Put(key, NDisc, Variant(static_cast<std::int32_t>(sett_.DefNDiskVal)));
    const std::string* userFields[] = {&sett_.DefUserField1Val, &sett_.DefUserField2Val, &sett_.DefUserField3Val,
                                       &sett_.DefUserField4Val, &sett_.DefUserField5Val, &sett_.DefUserField6Val};
    for (int i = 0; i < 6; ++i) Put(key, UserField1 + i, Variant(*userFields[i]));
  }

  TScanStore& store_;
  const TScanRequest& request_;
  const TAutoSettValues& sett_;
  const TScanMonitor& monitor_;
  int columns_[kFieldCount];
};

// The sum of an integer field over the records; 0 when it does not fit.
std::int32_t SumOf(const TSDataBase& db, const std::vector<int>& keys, std::string_view field) {
  std::int64_t sum = 0;
  for (const int key : keys) sum += db.GetValue(key, field).ToInteger();
  return sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max()
             ? 0
             : static_cast<std::int32_t>(sum);
}

// Moves every "<a href=...</a>" link out of the description (markers in any letter case) into Links.
void CollectFileLinks(std::string& description, std::vector<std::string>& links) {
  static const std::string kOpen = "<A HREF=", kClose = "</A>";
  while (true) {
    const std::string upper = codepage::UpperCase(description);
    const std::size_t open = upper.find(kOpen);
    if (open == std::string::npos) return;
    const std::size_t close = upper.find(kClose, open + kOpen.size());
    if (close == std::string::npos) return;
    links.push_back("<a href=" + description.substr(open + kOpen.size(), close - open - kOpen.size()) + "</a>");
    description = Trim(description.substr(0, open) + description.substr(close + kClose.size()));
  }
}

}  // namespace

TScanRequest MakeScanRequest(const fs::path& folder, const TAutoSettValues& autoSett,
                             const TRecordWindowSettValues& recordSett, const TCatTree* tree, int categoryId) {
  TScanRequest request;
  request.Folder = folder;
  request.Auto = autoSett;
  request.FileUrlPosition = recordSett.FileUrlPosition;
  request.FileUrlText = recordSett.FileUrlText;
  request.GenreSeparator = recordSett.Separators.GetSeparator("Genre");
  request.ActorsSeparator = recordSett.Separators.GetSeparator("Actors");
  request.Today = TodayDateText();
  if (autoSett.IsAddRecordsToCurrentCategory && categoryId != 0 && tree && tree->CategoryExists(categoryId))
    request.CategoryId = categoryId;
  return request;
}

bool ScanFolder(TScanStore& store, const TScanRequest& request, const TScanMonitor& monitor) {
  // Absolute, so that the file links and folders of the records name their files from anywhere.
  std::error_code ec;
  const fs::path folder = fs::absolute(request.Folder, ec);
  return TScanner(store, request, monitor).Walk(ec ? request.Folder : folder);
}

void MergeScanEntries(TScanStore& store, const std::vector<int>& keys) {
  if (keys.size() < 2) return;
  TSDataBase& db = store.ScanDataBase();
  const int first = keys.front();
  db.SetValue(first, "Time", Variant(SumOf(db, keys, "Time")));
  db.SetValue(first, "Size", Variant(SumOf(db, keys, "Size")));
  std::vector<std::string> links;
  for (const int key : keys) CollectFileLinks(store.ScanDB().Entry(key).Description, links);
  std::string& description = store.ScanDB().Entry(first).Description;
  if (!links.empty()) {
    std::string head;
    for (const std::string& link : links) head += link + "\r\n";
    description = head + "\r\n" + description;
  }
  for (std::size_t i = 1; i < keys.size(); ++i) store.DeleteScanRecord(keys[i]);
}

void GroupScanEntriesByFolder(TScanStore& store) {
  const TSDataBase& db = store.ScanDataBase();
  std::vector<std::vector<int>> groups;
  std::map<std::string, std::size_t> groupOfFolder;
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key)) continue;
    const auto [at, added] = groupOfFolder.emplace(store.ScanDB().Entry(key).Folder.native(), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(key);
  }
  for (const std::vector<int>& keys : groups) MergeScanEntries(store, keys);
}

std::unique_ptr<TJob> MakeScanJob(std::shared_ptr<TScanStore> store, TScanRequest request, QObject* parent) {
  return std::make_unique<TJob>(
      [store, request = std::move(request)](TJobContext& ctx) {
        TScanMonitor monitor;
        monitor.Found = [&ctx](int slotCount, const std::string& fileName) {
          ctx.ProgressText(fileName);
          ctx.Progress(WM_AUTOSCANFOUND, slotCount, 0);
        };
        monitor.Cancelled = [&ctx] { return ctx.Cancelled(); };
        if (ScanFolder(*store, request, monitor) && request.Auto.IsGroupFilesInDir) GroupScanEntriesByFolder(*store);
      },
      [store] { store->RefreshView(); }, parent);
}

#include "ScanFolderU.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ScanParsingU.h"
#include "TechInfoU.h"
#include "TextFormsU.h"
#include "TextU.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMegabyte = 1048576;

// One listing of a folder: its regular files and the sub-folders to walk, each in name order, and the
// ".txt" files among the files (description candidates). Symbolic links are neither.
struct TFolderListing {
  std::vector<fs::directory_entry> files;
  std::vector<fs::path> folders;
  std::vector<fs::path> textFiles;
};

TFolderListing ListFolder(const fs::path& folder) {
  TFolderListing listing;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // The entry's own type, as the listing tells it: a link is a link, never what it points at.
    const fs::file_status status = it->symlink_status(typeError);
    if (typeError) continue;
    if (fs::is_directory(status)) {
      if (it->path().filename().native().front() != '.') listing.folders.push_back(it->path());
    } else if (fs::is_regular_file(status)) {
      listing.files.push_back(*it);
    }
  }
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.folders.begin(), listing.folders.end());
  for (const fs::directory_entry& file : listing.files)
    if (codepage::HasExtension(file.path(), ".txt")) listing.textFiles.push_back(file.path());
  return listing;
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

class TScanner {
 public:
  TScanner(TScanStore& store, const TScanRequest& request, const TScanMonitor& monitor)
      : store_(store), request_(request), sett_(request.Auto), monitor_(monitor) {}

  // False when cancelled.
  bool Walk(fs::path folder) {
    if (folder.has_filename()) folder /= "";
    const TFolderListing listing = ListFolder(folder);
    TFolderFiles shared{listing, folder, std::nullopt, {}};
    for (const fs::directory_entry& file : listing.files) {
      if (monitor_.Cancelled && monitor_.Cancelled()) return false;
      AddFile(shared, file);
    }
    for (const fs::path& sub : listing.folders)
      if (!Walk(sub)) return false;
    return true;
  }

 private:
  // What the files of one folder share: the listing, the folder's images and its description files, each
  // read once.
  struct TFolderFiles {
    const TFolderListing& listing;
    fs::path folder;  // with a trailing separator
    std::optional<TPathList> images;
    std::map<fs::path, std::string> descriptions;
  };

  void Put(int key, std::string_view field, const Variant& value) { store_.ScanDataBase().SetValue(key, field, value); }

  void AddFile(TFolderFiles& shared, const fs::directory_entry& file) {
    const fs::path& path = file.path();
    const std::string name = codepage::PathText(path.filename());
    if (sett_.IsUseFilter && !ExtensionInList(FileNameExtension(name), sett_.FilterString)) return;
    std::error_code ec;
    const std::uintmax_t bytes = file.file_size(ec);
    const std::int32_t sizeMB = ec ? 0 : ClampToInt32(static_cast<std::int64_t>(bytes / kMegabyte));
    if (sett_.IsSkipFilesWithSize && sizeMB < sett_.MinFileSize) return;

    const int key = store_.AppendScanRecord();
    if (monitor_.Found) monitor_.Found(store_.ScanDataBase().SlotCount(), name);
    if (sett_.IsIdentifyImages) {
      if (!shared.images) ListImageFiles(shared.folder, shared.images.emplace());
      Entry(key).Images = *shared.images;
    }
    AttachDescription(shared, key, path);
    AddFileLinkToDescription(key, path);
    Entry(key).Folder = shared.folder;
    ApplyFileName(key, sett_.IsReplaceFileNames ? FolderName(shared.folder) : FileNameWithoutExt(name));
    ApplyDefaultValues(key);
    if (sett_.IsAddRecordsToCurrentCategory && request_.CategoryId != 0)
      Entry(key).Categories.push_back(request_.CategoryId);
    FillTechInfo(store_.ScanDataBase(), key, path, sett_);
    Put(key, "Size", Variant(sizeMB));
  }

  TScanFilmInfo& Entry(int key) { return store_.ScanDB().Entry(key); }

  static std::string FolderName(const fs::path& folder) {
    return codepage::PathText(folder.parent_path().filename());
  }

  void AttachDescription(TFolderFiles& shared, int key, const fs::path& path) {
    if (!sett_.IsIdentifyDescr) return;
    const fs::path file = FindDescriptionFile(shared.listing.textFiles, path, sett_.IsDescrNameEqualToFilmName);
    std::string description;
    if (!file.empty()) {
      auto found = shared.descriptions.find(file);
      if (found == shared.descriptions.end())
        found = shared.descriptions.emplace(file, ReadDescriptionFile(file, sett_)).first;
      description = found->second;
    }
    if (sett_.IsGetValuesFromDescription) {
      TDescriptionValues values =
          ParseDescriptionValues(description, request_.GenreSeparator, request_.ActorsSeparator);
      Put(key, "Genre", Variant(values.Genre));
      Put(key, "Actors", Variant(values.Actors));
      Put(key, "Producer", Variant(values.Producer));
      Put(key, "ProducedBy", Variant(values.ProducedBy));
      description = std::move(values.Description);
    }
    Entry(key).Description = std::move(description);
  }

  void AddFileLinkToDescription(int key, const fs::path& path) {
    if (!sett_.IsAddFileUrlToDescription) return;
    const std::string link = Trim(FileLinkHtmlOfPath(path, request_.FileUrlText));
    std::string& description = Entry(key).Description;
    if (description.empty())
      description = link;
    else if (request_.FileUrlPosition == 0)
      description = link + "\r\n\r\n" + description;
    else
      description += "\r\n" + link;
  }

  void ApplyFileName(int key, std::string_view nameSource) {
    const TParsedFileName parsed = ParseFileName(nameSource, sett_);
    Put(key, "Name", Variant(parsed.Name));
    Put(key, "OrigName", Variant(parsed.OrigName));
    Put(key, "Year", Variant(static_cast<std::int32_t>(parsed.Year)));
    if (parsed.Quality) Put(key, "Quality", Variant(*parsed.Quality));
  }

  void ApplyDefaultValues(int key) {
    Put(key, "Date", Variant(request_.Today));
    Put(key, "Group", Variant(sett_.DefGroupVal));
    Put(key, "Medium", Variant(sett_.DefMediumVal));
    if (store_.ScanDataBase().GetValue(key, "Quality").AsString().empty())
      Put(key, "Quality", Variant(sett_.DefQualityVal));
    Put(key, "NDisc", Variant(static_cast<std::int32_t>(sett_.DefNDiskVal)));
    const std::string* userFields[] = {&sett_.DefUserField1Val, &sett_.DefUserField2Val, &sett_.DefUserField3Val,
                                       &sett_.DefUserField4Val, &sett_.DefUserField5Val, &sett_.DefUserField6Val};
    for (int i = 0; i < 6; ++i) Put(key, "UserField" + std::to_string(i + 1), Variant(*userFields[i]));
  }

  TScanStore& store_;
  const TScanRequest& request_;
  const TAutoSettValues& sett_;
  const TScanMonitor& monitor_;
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
  return TScanner(store, request, monitor).Walk(request.Folder);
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

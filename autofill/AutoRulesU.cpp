/*
 * Applies the auto-fill window's rules to a scan store: the check marks, duplicate removal, film
 * numbering, the duplicate-title question, the disc-number check and the status-bar and notice
 * texts. Each function works either through the store's view (ScanDataSet keys, in view order) or
 * through its base's slots (key order). IsLive filters out keys that are negative, past the slot
 * count or marked deleted, so every function skips view entries of removed records. Texts are
 * built from code-page literals and std::to_string.
 */
#include "AutoRulesU.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "CodePageU.h"
#include "RecordOperationsU.h"
#include "ScanStoreU.h"
#include "TextU.h"
#include "TextFormsU.h"

namespace {
// A key counts only when it lies in 0..SlotCount()-1 and is not deleted, so a key of -1 is
// rejected here before any entry is touched.
bool IsLive(const TSDataBase& db, int key) { return key >= 0 && key < db.SlotCount() && !db.IsDeleted(key); }

// The view's live keys in view order.
std::vector<int> LiveKeys(const TScanStore& store) {
  std::vector<int> keys;
  const TSDataBase& db = store.ScanDataBase();
  for (int key : const_cast<TScanStore&>(store).ScanDataSet().Keys())
    if (IsLive(db, key)) keys.push_back(key);
  return keys;
}
}  // namespace

// The order comes from LiveKeys, so the first checked row of the grid is first in the result.
std::vector<int> CollectCheckedKeys(const TScanStore& store) {
  std::vector<int> keys;
  for (int key : LiveKeys(store))
    if (store.ScanDB().Entry(key).Checked) keys.push_back(key);
  return keys;
}

// Builds the whole key list just to count it, so the count matches what CollectCheckedKeys gives.
int CountCheckedRows(const TScanStore& store) { return static_cast<int>(CollectCheckedKeys(store).size()); }

void ChangeChecks(TScanStore& store, TCheckChange change) {
  for (int key : LiveKeys(store)) {
    bool& checked = store.ScanDB().Entry(key).Checked;
    // CheckAll sets, UncheckAll clears and any other value (Invert) flips each live entry's mark;
    // deleted entries keep theirs.
    checked = change == TCheckChange::CheckAll ? true : change == TCheckChange::UncheckAll ? false : !checked;
  }
}

void ToggleRowCheck(TScanStore& store, int row) {
  const int key = store.ScanDataSet().KeyAt(row);
  // The row is mapped through the view; a row without a live record leaves every mark as it is.
  if (!IsLive(store.ScanDataBase(), key)) return;
  bool& checked = store.ScanDB().Entry(key).Checked;
  checked = !checked;
}

std::vector<int> RemoveDuplicates(TScanStore& store) {
  static constexpr std::array<std::string_view, 7> kFields = {"Name",       "Time",        "Size",      "VideoCodec",
                                                              "AudioCodec", "FrameHeight", "FrameWidth"};
  TSDataBase& db = store.ScanDataBase();
  // The keys are copied before any deletion, so removing records inside the loops does not shift
  // the positions being walked; IsLive is asked again at each step.
  const std::vector<int> keys = store.ScanDataSet().Keys();
  std::vector<int> removed;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (!IsLive(db, keys[i])) continue;
    for (std::size_t p = i + 1; p < keys.size(); ++p) {
      if (!IsLive(db, keys[p])) continue;
      // Values are compared as GetValue returns them, and all seven fields must match; with n live
      // rows this is up to n(n-1)/2 pairs. Example: two rows alike except for Size 700 and 701
      // both stay.
      const bool same = std::all_of(kFields.begin(), kFields.end(), [&](std::string_view field) {
        return db.GetValue(keys[i], field) == db.GetValue(keys[p], field);
      });
      if (!same) continue;
      // The later row is removed and the earlier kept, so of three equal rows in view order the
      // first survives.
      store.DeleteScanRecord(keys[p]);
      removed.push_back(keys[p]);
    }
  }
  // The view is refreshed once at the end, not after each deletion.
  store.RefreshView();
  return removed;
}

void NumberScanFilms(TScanStore& store, const TSDataBase* catalogue) {
  if (!catalogue) return;
  TSDataBase& db = store.ScanDataBase();
  std::vector<std::string> given;
  // Walks slots in key order rather than view order, skipping deleted ones.
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key)) continue;
    const int number = NextFreeNumberOf(*catalogue, "NFilm", given);
    db.SetValue(key, "NFilm", Variant(static_cast<std::int32_t>(number)));
    // Each number given is recorded as text in Given, so NextFreeNumberOf can pass over it for the
    // next record and two scan records never get the same NFilm in one pass.
    given.push_back(std::to_string(number));
  }
}

void AskAboutDuplicates(TScanStore& store, const TSDataBase& catalogue,
                        const std::function<bool(const std::string& question)>& ask) {
  TSDataBase& db = store.ScanDataBase();
  // Key order over all slots; unchecked and deleted records are never asked about.
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key) || !store.ScanDB().Entry(key).Checked) continue;
    std::string question;
    // Ask is called only when FindDuplicateTitle reports a match and fills Question; a false
    // answer unchecks the record, a true one leaves it checked.
    if (FindDuplicateTitle(catalogue, db.GetValue(key, "Name").AsString(), db.GetValue(key, "OrigName").AsString(),
                           question) &&
        !ask(question))
      store.ScanDB().Entry(key).Checked = false;
  }
}

std::optional<int> ValidateDiscNumber(const std::string& text, std::string& message) {
  std::string digits;
  // Every space is dropped, wherever it stands: "1 2 3" reads 123.
  for (char c : text)
    if (c != ' ') digits += c;
  // An empty or all-blank text is accepted as 0, which is also kMinDiscNumber.
  if (digits.empty()) return 0;
  int value = 0;
  const char* end = digits.data() + digits.size();
  // One leading '+' is skipped; a '-' goes on to from_chars, so "-5" parses and then fails the
  // range test.
  const auto [ptr, ec] = std::from_chars(digits.data() + (digits[0] == '+' ? 1 : 0), end, value);
  // Rejects trailing non-digits ("12a" leaves ptr short of end), overflow (ec set), a lone "+"
  // (nothing to parse) and values outside 0..30000, such as "30001".
  if (ec != std::errc() || ptr != end || value < kMinDiscNumber || value > kMaxDiscNumber) {
    message = std::string("Неверное значение поля \"Номера диска\".\n\rВнесите исправления и попробуйте снова."_w);
    return std::nullopt;
  }
  return value;
}

std::string TotalRowsText(const TScanStore& store) {
  // Counts the view's rows through Count(), not only the live or checked ones.
  return std::string("Всего: "_w) + std::to_string(const_cast<TScanStore&>(store).ScanDataSet().Count());
}

std::string CheckedSizeText(const TScanStore& store) {
  std::int64_t checked = 0;
  // The Size values of the checked records are summed as 64-bit integers.
  for (int key : CollectCheckedKeys(store)) checked += store.ScanDataBase().GetValue(key, "Size").ToInteger();
  // An empty size reads "0 МБ", as on the main window's status bar.
  auto text = [](std::int64_t megabytes) {
    const std::string t = SizeToText(megabytes);
    return t.empty() ? std::string("0 МБ"_w) : t;
  };
  // The total side uses GetTotalSize over the whole scan base, so the text reads as checked
  // against all.
  return std::string("Размер: "_w) + text(checked) + " / " + text(GetTotalSize(&store.ScanDataBase())) + " ";
}

TScanTitle ScanTitleOf(const TScanStore& store, int row) {
  const int key = const_cast<TScanStore&>(store).ScanDataSet().KeyAt(row);
  // A row without a live record gives two empty strings.
  if (!IsLive(store.ScanDataBase(), key)) return {};
  // Only Name is trimmed; OrigName is returned as stored.
  return {Trim(store.ScanDataBase().GetValue(key, "Name").AsString()),
          store.ScanDataBase().GetValue(key, "OrigName").AsString()};
}

std::string LostLettersNotice(const TScanStore& store) {
  constexpr int kNamed = 20;  // a longer list would not fit the message; the rest is counted
  TScanStore& scan = const_cast<TScanStore&>(store);
  std::string names;
  int count = 0;
  for (int row = 0; row < scan.ScanDataSet().Count(); ++row) {
    const int key = scan.ScanDataSet().KeyAt(row);
    if (!IsLive(store.ScanDataBase(), key) || !store.ScanDB().Entry(key).LostLetters) continue;
    // Count keeps rising past kNamed so the tail can report how many were left out; 23 flagged
    // rows name the first 20 and end with "... и ещё 3".
    if (++count > kNamed) continue;
    const TScanTitle title = ScanTitleOf(store, row);
    // Each title starts on its own line after the heading; OrigName follows " / " only when it is
    // not empty.
    names += "\r\n" + title.Name + (title.OrigName.empty() ? std::string() : " / " + title.OrigName);
  }
  // No flagged rows give an empty string, which ScanEnded takes as nothing to show.
  if (count == 0) return {};
  if (count > kNamed) names += std::string("\r\n... и ещё "_w) + std::to_string(count - kNamed);
  return std::string("В названиях или описаниях этих записей были знаки, которых нет в кодировке Windows-1251. "
                     "Они заменены знаком \"?\"; исправьте их перед добавлением или после:"_w) +
         names;
}

std::string LostLettersRowHint() {
  return std::string("Есть знаки, которых нет в кодировке Windows-1251: они заменены знаком \"?\"."_w);
}

// Example: found 1 to 3 give SCANSEARCH_01, 4 to 6 give _02, 7 to 9 give _03 and 10 starts over at
// _01; 0 is treated as 1.
std::string ScanStatusPicture(int found) {
  // The picture set at the last record 1, 4, 7, ... up to this one: right also when progress reports were
  // merged on their way.
  return "SCANSEARCH_0" + std::to_string(std::max(found - 1, 0) / 3 % 3 + 1);
}

// Example: rows 1 to 4 give DBUPDATE_01, 5 to 8 give _02 and 9 goes back to _01; 0 is treated as
// 1.
std::string AddStatusPicture(int row) { return "DBUPDATE_0" + std::to_string(std::max(row - 1, 0) / 4 % 2 + 1); }

bool IsRemovableVolume(const TVolume& volume) {
  // The tests run in order and the first match decides: the file system type, then the device
  // name, then the mount point.
  if (volume.FileSystemType == "iso9660" || volume.FileSystemType == "udf") return true;
  if (volume.Device.startsWith("/dev/sr") || volume.Device.startsWith("/dev/cdrom")) return true;
  return volume.RootPath.startsWith("/media/") || volume.RootPath.startsWith("/run/media/");
}

QStringList ScanPathChoices(const QString& lastPath, const std::vector<TVolume>& volumes) {
  // Bare drops trailing slashes but keeps a lone "/", so "/media/cd/" and "/media/cd" compare
  // equal while the root stays "/".
  const auto bare = [](QString path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
  };
  QStringList choices;
  QStringList seen;
  // The last path is listed as typed but remembered trimmed and bare, so a volume mounted at the
  // same folder is not listed twice: a last path of "/media/cd/" hides the volume at "/media/cd".
  if (!lastPath.trimmed().isEmpty()) {
    choices << lastPath;
    seen << bare(lastPath.trimmed());
  }
  for (const TVolume& volume : volumes) {
    // Non-removable volumes and repeats are dropped; the first occurrence keeps its place.
    if (!IsRemovableVolume(volume) || seen.contains(bare(volume.RootPath))) continue;
    choices << volume.RootPath;
    seen << bare(volume.RootPath);
  }
  return choices;
}

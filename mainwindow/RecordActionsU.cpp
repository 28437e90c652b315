/*
 * Carries out the main window's record actions on the main catalogue: deletion, duplication,
 * grouping onto a disc, image removal, dropped files and web search, plus the texts of their
 * questions and messages. Changes that alter records run inside CatalogueEdits().Change, so the
 * views get a notice that names the kind and the keys. Image files are not touched here. Images to
 * delete or add are only appended to the pending lists. Actions on one record return early when no
 * database is open or the key is not a live slot.
 */
#include "RecordActionsU.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "HtmlTextU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using codepage::MessagePathText;

namespace {

// A live key is an existing slot that is not marked deleted. Negative keys and keys at or past
// SlotCount are refused.
bool IsLive(const TSDataBase& db, int key) { return key >= 0 && key < db.SlotCount() && !db.IsDeleted(key); }

TIntegerList IntegerListOf(const std::vector<int>& keys) {
  TIntegerList list;
  for (int key : keys) list.Add(key);
  return list;
}

std::string DaysText(std::int64_t minutes) {
  char buffer[64];
  // Minutes become days with two decimals: 2160 minutes gives "1.50".
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(minutes) / 60.0 / 24.0);
  return buffer;
}

}  // namespace

int RecordBeforeFirst(const TSDataSet& DataSet, const std::vector<int>& Keys) {
  if (Keys.empty()) return -1;
  const int row = DataSet.IndexOfKey(Keys.front());
  // Gives the key in the row above the first key's row. Returns -1 when the list is empty or that
  // row is 0 or less.
  return row > 0 ? DataSet.KeyAt(row - 1) : -1;
}

std::string DeleteRecordsQuestion(const TSDataBase& DataBase, const std::vector<int>& Keys) {
  std::string list;
  // At most kDeleteQuestionTitles titles are listed and "..." marks the rest. The count in the
  // question is always the full one.
  for (std::size_t i = 0; i < Keys.size() && i < kDeleteQuestionTitles; ++i)
    list += "\r\n - " + GetRecordTitle(DataBase, Keys[i]);
  if (Keys.size() > kDeleteQuestionTitles) list += "\r\n...";
  return std::string("Удалить следующие записи ("_w) + std::to_string(Keys.size()) + std::string(" штук)?"_w) + list;
}

void DeleteRecordEverywhere(int Key, const std::function<void(int Key)>& RemoveLinks) {
  const auto& db = MainDataBase();
  if (!db || !IsLive(*db, Key)) return;
  // One record's files are few: staged here, in the same two steps as many.
  TRecordDeletionOutcome outcome;
  StageRecordDeletions(RecordDeletionInputOf(*db, {Key}), outcome);
  std::function<void(const std::vector<int>&)> removeLinks;
  // The one-key callback is wrapped into the batch form. Without a callback, the function stays
  // empty and the category tree removes the links instead.
  if (RemoveLinks) removeLinks = [&](const std::vector<int>& keys) { for (int key : keys) RemoveLinks(key); };
  DeleteRecordsOfCatalogue(outcome, removeLinks);
}

void DeleteRecordsOfCatalogue(const TRecordDeletionOutcome& Outcome,
                              const std::function<void(const std::vector<int>& Keys)>& RemoveLinks) {
  const auto& db = MainDataBase();
  if (!db) return;
  // Links are removed through the given callback, else through the category tree when one exists,
  // else not at all.
  TakeRecordDeletions(Outcome, *db, MainDataSet().get(), OpenCatalogue().Pending, GridCovers(),
                      [&](const std::vector<int>& keys) {
                        if (RemoveLinks)
                          RemoveLinks(keys);
                        else if (const auto& tree = CatTree())
                          for (int key : keys) tree->RemoveRecordEverywhere(key);
                      });
}

int DuplicateRecordOfCatalogue(int SrcKey) {
  const auto& db = MainDataBase();
  if (!db || !IsLive(*db, SrcKey)) return -1;
  // A fresh slot: AppendRecord passes over slots deleted since the last save, whose files the pending
  // lists still name, and the folder of the slot is cleared without touching those files. The copy joins
  // its source's categories too.
  int key = -1;
  // Both change notices below are sent while this batch is alive.
  TCatalogueEdits::TBatch batch(CatalogueEdits());
  CatalogueEdits().Change({TCatalogueChange::TKind::RecordsAdded}, [&](TCatalogueChange& notice) {
    key = AppendRecordWithFolder(*db, OpenCatalogue().Pending);
    notice.Keys = {key};
    TDuplicateOptions options;
    if (Settings) options.NewFilmNumber = Settings->Main.IsGenerateNewFilmNumberOnRecordDublicate;
    options.Image = CurrentImageSettings();
    DuplicateRecord(*db, SrcKey, key, options, OpenCatalogue().Pending, CatTree().get());
    // The copy's Date is set to today, not taken from the source, when that field exists.
    if (db->FieldExists("Date")) db->SetValue(key, "Date", TodayDateText());
  });
  // The categories notice is sent only with a category tree; without one, DuplicateRecord gets a
  // null tree.
  if (CatTree()) CatalogueEdits().Change({TCatalogueChange::TKind::Categories, {key}});
  return key;
}

std::string TitlesText(const TSDataBase& DataBase, const std::vector<int>& Keys, bool FileTitles) {
  std::string text;
  for (int key : Keys) text += "\r\n" + (FileTitles ? GetRecordFileTitle(DataBase, key) : GetRecordTitle(DataBase, key));
  // Each title is preceded by a line break, and the leading one is trimmed away, so two keys give
  // "A\r\nB".
  return Trim(text);
}

int GroupRecordsToDisc(const std::vector<int>& Keys) {
  const auto& db = MainDataBase();
  if (!db || Keys.empty()) return 0;
  // Every given record gets the same next free NDisc number, which is returned. An empty key list
  // or no database returns 0 and changes nothing.
  const int number = NextFreeNumber("NDisc");
  CatalogueEdits().Change({TCatalogueChange::TKind::Records, Keys, {"NDisc", "EditDate"}},
                          [&] { SetFieldOfRecords(*db, IntegerListOf(Keys), "NDisc", std::to_string(number)); });
  return number;
}

void RemoveAllImagesOfRecord(int Key, TPathList& Images) {
  const auto& db = MainDataBase();
  if (!db || !IsLive(*db, Key)) return;
  CatalogueEdits().Change({TCatalogueChange::TKind::Records, {Key}}, [&] {
    TPathList& deletions = PendingImageDeletions();
    for (const fs::path& image : Images)
      if (std::find(deletions.begin(), deletions.end(), image) == deletions.end()) deletions.push_back(image);
    Images.clear();
    if (db->FieldExists("ImageCount")) db->SetValue(Key, "ImageCount", 0);
    GridCovers().Remove(Key);
  });
}

std::string WebSearchAddress(std::string_view Name, std::string_view OrigName) {
  const std::string title = Trim(std::string(Name) + " " + std::string(OrigName));
  std::string address(kWebSearchTemplate);
  const std::string encoded = PercentEncode(codepage::ToUtf8(title));
  // The template's first "%s" is replaced by the title, percent-encoded in UTF-8. Trimming the
  // joined text means Name alone leaves no trailing space.
  address.replace(address.find("%s"), 2, encoded);
  return address;
}

std::string TotalTimeMessage(bool Filtered, std::int64_t ViewMinutes, std::int64_t AllMinutes) {
  std::string text(std::string("Общая длительность: "_w));
  // The view's days come first when filtered, giving "view days / all days".
  if (Filtered) text += DaysText(ViewMinutes) + std::string(" дней /"_w);
  return text + DaysText(AllMinutes) + std::string(" дней"_w);
}

TDropInput DropInputOf(int Key, const std::vector<fs::path>& Files) {
  TDropInput input;
  input.CatalogueDir = MainCatalogueDir();
  input.Key = Key;
  input.Files = Files;
  input.Options = CurrentImageSettings();
  input.ListImages = true;
  input.Deletions = PendingImageDeletions();
  return input;
}

TDropResult TakeDroppedFiles(int Key, const TDropOutcome& Outcome, TPathList& Images, TTextList& Description) {
  TDropResult result;
  const auto& db = MainDataBase();
  // A record without a file folder takes nothing, and the result counts no images and no
  // description.
  if (!db || !IsLive(*db, Key) || db->GetFileDir().empty()) return result;
  for (const TDroppedFile& dropped : Outcome.Files) {
    if (dropped.IsText) {
      if (!dropped.Found) {
        result.Failures.push_back(std::string("Файл "_w) + MessagePathText(dropped.File) + std::string(" не найден"_w));
        continue;
      }
      // A found text file replaces the whole description. A blank text deletes it, and IsDescr
      // follows as 0 or 1.
      Description = TextLines(dropped.Text);
      if (dropped.LostLetters) result.Failures.push_back(LostLettersNotice(dropped.File));
      const bool blank = Trim(dropped.Text).empty();
      if (blank)
        DeleteDescription(Key);
      else
        SetDescription(dropped.Text, Key);
      if (db->FieldExists("IsDescr")) db->SetValue(Key, "IsDescr", blank ? 0 : 1);
      result.Description = true;
      continue;
    }
    // An image with no stored path has failed. The job's own reason is used when it gave one,
    // otherwise a generic notice naming the file.
    if (dropped.Stored.empty()) {
      result.Failures.push_back(dropped.Reason.empty()
                                    ? std::string("Не удалось добавить изображение "_w) + MessagePathText(dropped.File)
                                    : dropped.Reason);
      continue;
    }
    PendingNewImages().push_back(dropped.Stored);
    ++result.Images;
  }
  // When nothing was taken, no change notice is sent.
  if (result.Images == 0 && !result.Description) return result;
  // The files and the description mark went in as they were taken; the record is shown anew as a whole.
  CatalogueEdits().Change({TCatalogueChange::TKind::Records, {Key}}, [&] {
    // A description-only drop still sends the record notice but leaves the image list alone.
    if (result.Images == 0) return;
    // The record's images as a save will keep them, listed by the job, their thumbnails made again.
    Images = Outcome.Images;
    if (db->FieldExists("ImageCount")) db->SetValue(Key, "ImageCount", static_cast<int>(Images.size()));
    GridCovers().Remove(Key);
  });
  return result;
}

std::string DescriptionPlainText(const TTextList& Description) {
  std::string text;
  for (std::size_t i = 0; i < Description.size(); ++i) {
    // Lines are joined with CRLF before the HTML is turned into plain text.
    if (i > 0) text += "\r\n";
    text += Description[i];
  }
  return HtmlToPlainText(text);
}


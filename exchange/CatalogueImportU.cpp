/*
 * Appends records to an open catalogue, either from another catalogue file or from the rows of a
 * workbook grid. Progress goes to a mutex-guarded log that the reader drains with TakeNew. A
 * catalogue import needs ReadSourceCatalogue first: it checks the file, loads it and upgrades an
 * outdated schema in memory, keeping the changed descriptions by key. Both append routines share
 * the same steps: they take slots through TSlots, film numbers through TFreeNumbers and staged
 * descriptions in the target's pending list, and they stop between records when the optional job
 * context is cancelled.
 */
#include "CatalogueImportU.h"

#include <set>
#include <unordered_set>

#include "CatalogueFileU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "JobU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SchemaUpgradeU.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "WorkbookReaderU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;
using codepage::MessagePathText;
using codepage::FromUtf8;

namespace {
std::string S(std::string_view text) { return std::string(text); }


// A null context never cancels and never reports, so the routines also run without a job.
bool Cancelled(TJobContext* ctx) { return ctx && ctx->Cancelled(); }

void Report(TJobContext* ctx, int done, int total) {
  if (ctx) ctx->Progress(WM_IMPORTPROGRESS, done, total);
}


// A new record in a slot whose folder holds nothing of an earlier record.
class TSlots {
 public:
  // The folder names are read once, when the import begins, so only keys whose folder already
  // existed then are ever cleared.
  explicit TSlots(TOpenCatalogue& target) : target_(target), folders_(RecordFolderNames(*target.DataBase)) {}
  int Append() {
    TSDataBase& db = *target_.DataBase;
    const int key = db.AppendRecord();
    // A catalogue with no file name has no folder on disk, so nothing is cleared. Clearing runs
    // before the key is returned, so no record data is written into a folder that still holds old
    // files.
    if (!folders_.empty() && !db.FileName.empty() && folders_.contains(std::to_string(key)))
      ClearRecordFolderForNewRecord(db.GetFileDir(), key, target_.Pending);
    return key;
  }

 private:
  TOpenCatalogue& target_;
  std::unordered_set<std::string> folders_;
};

// FieldIndex gives -1 when the target lacks the field, and then the value is dropped.
void SetIfField(TSDataBase& db, int key, int column, const Variant& value) {
  if (column >= 0) db.SetValueAt(key, column, value);
}
}  // namespace

void TImportLog::Add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> TImportLog::TakeNew() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> fresh(lines_.begin() + static_cast<std::ptrdiff_t>(taken_), lines_.end());
  taken_ = lines_.size();
  return fresh;
}

std::vector<std::string> TImportLog::All() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string NotACatalogueText() {
  return S("Не удалось загрузить базу, т.к. она не соответствует приложению.\r\n"
           "Возможно файл не является базой программы Kadrolix.\r\n"
           "Для загрузки базы с первой версии программы Kadrolix воспользуйтесь импортом."_w);
}

TSourceCatalogue ReadSourceCatalogue(const fs::path& file, TImportLog& log, TJobContext* ctx) {
  if (!IsCompatibleDataBaseFile(file, kCatalogueSignature, kCurrentCatalogueVersion)) {
    // The log names the file, while the exception carries only the general message.
    log.Add(FormatWithText("Файл %s не является базой Kadrolix"_w, MessagePathText(file)));
    throw Exception(NotACatalogueText());
  }
  log.Add(S("Загрузка импортируемой базы"_w));
  TSourceCatalogue source;
  source.DataBase = std::make_unique<TSDataBase>();
  TSDataBase& db = *source.DataBase;
  // The callback is set only for the load and cleared right after it, so the database keeps no
  // pointer into the job context.
  if (ctx) db.Progress = ctx->ProgressCallback();
  std::string failure;
  const bool read = db.LoadFromFile(file, &failure);
  db.Progress = nullptr;
  if (!read) throw Exception(failure);
  if (IsDataBaseOutdatedOf(db)) {
    log.Add(S("Обновление структуры импортируемой базы"_w));
    // Only the upgrade's descriptions are kept; they later take precedence over the text files in
    // the source's record folders.
    source.Descriptions = UpgradeDatabase(db, TUpgradeMode::ReadOnly, TImageSettValues{}).Descriptions;
  }
  return source;
}

void AppendCatalogueRecords(const TSourceCatalogue& source, TOpenCatalogue& target, const TImportOptions& options,
                            TImportLog& log, std::vector<int>& keys, TJobContext* ctx) {
  const TSDataBase& from = *source.DataBase;
  TSDataBase& db = *target.DataBase;
  int total = 0;
  // The count of live slots serves three uses: the empty check, the reservation and the progress
  // total.
  for (int key = 0; key < from.SlotCount(); ++key) total += from.IsDeleted(key) ? 0 : 1;
  if (total == 0) {
    log.Add(S("База пуста"_w));
    return;
  }
  log.Add(S("Импорт базы ("_w) + std::to_string(total) + S(" записей)"_w));
  // The columns of the same name and type in both catalogues, paired once.
  std::vector<std::pair<int, int>> columns;
  // Columns are paired by name and equal type. A source field that is missing in the target, or
  // has another type, is not copied. For example, source column 3 matching target column 5 gives
  // the pair (3, 5).
  for (int column = 0; column < from.FieldCount(); ++column) {
    const int other = db.FieldIndex(from.Field(column).GetName());
    if (other >= 0 && db.Field(other).GetFieldType() == from.Field(column).GetFieldType())
      columns.emplace_back(column, other);
  }
  const int filmColumn = db.FieldIndex("NFilm"), editColumn = db.FieldIndex("EditDate"),
            imagesColumn = db.FieldIndex("ImageCount"), descrColumn = db.FieldIndex("IsDescr");
  const std::string today = NormalizeDateText(options.Today);
  const fs::path fromDir = from.GetFileDir(), toDir = db.GetFileDir();
  TFreeNumbers films(db, "NFilm");
  TSlots fresh(target);
  TStagedList staged(target.Pending.Descriptions);
  db.ReserveRecords(total);
  // A skipped path is logged only the first time it is met in the import.
  std::set<fs::path> skippedLogged;
  int done = 0;
  for (int slot = 0; slot < from.SlotCount(); ++slot) {
    if (from.IsDeleted(slot)) continue;
    if (Cancelled(ctx)) {
      log.Add(S("Импорт прерван"_w));
      return;
    }
    const int key = fresh.Append();
    keys.push_back(key);
    for (const auto& [column, other] : columns) db.SetValueAt(key, other, from.ValueRef(slot, column));
    // These two run after the copied columns, so they overwrite any NFilm or EditDate taken over
    // by name.
    SetIfField(db, key, filmColumn, Variant(static_cast<std::int32_t>(films.Next())));
    SetIfField(db, key, editColumn, Variant(today));
    // The source's files are taken only from its own folders: a link is skipped, never followed.
    const TForeignRecordFiles own = options.Images || options.Descriptions ? ForeignRecordFilesOf(fromDir, slot)
                                                                            : TForeignRecordFiles{};
    for (const fs::path& skipped : own.Skipped)
      if (skippedLogged.insert(skipped).second)
        log.Add(FormatWithText("   Пропущено: %s (ссылка или не обычный файл)"_w, MessagePathText(skipped)));
    int images = 0;
    if (options.Images) {
      for (const fs::path& file : own.Images) {
        std::string error;
        const fs::path copy = AddRecordImageFileOf(toDir, key, file, options.Image.IsResize, options.Image, &error);
        // An empty path means the copy failed. The image is then not counted, and nothing is
        // logged when no error text came back.
        if (copy.empty()) {
          if (!error.empty()) log.Add(error);
          continue;
        }
        target.Pending.NewImages.push_back(copy);
        ++images;
      }
    }
    // Only the images that were copied are counted.
    SetIfField(db, key, imagesColumn, Variant(static_cast<std::int32_t>(images)));
    bool described = false;
    if (options.Descriptions) {
      const auto moved = source.Descriptions.find(slot);
      // Upgraded text comes first, then the description file in the folder. A text that is empty
      // or all whitespace leaves IsDescr at 0.
      const std::string text = moved != source.Descriptions.end() ? moved->second
                               : own.Description.empty()           ? std::string()
                                                                   : LoadTextFromFile(own.Description);
      if (!Trim(text).empty()) {
        SetDescriptionOf(toDir, text, key, staged);
        described = true;
      }
    }
    SetIfField(db, key, descrColumn, Variant(static_cast<std::int32_t>(described ? 1 : 0)));
    Report(ctx, ++done, total);
  }
}

void AppendWorkbookRows(std::string_view sheet, const TCellGrid& grid, const TColumnMap& map, TOpenCatalogue& target,
                        const TImportOptions& options, TImportLog& log, std::vector<int>& keys, TJobContext* ctx) {
  TSDataBase& db = *target.DataBase;
  // Row 0 is the sheet's heading, so both loops start at row 1.
  const int rows = static_cast<int>(grid.size());
  // Every row stores the same fields: their columns are looked up once.
  const TRowColumns columns(db, map);
  int titled = 0;
  // Rows with a title are counted first; they size the reservation and are the progress total.
  for (int row = 1; row < rows; ++row) titled += RowHasTitle(grid, columns, row) ? 1 : 0;
  TFreeNumbers films(db, "NFilm");
  // The rows' own numbers are known before any row without one is given a number.
  TakeRowFilmNumbers(grid, columns, films);
  TSlots fresh(target);
  TStagedList staged(target.Pending.Descriptions);
  db.ReserveRecords(titled);
  keys.reserve(keys.size() + static_cast<std::size_t>(titled));
  int done = 0;
  for (int row = 1; row < rows; ++row) {
    if (Cancelled(ctx)) {
      log.Add(S("Импорт прерван"_w));
      return;
    }
    if (!RowHasTitle(grid, columns, row)) {
      log.Add(FormatWithText("   Строка \"%s\" пропущена, т.к. поле \"Название\" и \"Оригинал\" пусты."_w, RowText(grid, row)));
      continue;
    }
    const int key = fresh.Append();
    keys.push_back(key);
    std::string_view field;
    try {
      // ImportRow leaves in field the field it was storing, so the message can name that field's
      // column.
      ImportRow(db, key, grid, columns, row, options.Rows, films, staged, &field);
    } catch (...) {
      throw Exception(S("Не удалось импортировать строку: "_w) + CellPlace(sheet, row, map.ColumnOf(field)) + ".\r\n" +
                      MessageOfFailure(std::current_exception(), "Операция прервана из-за внутренней ошибки программы."_w));
    }
    // Skipped rows do not advance the progress count.
    Report(ctx, ++done, titled);
  }
}

#include "RecordOperationsU.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {

int ColumnOf(const TSDataBase& DataBase, std::string_view FieldName) {
  const int column = DataBase.FieldIndex(FieldName);
  if (column < 0) DataBase.FieldInfoByName(FieldName);  // raises for the unknown name
  return column;
}

std::int64_t SumOverKeys(const TSDataBase& DataBase, std::string_view FieldName, const std::vector<int>& Keys) {
  const int column = DataBase.FieldIndex(FieldName);
  if (column < 0) return 0;
  std::int64_t sum = 0;
  for (int key : Keys)
    if (!DataBase.IsDeleted(key)) sum += DataBase.ValueRef(key, column).ToInteger();
  return sum;
}

std::int64_t SumOverDataBase(const TSDataBase* DataBase, std::string_view FieldName) {
  if (!DataBase) return 0;
  std::vector<int> keys;
  for (int key = 0; key < DataBase->SlotCount(); ++key)
    if (!DataBase->IsDeleted(key)) keys.push_back(key);
  return SumOverKeys(*DataBase, FieldName, keys);
}

// The columns of the status bar's totals: the view keeps copies of the columns it summed last, and the
// catalogue's totals read the same copies.
std::vector<int> TotalsColumns(const TSDataBase& DataBase) {
  return {DataBase.FieldIndex("Size"), DataBase.FieldIndex("Time")};
}

std::int64_t SumOverRows(const TSDataSet& DataSet, std::string_view FieldName, const TIntegerList& Rows) {
  const TSDataBase* db = DataSet.DataBase();
  if (!db) return 0;
  std::vector<int> keys;
  for (int i = 0; i < Rows.Count(); ++i)
    if (const int key = DataSet.KeyAt(Rows.Get(i)); key >= 0) keys.push_back(key);
  return SumOverKeys(*db, FieldName, keys);
}

// A name of dots only would mean a folder ("." or ".."); each dot becomes "_".
void NoDotsOnly(std::string& name) {
  if (!name.empty() && name.find_first_not_of('.') == std::string::npos) name.assign(name.size(), '_');
}

const TSDataBase& OpenCatalogueForNumbers() {
  if (!MainDataBase()) throw Exception(std::string("Нельзя сгенерировать номер диска, т.к. база не создана."_w));
  return *MainDataBase();
}

}  // namespace

// ---- Free numbers -------------------------------------------------------------------------------------

int NextFreeNumberOf(const TSDataBase& DataBase, std::string_view FieldName, const std::vector<std::string>& Reserved) {
  const int column = ColumnOf(DataBase, FieldName);
  // The held numbers, sorted: the first gap from 1 up is the answer. No table as large as the largest
  // number is made, so one record numbered 2000000000 costs nothing.
  std::vector<int> held;
  for (int key = 0; key < DataBase.SlotCount(); ++key) {
    if (DataBase.IsDeleted(key)) continue;
    const int value = DataBase.ValueRef(key, column).ToInteger();
    if (value > 0) held.push_back(value);
  }
  for (const std::string& text : Reserved) {
    int value = 0;
    if (IsDigitsOnly(Trim(text)) && TryStrToInt(Trim(text), value) && value > 0) held.push_back(value);
  }
  std::sort(held.begin(), held.end());
  int candidate = 1;
  for (int value : held) {
    if (value > candidate) break;
    if (value == candidate) ++candidate;
  }
  return candidate;
}

int NextFreeNumber(std::string_view FieldName) { return NextFreeNumberOf(OpenCatalogueForNumbers(), FieldName); }

int NextFreeNumberExcept(std::string_view FieldName, const std::vector<std::string>& Reserved) {
  return NextFreeNumberOf(OpenCatalogueForNumbers(), FieldName, Reserved);
}

// ---- Duplicates ---------------------------------------------------------------------------------------

bool FindDuplicateTitleExcept(const TSDataBase& DataBase, std::string_view Name, std::string_view OrigName,
                              int ExceptKey, std::string& Message) {
  const int nameColumn = DataBase.FieldIndex("Name");
  const int origColumn = DataBase.FieldIndex("OrigName");
  Variant::TTextBuffer buffer;
  for (int key = 0; key < DataBase.SlotCount(); ++key) {
    if (key == ExceptKey || DataBase.IsDeleted(key)) continue;
    if (nameColumn >= 0 && !Name.empty() && DataBase.ValueRef(key, nameColumn).Text(buffer) == Name) {
      Message = FormatWithText(
          "В базе найдена запись с таким же названием, как добавляемая \"%s\".\r\nВсе равно добавить эту запись?"_w,
          Name);
      return true;
    }
    if (origColumn >= 0 && !OrigName.empty() && DataBase.ValueRef(key, origColumn).Text(buffer) == OrigName) {
      Message = FormatWithText(
          "В базе найдена запись с таким же оригинальным названием, как добавляемая \"%s\".\r\n"
          "Все равно добавить эту запись?"_w,
          OrigName);
      return true;
    }
  }
  return false;
}

bool FindDuplicateTitle(const TSDataBase& DataBase, std::string_view Name, std::string_view OrigName,
                        std::string& Message) {
  return FindDuplicateTitleExcept(DataBase, Name, OrigName, -1, Message);
}

void DuplicateRecord(TSDataBase& DataBase, int SrcKey, int DstKey, const TDuplicateOptions& Options,
                     TPendingFileChanges& Pending, TCatTree* Tree) {
  if (SrcKey == DstKey || DataBase.IsDeleted(SrcKey) || DataBase.IsDeleted(DstKey)) return;
  const fs::path dir = DataBase.GetFileDir();
  if (!dir.empty()) ClearRecordFolderForNewRecord(dir, DstKey, Pending);

  DataBase.CopyRecord(SrcKey, DstKey);
  if (Options.NewFilmNumber && DataBase.FieldExists("NFilm"))
    DataBase.SetValue(DstKey, "NFilm", NextFreeNumberOf(DataBase, "NFilm"));
  if (dir.empty()) return;

  std::set<fs::path> queued;
  for (const fs::path& image : Pending.ImageDeletions) queued.insert(image.lexically_normal());
  TPathList images;
  GetRecordImagesOf(dir, images, SrcKey);
  const TImageSettValues& options = Options.Image;
  int copied = 0;
  for (const fs::path& image : images) {
    if (queued.contains(image.lexically_normal())) continue;
    const fs::path added = AddRecordImageFileOf(dir, DstKey, image, options.IsResize, options);
    if (added.empty()) continue;
    Pending.NewImages.push_back(added);
    ++copied;
  }
  // The copy holds only the images that were copied.
  if (DataBase.FieldExists("ImageCount")) DataBase.SetValue(DstKey, "ImageCount", copied);

  SetDescriptionOf(dir, GetDescriptionOf(dir, SrcKey), DstKey, Pending.Descriptions);
  // Categories of this catalogue's tree only.
  if (Tree && Tree->Database == &DataBase) {
    TCatList categories;
    Tree->GetRecordCategories(SrcKey, categories);
    for (int i = 0; i < categories.Count(); ++i) Tree->AddRecordToCategory(categories.Get(i)->Id, DstKey);
    Tree->UpdateCatLabel(DstKey);
  }
}

void CopyRecordFields(const TSDataBase& SrcDataBase, int SrcKey, TSDataBase& DstDataBase, int DstKey) {
  for (int column = 0; column < SrcDataBase.FieldCount(); ++column) {
    const TdbFieldInfo& field = SrcDataBase.Field(column);
    const int target = DstDataBase.FieldIndex(field.GetName());
    if (target < 0 || DstDataBase.Field(target).GetFieldType() != field.GetFieldType()) continue;
    DstDataBase.SetValueAt(DstKey, target, SrcDataBase.GetValueAt(SrcKey, column));
  }
}

// ---- Totals -------------------------------------------------------------------------------------------

std::int64_t GetTotalSize(const TSDataBase* DataBase) { return SumOverDataBase(DataBase, "Size"); }
std::int64_t GetTotalTime(const TSDataBase* DataBase) { return SumOverDataBase(DataBase, "Time"); }

std::int64_t CatalogueTotalSize(TOpenCatalogue& Open) {
  const TSDataBase* db = Open.DataBase.get();
  if (!db) return 0;
  // A layout stamp is never given to two engines: the sum is of this one. The view's copies of the column,
  // made for its own sums, are read rather than every record again.
  auto& total = Open.TotalSize;
  if (!total.summed || total.layout != db->LayoutStamp() || total.values != db->LastStamp())
    total = {db->LayoutStamp(), db->LastStamp(),
             Open.DataSet ? Open.DataSet->SumIntegerColumnsOfAllRecords(TotalsColumns(*db))[0] : GetTotalSize(db),
             true};
  return total.size;
}

std::int64_t GetDataSetSize(const TSDataSet* DataSet) { return DataSet ? GetViewTotals(*DataSet).Size : 0; }
std::int64_t GetDataSetTime(const TSDataSet* DataSet) { return DataSet ? GetViewTotals(*DataSet).Time : 0; }

TViewTotals GetKeysTotals(const TSDataBase& DataBase, const std::vector<int>& Keys) {
  TViewTotals totals;
  const int size = DataBase.FieldIndex("Size"), time = DataBase.FieldIndex("Time");
  const auto add = [&](int key, std::int64_t rows) {
    if (size >= 0) totals.Size += DataBase.ValueRef(key, size).ToInteger() * rows;
    if (time >= 0) totals.Time += DataBase.ValueRef(key, time).ToInteger() * rows;
  };
  if (Keys.size() * 8 < static_cast<std::size_t>(DataBase.SlotCount())) {
    // A few keys: straight from them.
    for (const int key : Keys)
      if (!DataBase.IsDeleted(key)) add(key, 1);
    return totals;
  }
  // How often each key is listed (a view may hold a key twice, and the sums count each row).
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(DataBase.SlotCount()), 0);
  for (const int key : Keys)
    if (!DataBase.IsDeleted(key)) ++rows[static_cast<std::size_t>(key)];
  const int slotCount = DataBase.SlotCount();
  for (int key = DataBase.NextWrittenSlot(0); key < slotCount; key = DataBase.NextWrittenSlot(key + 1))
    if (const std::uint32_t count = rows[static_cast<std::size_t>(key)]) add(key, count);
  return totals;
}

TViewTotals GetViewTotals(const TSDataSet& DataSet) {
  const TSDataBase* db = DataSet.DataBase();
  if (!db) return {};
  const std::vector<std::int64_t> sums = DataSet.SumIntegerColumns(TotalsColumns(*db));
  return {sums[0], sums[1]};
}

std::int64_t GetRowsSize(const TSDataSet& DataSet, const TIntegerList& Rows) { return SumOverRows(DataSet, "Size", Rows); }
std::int64_t GetRowsTime(const TSDataSet& DataSet, const TIntegerList& Rows) { return SumOverRows(DataSet, "Time", Rows); }

// ---- One record in the view ---------------------------------------------------------------------------

bool RefreshRecordInDataSet(const TSDataBase& DataBase, TSDataSet& DataSet, int Key, bool UseCatFilter,
                            bool ByChildElements, const TCatTree* Tree) {
  if (Key < 0 || Key >= DataBase.SlotCount()) return false;
  auto& mask = DataSet.CategoryMask;
  // A key beyond the mask passes: the new entries pass too, so that lengthening the mask for Key decides
  // about no other record (an empty mask, as the category filter off leaves it, would hide them all).
  if (mask.size() < static_cast<std::size_t>(DataBase.SlotCount())) mask.resize(DataBase.SlotCount(), 1);
  if (!UseCatFilter || (Tree && Tree->IsInActiveCategory(Key, ByChildElements))) {
    mask[Key] = 1;
    if (DataSet.Accepts(Key)) {
      DataSet.AddKey(Key);
      return true;
    }
  } else {
    mask[Key] = 0;
  }
  // Taking the row out must not take the record out of its category as well: a record that the filter
  // hides now shows again when the filter changes.
  const std::uint8_t member = mask[Key];
  DataSet.RemoveKey(Key);
  mask[Key] = member;
  return false;
}

// ---- One field over many records ----------------------------------------------------------------------

void SetFieldOfRecords(TSDataBase& DataBase, const TIntegerList& Keys, std::string_view FieldName,
                       std::string_view Value) {
  if (FieldName == "Key") throw Exception(std::string("Нельзя изменить ключ записи!"_w));
  const TdbFieldInfo& field = DataBase.Field(ColumnOf(DataBase, FieldName));
  Variant value;
  if (field.GetFieldType() == "integer") {
    int number = 0;
    if (FieldName == "Time")
      number = TimeTextToMinutes(Value);
    else if (!TryStrToInt(Trim(Value), number))
      number = 0;
    value = Variant(number);
  } else {
    value = Variant(Value);
  }
  const bool dated = DataBase.FieldExists("EditDate");
  const std::string today = TodayDateText();
  for (int i = 0; i < Keys.Count(); ++i) {
    const int key = Keys.Get(i);
    if (DataBase.IsDeleted(key)) continue;
    DataBase.SetValue(key, FieldName, value);
    if (dated) DataBase.SetValue(key, "EditDate", today);
  }
}

// ---- Titles and file names ----------------------------------------------------------------------------

std::string GetRecordTitle(const TSDataBase& DataBase, int Key) {
  if (DataBase.IsDeleted(Key)) return {};
  // Read in place: a tree of many links asks for every title at once.
  Variant::TTextBuffer nameBuffer, origBuffer;
  const auto text = [&](std::string_view field, Variant::TTextBuffer& buffer) {
    const int column = DataBase.FieldIndex(field);
    return column >= 0 ? TrimText(DataBase.ValueRef(Key, column).Text(buffer)) : std::string_view();
  };
  const std::string_view name = text("Name", nameBuffer), orig = text("OrigName", origBuffer);
  std::string title;
  if (orig.empty()) {
    title = name;
  } else if (name.empty()) {
    title = orig;
  } else {
    title.reserve(name.size() + orig.size() + 3);
    title.append(name).append(" (").append(orig).append(")");
  }
  const int yearColumn = DataBase.FieldIndex("Year");
  const int year = yearColumn >= 0 ? DataBase.ValueRef(Key, yearColumn).ToInteger() : 0;
  if (year != 0) title.append(" (").append(std::to_string(year)).append(")");
  return title;
}

bool TitleFieldsChanged(const std::vector<std::string>& Fields) {
  return Fields.empty() || std::any_of(Fields.begin(), Fields.end(), [](const std::string& field) {
           return field == "Name" || field == "OrigName" || field == "Year";
         });
}

std::string GetRecordFileTitle(const TSDataBase& DataBase, int Key, std::size_t MaxBytes) {
  std::string title = GetRecordTitle(DataBase, Key);
  title = ReplaceAll(title, "/", "; ");
  title = ReplaceAll(title, "\\", "; ");
  title = ReplaceAll(title, ":", ".");
  title = Trim(MakeSafeFileName(title, MaxBytes));
  NoDotsOnly(title);
  return title;
}

namespace {

// MakeSafeFileName's replacements. Every character they touch is ASCII, so they serve Windows-1251 text and
// UTF-8 names alike; bytes from 0x80 up stay as they are.
std::string ReplaceUnsafeCharacters(std::string_view Text) {
  std::string name;
  name.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '?':
      case '!':
        name += '.';
        break;
      case '"':
        name += '\'';
        break;
      case '<':
      case '>':
        break;
      case '*':
        name += ". ";
        break;
      case '|':
      case '/':
        name += "; ";
        break;
      default:
        if (static_cast<unsigned char>(c) >= ' ' && c != '\x7F') name += c;
    }
  }
  NoDotsOnly(name);
  return name;
}

}  // namespace

std::string MakeSafeFileName(std::string_view Text, std::size_t MaxBytes) {
  std::string name = ReplaceUnsafeCharacters(Text);
  // Every Windows-1251 character takes one to three bytes in UTF-8; cutting between characters here never
  // splits one there.
  std::size_t bytes = 0, kept = 0;
  for (; kept < name.size(); ++kept) {
    const std::size_t width = codepage::ToUtf8(std::string_view(&name[kept], 1)).size();
    if (bytes + width > MaxBytes) break;
    bytes += width;
  }
  name.resize(kept);
  return name;
}

std::string MakeSafeNativeFileName(std::string_view Name, std::size_t MaxBytes) {
  std::string name = ReplaceUnsafeCharacters(Name);
  if (name.size() <= MaxBytes) return name;
  // Never cut inside a UTF-8 sequence: back up over continuation bytes.
  std::size_t cut = MaxBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

// ---- Odds and ends ------------------------------------------------------------------------------------

fs::path GetMediaInfoLibPath() { return GetProgramFolder() / "libmediainfo.so.0"; }

void RemoveStrings(std::vector<std::string>& List, const std::vector<std::string>& ToRemove) {
  std::erase_if(List, [&](const std::string& entry) {
    return std::any_of(ToRemove.begin(), ToRemove.end(),
                       [&](const std::string& gone) { return codepage::SameText(entry, gone); });
  });
}

#pragma once
// The saved filters of an open catalogue: a tree of named lists of condition lines joined by AND or OR,
// ten hot-key slots and the active filter, kept in Data/Filter.ini beside the catalogue file. A filter
// is applied to the data-set view as condition groups of its record filter, its ancestors' groups
// optionally with it, so that a child narrows its parent.
//
// A condition line is the field name, "=", an operator character ("=" equal, "!" not equal, "<" less,
// ">" greater, "D" within the last N days) and the value, e.g. "Year=>1999" or "Genre==*боевик*".
//
// Filter.ini: one section per filter named by its id (ParentIndex, Text, IsExpand,
// LogicalOperationIndex, ConditionsCount, Condition0..), and [Options] (ActiveFilterIndex,
// FastAccessFilterIndex_0..9).

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileStampU.h"
#include "IniFileU.h"

class TSDataBase;
class TSDataSet;

class TFilterObj {
 public:
  int Index = 0;                        // the id, 1 and up; the section name in the file
  std::string Text;                     // the name
  std::vector<std::string> Conditions;  // condition lines, kept exactly as written
  int LogicalOperationIndex = 0;        // 1: any condition must hold (OR); anything else: all (AND)
  int ParentIndex = 0;                  // the parent filter's id; 0 for a top-level filter
  bool IsExpand = false;                // the node is expanded in the filter tree
};

// True when the filter joins its conditions by OR.
bool IsOrOperation(const TFilterObj& filter);

// The readable form of a condition line with the captions of the catalogue's fields: "Год > 1999",
// "Дата за последние 30 дней", "Серия (Сезон) = 2", running times as "hh:mm". A line that cannot be
// read (empty, without "=" or operator, a field the catalogue lacks, a number field or "D" with a value
// that is no number) is shown as it is written.
std::string ConditionToText(const TSDataBase& dataBase, std::string_view line);
// '' for no lines, the one line's text, or each line's text in brackets joined by " или " (OR) or " и ".
std::string ConditionsToText(const TSDataBase& dataBase, const std::vector<std::string>& lines, bool orFlag);

class TFilter {
 public:
  static constexpr int kFastAccessCount = 10;

  // The store of the file; nothing is read until Load.
  explicit TFilter(std::filesystem::path fileName);
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  // The file of a catalogue: its folder followed by Data/Filter.ini (empty without a catalogue file).
  static std::filesystem::path FileNameOf(const TSDataBase& dataBase);

  std::array<int, kFastAccessCount> FastAccess;  // filter id per slot, -1 for a free slot
  TIniFile IniFile;                              // the file's content as last read or written
  std::filesystem::path FileName;
  std::vector<std::unique_ptr<TFilterObj>> Filters;  // in the order of loading and adding
  int ActiveFilterOnLoad = -1;  // the filter to select after loading; -1 for none
  int ActiveFilterIndex = 0;    // the filter applied now; 0 for none

  bool IsModified() const { return isModified_; }
  void SetModified(bool modified) { isModified_ = modified; }

  // Reads the file (a missing file gives no filters). Sections whose name is no id above 0 or repeats
  // an id are left out, and so is every filter whose parent chain does not reach the top (a missing
  // parent, a ring) with everything below it. Hot-key slots and the filter to select that name no
  // loaded filter are cleared. A section name that is no number raises EConvertError naming it, an
  // unreadable file EInOutError, each after everything readable was taken in.
  void Load();
  // Reads [Options] of the content read last into ActiveFilterOnLoad and the slots (-1 when missing).
  void LoadOptions();
  // Writes every filter in collection order and [Options] in place of the file, atomically. On failure
  // returns false with "Не удалось сохранить фильтры в файл <path>" and the reason on a second line in
  // *Error (the caller shows it, under the caption "Сохранение фильтров"), leaves the old file whole and
  // IsModified set; on success clears IsModified. When the last load left something out, the old file is
  // first copied to Filter.ini.bak. Nothing is shown.
  bool Save(std::string* error = nullptr);
  // Writes [Options] (ActiveFilterIndex and the slots) into the file; failures are ignored.
  void SaveOptions();

  // Appends a filter with those values (the lines copied) and returns its id, which may repeat one.
  int Add(int id, std::string_view name, const std::vector<std::string>& conditions, int logicalOperationIndex,
          int parentId, bool expanded);
  // Frees the first filter with that id; the others keep their order and values. Every hot-key slot and
  // the active filter naming the id are cleared when no filter of that id is left.
  void Delete(int id);
  // Deletes the filter and, depth first, every filter below it.
  void DeleteWithChildren(int id);
  // Deletes every filter whose parent chain does not reach the top within the number of filters.
  void RemoveOrphans();
  // The smallest id from 1 up that no filter uses.
  int NewId() const;
  int Count() const { return static_cast<int>(Filters.size()); }
  // The filter with that id, searched from the last; null when none.
  TFilterObj* Find(int id) const;
  // One line per filter in collection order: "id=parent id" and "parent id=id".
  void GetParentLinks(std::vector<std::string>& lines) const;
  void GetChildLinks(std::vector<std::string>& lines) const;

  // Adds the filter's non-empty lines to the view's record filter as one group (OR or AND by the
  // filter), then, with ancestors, one group for each filter above it. Nothing for id 0 or an id that
  // names no filter. A line the view cannot evaluate (unknown field, no operator, no integer for an
  // integer field) is left out of its group; the lines left out are returned so that the caller can
  // tell the user. The caller clears the record filter before and refreshes the view after.
  std::vector<std::string> ApplyToDataSet(int id, TSDataSet& dataSet, bool withAncestors) const;

  // --- Hot keys: slot n stands for the digit n.
  // The id in the slot; -1 outside 0..9.
  int GetFastAccessFilter(int slot) const;
  // The name of the filter in the slot, '' when it names none.
  std::string GetFastAccessName(int slot) const;
  int FastAccessSlotOf(int id) const;
  bool IsFastAccessSlotFree(int slot) const;
  void ClearFastAccess(int id);
  // An existing filter leaves every slot first; then a slot in 0..9 gets the id (-1 when the filter
  // does not exist). A slot outside 0..9 stores nothing.
  void SetFastAccess(int id, int slot);

 private:
  void ClearReferencesTo(int id);
  // IniFile holds, as the file does still, exactly the options of now.
  bool OptionsOnFile() const;
  bool backupPending_ = false;  // the last load left something out of the file
  // The file's stamp when IniFile was last read from it or written to it: the options are written at
  // every save of the catalogue, and rewriting and syncing a file that holds them already only keeps the
  // window waiting.
  std::optional<TFileStamp> fileStamp_;
  bool isModified_ = false;
};

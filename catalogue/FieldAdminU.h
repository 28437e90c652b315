#pragma once
// The maintenance of a catalogue's fields, free of widgets: deleting a field, copying one field's values
// into another over every live record (appended after a separator or replacing them), and setting the
// catalogue's version text. Every routine checks first and changes nothing when it refuses; a refusal is
// a Russian message (Windows-1251) for the window to show.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "SDataBaseU.h"
#include "VariantU.h"

class TSDataSet;

// ---- Deleting a field ----------------------------------------------------------------------------------

// '' when the field may be deleted; refused: a field the catalogue lacks, a field of the default schema
// (the program reads and writes those by name).
std::string CheckFieldDeletion(const TSDataBase& db, std::string_view fieldName);
// The question asked before a field is deleted.
std::string FieldDeletionQuestion(const TSDataBase& db, std::string_view fieldName);
// Deletes the field after CheckFieldDeletion; raises with its message when refused. The view's columns
// are built again for the fields that are left (the deleted field's column goes, the others get their
// new database columns), so that nothing keeps a stale column; when a condition of the view's record
// filter names the field, the record filter is cleared (the caller applies the active filter again).
void DeleteCatalogueField(TSDataBase& db, TSDataSet* view, std::string_view fieldName);
// Builds the view's columns again by name: columns of fields the catalogue lacks are dropped.
void RebuildViewColumns(TSDataSet& view);

// ---- Copying values from field to field ----------------------------------------------------------------

enum class TFieldCopyMode { Append, Replace };

// '' when the copy may start; refused: a source or target not chosen or missing, one field as both,
// appending into a field that does not hold text.
std::string CheckFieldCopy(const TSDataBase& db, std::string_view source, std::string_view target,
                           TFieldCopyMode mode);

// The target value a record gets. Append: the source's text after the target's, joined by the separator
// when both are not empty (an empty source leaves the target as it is); Replace: the source value.
// Empty means what TSDataBase::IsEmptyValue says (0, the blank date, blank text).
struct TFieldCopyResult {
  int Records = 0;  // live records visited
  int Changed = 0;  // records whose target value changed
  int Cut = 0;      // records whose new text was cut to the target field's capacity
};
// Counts the records whose appended or copied text would not fit the target field (nothing is changed).
int CountCutFieldValues(const TSDataBase& db, std::string_view source, std::string_view target,
                        TFieldCopyMode mode, std::string_view separator);
// Copies over every live record in key order after CheckFieldCopy (raises with its message when refused).
// Progress(done, total) is called after every tenth record and at the end. The three steps below in one.
TFieldCopyResult CopyFieldValues(TSDataBase& db, std::string_view source, std::string_view target,
                                 TFieldCopyMode mode, std::string_view separator,
                                 const std::function<void(int done, int total)>& progress = {});

// The copy in three steps, so that the work over every record runs on a worker without the engine: the
// values are taken on the UI thread, the new ones are worked out on that copy, and written back on the UI
// thread. The engine is changed only by the last step.
struct TFieldCopyInput {
  TFieldCopyMode Mode = TFieldCopyMode::Append;
  std::string Separator;
  TdbFieldInfo SourceField, TargetField;
  std::vector<int> Keys;                   // the live records, in key order
  std::vector<Variant> SourceValues;       // one per key
  std::vector<Variant> TargetValues;       // one per key; Append only
};
struct TFieldCopyPlan {
  std::string Target;
  std::vector<int> Keys;        // the records to write, in key order
  std::vector<Variant> Values;  // their new target values, before the field's conversion
  int Records = 0;              // live records visited
  int Cut = 0;                  // new texts longer than the target field
};
// After CheckFieldCopy (raises with its message when refused).
TFieldCopyInput TakeFieldCopyInput(const TSDataBase& db, std::string_view source, std::string_view target,
                                   TFieldCopyMode mode, std::string_view separator);
// Touches nothing but Input; Progress as in CopyFieldValues; stops early when Cancelled answers true.
TFieldCopyPlan PlanFieldCopy(const TFieldCopyInput& input,
                             const std::function<void(int done, int total)>& progress = {},
                             const std::function<bool()>& cancelled = {});
// Writes the planned values with SetValue's conversion; records deleted since are left alone. Raises when
// the target field is gone.
TFieldCopyResult ApplyFieldCopy(TSDataBase& db, const TFieldCopyPlan& plan);

// ---- The catalogue's version ---------------------------------------------------------------------------

// The version text the catalogue gets from a typed one: trimmed and cut to 32 characters. '' with Version
// set, or the message: an empty text, or one that sorts after the program's own version (compared
// character by character, as the open check compares them), which would lock the catalogue out of
// every later opening.
std::string CheckCatalogueVersion(std::string_view typed, std::string& version);

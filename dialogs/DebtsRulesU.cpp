/*
 * Holds the state of the debt window and writes it to records. Prepare loads the debtor choices,
 * the default dates and, for a single live record, its own debtor and terms. TypeDebtor,
 * SetHasDebtor, SetHasTerms and SetDates change the values and mark which parts were edited. Apply
 * writes them to the chosen records, widened to whole discs when the setting asks, and asks first
 * before wiping existing debts on several records. Apply returns false until Prepare has run.
 */
#include "DebtsRulesU.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "dmMainU.h"

namespace {

// Blank means empty after trimming, or exactly the blank-date mask.
bool IsBlankDate(std::string_view text) { return Trim(text).empty() || text == kBlankDateText; }

// A field the catalogue lacks reads as empty.
std::string TextOf(const TSDataBase& db, int key, std::string_view field) {
  return db.FieldExists(field) ? db.GetValue(key, field).AsString() : std::string();
}

// Blank or invalid text gives 0, so callers keep their defaults.
TDate DateOf(const std::string& text) {
  if (IsBlankDate(text) || !IsValidDateText(text)) return 0;
  return DateTextToDate(text);
}

}  // namespace

// Keys outside the slot range are dropped. A key on disc 0, or any key when there is no NDisc
// field, stays alone; any other key is replaced by every live record with the same disc number.
// Example: keys {3, 7}, where 3 is on disc 0 and 7 on disc 5 with records 7 and 8, gives {3, 7,
// 8}.
std::vector<int> WidenKeysToDiscs(const TSDataBase& dataBase, const std::vector<int>& keys) {
  std::vector<int> result;
  std::unordered_set<std::int32_t> discs;
  const bool hasDisc = dataBase.FieldExists("NDisc");
  for (int key : keys) {
    if (key < 0 || key >= dataBase.SlotCount()) continue;
    const std::int32_t disc = hasDisc ? dataBase.GetValue(key, "NDisc").ToInteger() : 0;
    if (disc == 0)
      result.push_back(key);
    else
      discs.insert(disc);
  }
  // One pass over the catalogue for all the discs.
  if (!discs.empty())
    for (int k = 0; k < dataBase.SlotCount(); ++k)
      if (!dataBase.IsDeleted(k) && discs.contains(dataBase.GetValue(k, "NDisc").ToInteger())) result.push_back(k);
  // Sorted, with duplicates removed, including keys given twice.
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

void TDebtsRules::Prepare(TSDataBase& dataBase, const std::vector<int>& keys) {
  dataBase_ = &dataBase;
  keys_ = keys;
  debtorEdited_ = termsEdited_ = false;
  // Without a settings store the dates are not copied to the whole disc.
  CopyToWholeDisc = Settings && Settings->RecordWindow.IsCopyDebtorToAllRecsOfTheDisk;
  Debtors.clear();
  if (dataBase.FieldExists("Debtor")) dataBase.GetDistinctValues("Debtor", Debtors);
  // The sort ignores case through codepage::LowerCase; the empty debtor is removed after it.
  std::sort(Debtors.begin(), Debtors.end(),
            [](const std::string& a, const std::string& b) { return codepage::LowerCase(a) < codepage::LowerCase(b); });
  std::erase(Debtors, std::string());
  Debtor.clear();
  HasDebtor = HasTerms = false;
  From = Services().Today();
  To = DateAfterDays(7);
  // Only a single live record loads its own values; several records start blank.
  if (keys.size() == 1 && !dataBase.IsDeleted(keys[0])) {
    const int key = keys[0];
    Debtor = TextOf(dataBase, key, "Debtor");
    HasDebtor = !Debtor.empty();
    const std::string from = TextOf(dataBase, key, "DebtFromDate"), to = TextOf(dataBase, key, "DebtToDate");
    // Terms count as set when either date is not blank, even if it does not parse; a date that
    // does not parse keeps its default.
    HasTerms = !IsBlankDate(from) || !IsBlankDate(to);
    if (const TDate d = DateOf(from); d != 0) From = d;
    if (const TDate d = DateOf(to); d != 0) To = d;
  }
  TitlesHint.clear();
  for (int key : keys) {
    if (!TitlesHint.empty()) TitlesHint += "\r\n";
    TitlesHint += GetRecordTitle(dataBase, key);
  }
}

// Clearing the text also unticks the debtor.
void TDebtsRules::TypeDebtor(const std::string& text) {
  Debtor = text;
  HasDebtor = !text.empty();
  debtorEdited_ = true;
}

void TDebtsRules::SetHasDebtor(bool ticked) {
  HasDebtor = ticked;
  if (!ticked) Debtor.clear();
  debtorEdited_ = true;
}

void TDebtsRules::SetHasTerms(bool ticked) {
  HasTerms = ticked;
  termsEdited_ = true;
}

void TDebtsRules::SetDates(TDate from, TDate to) {
  From = from;
  To = to;
  termsEdited_ = true;
}

bool TDebtsRules::Apply() {
  if (!dataBase_) return false;
  TSDataBase& db = *dataBase_;
  std::vector<int> keys = CopyToWholeDisc ? WidenKeysToDiscs(db, keys_) : keys_;
  std::erase_if(keys, [&](int key) { return key < 0 || key >= db.SlotCount() || db.IsDeleted(key); });
  // A single record is always written whole. On several records the debtor is written only when it
  // was edited, and the terms when the debtor or the terms were edited, because a debtor change
  // rewrites the terms too.
  const bool several = keys.size() > 1;
  const bool writeDebtor = !several || debtorEdited_;
  const bool writeTerms = !several || debtorEdited_ || termsEdited_;
  // Nothing was edited on several records: this counts as success with nothing written.
  if (!writeDebtor && !writeTerms) return true;

  // Terms are kept only together with a debtor.
  const bool terms = HasDebtor && HasTerms;
  const std::string debtor = HasDebtor ? Debtor : std::string();
  if (several) {
    // Several records hold their own lendings: wiping them is confirmed first.
    int cleared = 0;
    // Each record that would lose its debtor or its dates is counted once.
    for (int key : keys) {
      const bool losesDebtor = writeDebtor && debtor.empty() && !TextOf(db, key, "Debtor").empty();
      const bool losesTerms = writeTerms && !terms &&
                              (!IsBlankDate(TextOf(db, key, "DebtFromDate")) || !IsBlankDate(TextOf(db, key, "DebtToDate")));
      if (losesDebtor || losesTerms) ++cleared;
    }
    // Any answer other than Yes cancels and writes nothing.
    if (cleared > 0 &&
        Services().MessageBox(std::string("Управление долгом"_w),
                              std::string("Сведения о долге будут удалены у записей: "_w) + std::to_string(cleared) +
                                  std::string(". Продолжить?"_w),
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
      return false;
  }
  const std::string today = DateToDateText(Services().Today());
  const auto put = [&](int key, std::string_view field, const std::string& text) {
    // Fields the catalogue lacks are skipped.
    if (db.FieldExists(field)) db.SetValue(key, field, Variant(text));
  };
  // All writes run inside one CatalogueEdits().ChangeOn call that names the keys and the four
  // fields.
  CatalogueEdits().ChangeOn(db, {TCatalogueChange::TKind::Records, keys, {"Debtor", "DebtFromDate", "DebtToDate", "EditDate"}},
                            [&] {
                              for (int key : keys) {
                                if (writeDebtor) put(key, "Debtor", debtor);
                                if (writeTerms) {
                                  // Without terms, both dates are written as the blank mask.
                                  put(key, "DebtFromDate", terms ? DateToDateText(From) : std::string(kBlankDateText));
                                  put(key, "DebtToDate", terms ? DateToDateText(To) : std::string(kBlankDateText));
                                }
                                // EditDate is stamped on every written record, whichever parts
                                // changed.
                                put(key, "EditDate", today);
                              }
                            });
  return true;
}

#pragma once
// The lending dialog's rules without widgets: what it shows for the marked records, how the user's edits
// are tracked, the widening to whole discs, and what is written on apply. Texts are Windows-1251.

#include <string>
#include <vector>

#include "CalendarU.h"
#include "IntegerListU.h"

class TSDataBase;

// Keys widened to whole discs: every live record sharing a key's non-zero disc number, a key with disc 0
// alone; sorted ascending without duplicates.
std::vector<int> WidenKeysToDiscs(const TSDataBase& dataBase, const std::vector<int>& keys);

class TDebtsRules {
 public:
  std::vector<std::string> Debtors;  // the catalogue's debtors, sorted
  std::string Debtor;
  bool HasDebtor = false;
  bool HasTerms = false;
  TDate From = 0, To = 0;
  bool CopyToWholeDisc = false;  // [RecordWindow] IsCopyDebtorToAllRecsOfTheDisk
  std::string TitlesHint;        // the titles of the marked records, one a line

  void Prepare(TSDataBase& dataBase, const std::vector<int>& keys);
  const std::vector<int>& Keys() const { return keys_; }

  // The user's edits: a typed debtor ticks the box when not empty; unticking it empties the debtor.
  void TypeDebtor(const std::string& text);
  void SetHasDebtor(bool ticked);
  void SetHasTerms(bool ticked);
  void SetDates(TDate from, TDate to);
  // The terms box is offered while a debtor is ticked; the dates while both are.
  bool TermsVisible() const { return HasDebtor; }
  bool DatesVisible() const { return HasDebtor && HasTerms; }

  // Writes the lending. One record gets every value. Several records get only what the user changed: an
  // untouched dialog writes nothing, and clearing a debtor that some of them hold is asked first. False
  // when the user declined (nothing written).
  bool Apply();

 private:
  TSDataBase* dataBase_ = nullptr;
  std::vector<int> keys_;
  bool debtorEdited_ = false;
  bool termsEdited_ = false;
};

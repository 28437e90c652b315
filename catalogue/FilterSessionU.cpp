/*
 * Keeps a dialog's working copy of one filter and decides, when the session ends, whether the
 * store keeps it. A new filter is added to the store as soon as the session is built, so its id
 * stays taken. Apply copies the working values back and moves the hot key. Finish, run at the
 * latest by the destructor, deletes a new filter that was never applied.
 */
#include "FilterSessionU.h"

#include "CodePageU.h"
#include "ErrorsU.h"
#include "FilterU.h"

namespace {

std::string S(std::string_view text) { return std::string(text); }

}  // namespace

std::string FastAccessWarning(const TFilter& filters, int slot, int filterId) {
  // An out-of-range or free slot gives no warning. So does a slot holding the filter being edited:
  // slot 3 holding filter 5 while filter 5 is edited gives ''.
  if (slot < 0 || slot >= TFilter::kFastAccessCount || filters.IsFastAccessSlotFree(slot)) return {};
  const int holder = filters.GetFastAccessFilter(slot);
  // A slot naming a filter that is gone is as good as free.
  if (holder == filterId || !filters.Find(holder)) return {};
  return S("Этот индекс уже занят фильтром \""_w) + filters.GetFastAccessName(slot) + "\".\r\n" +
         S("Если продолжить, хоткей будет переназначен."_w);
}

TFilterSession::TFilterSession(TFilter& filters, bool isEdit, int id) : filters_(filters), isEdit_(isEdit) {
  if (isEdit) {
    const TFilterObj* filter = filters.Find(id);
    if (!filter) throw Exception(S("Не найден фильтр с номером "_w) + std::to_string(id) + ".");
    filterId_ = id;
    Conditions = filter->Conditions;
    Name = filter->Text;
    LogicalOperationIndex = filter->LogicalOperationIndex == 1 ? 1 : 0;
    FastAccessSlot = filters.FastAccessSlotOf(id);
  } else {
    // The id is taken before Add, so it is the smallest one still free, e.g. 3 when ids 1, 2 and 4
    // exist.
    filterId_ = filters.NewId();
    filters.Add(filterId_, "", {}, 0, id, true);
  }
}

TFilterSession::~TFilterSession() { Finish(); }

void TFilterSession::Apply() {
  TFilterObj* filter = filters_.Find(filterId_);
  if (!filter) throw Exception(S("Не найден фильтр с номером "_w) + std::to_string(filterId_) + ".");
  filter->Conditions = Conditions;
  filter->Text = Name;
  filter->LogicalOperationIndex = LogicalOperationIndex == 1 ? 1 : 0;
  filters_.SetFastAccess(filterId_, FastAccessSlot);
  applied_ = true;
}

void TFilterSession::Finish() {
  if (finished_) return;
  // The flag makes a second call, e.g. the destructor after an explicit Finish, do nothing.
  finished_ = true;
  if (!applied_ && !isEdit_) filters_.Delete(filterId_);
}

/*
 * Stores each integer in its own heap box held by a vector of unique pointers, so a TInt pointer
 * from GetItem stays valid while the list grows. It also keeps a cursor index that Next advances
 * and that Clear and SetCurrentIndex reset.
 */
#include "IntegerListU.h"

#include <algorithm>

#include "ErrorsU.h"

namespace {
// Shared by Get and Next, so both raise the same ERangeError text.
[[noreturn]] void OutOfRange() { throw ERangeError("TIntegerList: Out of range error"); }
}  // namespace

int TIntegerList::Add(std::int32_t value) {
  items_.push_back(std::make_unique<TInt>(TInt{value}));
  // The new value is always last, so its index is the count less one: on a list of 3, Add returns
  // 3.
  return Count() - 1;
}

void TIntegerList::AddList(const TIntegerList& other) {
  // With n fixed before the loop, adding a list to itself doubles it: 2 items become 4 instead of
  // the loop chasing its own growth.
  const int n = other.Count();  // other may be this list
  for (int i = 0; i < n; ++i) Add(other.items_[static_cast<std::size_t>(i)]->Value);
}

void TIntegerList::Assign(const TIntegerList& other) {
  if (this == &other) return;
  Clear();
  AddList(other);
}

void TIntegerList::Clear() {
  items_.clear();
  cursor_ = -1;
}

std::int32_t TIntegerList::Get(int index) const {
  if (!InRange(index)) OutOfRange();
  return items_[static_cast<std::size_t>(index)]->Value;
}

TInt* TIntegerList::GetItem(int index) const {
  return InRange(index) ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TIntegerList::Delete(int index) {
  // The cursor is not moved; if it now points past the end, CurrentIndex reads it as -1.
  if (InRange(index)) items_.erase(items_.begin() + index);
}

int TIntegerList::IndexOf(std::int32_t value) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)]->Value == value) return i;
  return -1;
}

int TIntegerList::CurrentIndex() const { return InRange(cursor_) ? cursor_ : -1; }

void TIntegerList::SetCurrentIndex(int index) { cursor_ = InRange(index) ? index : -1; }

std::int32_t TIntegerList::Next() {
  // From -1 (before the first item, or after a step past the end) next is 0, so Next walks again
  // from the start.
  const int next = CurrentIndex() + 1;
  if (!InRange(next)) {
    cursor_ = -1;
    OutOfRange();
  }
  cursor_ = next;
  return items_[static_cast<std::size_t>(next)]->Value;
}

void TIntegerList::Sort() {
  // The boxes move, not the values, so a TInt pointer keeps its value; equal values keep their
  // order.
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->Value < b->Value; });
}

std::vector<std::int32_t> TIntegerList::Values() const {
  std::vector<std::int32_t> out;
  out.reserve(items_.size());
  for (const auto& item : items_) out.push_back(item->Value);
  return out;
}

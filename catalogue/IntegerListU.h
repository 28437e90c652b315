#pragma once
// A growable list of 32-bit integers with a cursor: record keys, view rows, selections and category ids
// travel between the parts of the program in it.

#include <cstdint>
#include <memory>
#include <vector>

// One boxed value; a box keeps its address while the list grows.
struct TInt {
  std::int32_t Value = 0;
};

class TIntegerList {
 public:
  TIntegerList() = default;
  TIntegerList(const TIntegerList& other) { AddList(other); }
  TIntegerList& operator=(const TIntegerList& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  int Add(std::int32_t value);
  void AddList(const TIntegerList& other);
  void Assign(const TIntegerList& other);
  // Removes every value; the cursor goes before the first item.
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // ERangeError "TIntegerList: Out of range error" outside 0 .. Count - 1.
  std::int32_t Get(int index) const;
  // Null outside the range.
  TInt* GetItem(int index) const;
  // An index outside the range does nothing.
  void Delete(int index);
  int IndexOf(std::int32_t value) const;
  bool Contains(std::int32_t value) const { return IndexOf(value) >= 0; }
  // The cursor, -1 when it is outside the range.
  int CurrentIndex() const;
  // Outside the range sets -1.
  void SetCurrentIndex(int index);
  bool HasNext() const { return CurrentIndex() + 1 < Count(); }
  // Moves the cursor one step and returns that value; past the end the cursor becomes -1 and ERangeError
  // is raised.
  std::int32_t Next();
  // Ascending by value.
  void Sort();
  std::vector<std::int32_t> Values() const;

 private:
  bool InRange(int index) const { return index >= 0 && index < Count(); }
  std::vector<std::unique_ptr<TInt>> items_;
  int cursor_ = -1;
};

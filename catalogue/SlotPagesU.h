#pragma once
// A table of per-slot entries kept in pages of kSlotsPerPage slots, each page made when one of its slots
// is first written. A slot whose page was never made reads as a fresh page holds it, so the unused slots
// below a far key cost only their share of the page index: one pointer per page.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

inline constexpr int kSlotPageBits = 10, kSlotsPerPage = 1 << kSlotPageBits;
// Where the slot stands on its page.
inline int SlotInPage(int key) { return key & (kSlotsPerPage - 1); }

template <typename TPage>
class TSlotPages {
 public:
  // The page that holds the slot (a key below the grown count), null while none of its slots was written.
  const TPage* Find(int key) const { return pages_[PageNumber(key)].get(); }
  TPage& Writable(int key) {
    std::unique_ptr<TPage>& page = pages_[PageNumber(key)];
    if (!page) {
      page = std::make_unique<TPage>();
      ++made_;
    }
    return *page;
  }
  // Room for Count slots; a smaller count keeps the table.
  void Grow(int count) {
    const std::size_t pages = PagesFor(static_cast<std::size_t>(count));
    if (pages > pages_.size()) pages_.resize(pages);
  }
  void Reserve(std::size_t count) { pages_.reserve(PagesFor(count)); }
  void Clear() {
    pages_.clear();
    made_ = 0;
  }
  // The first slot from Key on, below End, whose page was made; End when none.
  int NextMade(int key, int end) const {
    key = std::max(key, 0);
    for (std::size_t page = PageNumber(key); key < end && page < pages_.size(); ++page)
      if (pages_[page]) return std::clamp(static_cast<int>(page << kSlotPageBits), key, end);
    return end;
  }
  // Visit(page, its first key) for every page made, in key order.
  template <typename F>
  void ForEachMade(F&& visit) {
    for (std::size_t page = 0; page < pages_.size(); ++page)
      if (pages_[page]) visit(*pages_[page], static_cast<int>(page << kSlotPageBits));
  }
  // The slots the index has room for without growing.
  std::size_t CapacitySlots() const { return pages_.capacity() * kSlotsPerPage; }
  // The memory of the index and the pages made.
  std::size_t Bytes() const { return pages_.capacity() * sizeof(pages_[0]) + made_ * sizeof(TPage); }

 private:
  static std::size_t PageNumber(int key) { return static_cast<std::size_t>(key) >> kSlotPageBits; }
  static std::size_t PagesFor(std::size_t count) { return (count + kSlotsPerPage - 1) >> kSlotPageBits; }
  std::vector<std::unique_ptr<TPage>> pages_;
  std::size_t made_ = 0;
};

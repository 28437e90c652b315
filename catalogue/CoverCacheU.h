#pragma once
// The grid's covers (kCoverSide x kCoverSide pictures) by record key, kept for the records shown lately
// only: at most Capacity covers, the least recently used dropped first, so that scrolling through any
// number of records keeps the memory bounded. The grid's cover loader fills it. Used on the
// user-interface thread only; it belongs to the open catalogue and goes with it.

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

class TCoverCache {
 public:
  // 2,000 covers of 128 x 128 pixels take at most 125 MiB in 32-bit colour (94 MiB as the RGB888 covers
  // made here), and still hold several screens of the densest grid.
  static constexpr std::size_t kDefaultCapacity = 2000;

  explicit TCoverCache(std::size_t Capacity = kDefaultCapacity) : capacity_(Capacity) {}

  // The cover kept for Key, now the most recently used; a null picture when none is kept.
  QImage Get(int Key);
  // Whether a cover is kept for Key; the order of use stays as it is.
  bool Contains(int Key) const { return index_.count(Key) != 0; }
  // Keeps Cover for Key, in place of one kept before, as the most recently used; beyond the capacity the
  // least recently used cover goes. A null Cover removes the key.
  void Put(int Key, QImage Cover);
  void Remove(int Key);
  void Clear();
  // The cover kept for Key; when there is none, Make(Key) is asked and a non-null answer is kept.
  QImage GetOrMake(int Key, const std::function<QImage(int Key)>& Make);

  // Counts the Remove and Clear calls: a cover made from files read before the count last changed may be
  // out of date, while dropping the least recently used covers changes nothing.
  std::uint64_t Generation() const { return generation_; }

  std::size_t Count() const { return index_.size(); }
  std::size_t Capacity() const { return capacity_; }
  // Drops the least recently used covers down to the new capacity. 0 keeps nothing.
  void SetCapacity(std::size_t Capacity);
  // The keys kept, the most recently used first.
  std::vector<int> KeysByRecentUse() const;

 private:
  void Trim();

  std::size_t capacity_;
  std::uint64_t generation_ = 0;
  std::list<std::pair<int, QImage>> order_;  // the most recently used first
  std::unordered_map<int, std::list<std::pair<int, QImage>>::iterator> index_;
};

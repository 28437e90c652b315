/*
 * Covers sit in a list ordered by use, the most recent at the front, while a hash map from key to
 * list node makes lookup, promotion and eviction take constant time. Put and SetCapacity both end
 * in Trim, which drops from the back of the list.
 */
#include "CoverCacheU.h"

QImage TCoverCache::Get(int Key) {
  const auto it = index_.find(Key);
  if (it == index_.end()) return QImage();
  // splice moves the node itself without copying the image, so the iterators kept in index_ stay
  // valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void TCoverCache::Put(int Key, QImage Cover) {
  if (Cover.isNull()) {
    Remove(Key);
    return;
  }
  const auto it = index_.find(Key);
  if (it != index_.end()) {
    it->second->second = std::move(Cover);
    order_.splice(order_.begin(), order_, it->second);
  } else {
    order_.emplace_front(Key, std::move(Cover));
    index_.emplace(Key, order_.begin());
  }
  Trim();
}

void TCoverCache::Remove(int Key) {
  // The count goes up even when no cover is kept for Key.
  ++generation_;
  const auto it = index_.find(Key);
  if (it == index_.end()) return;
  order_.erase(it->second);
  index_.erase(it);
}

void TCoverCache::Clear() {
  ++generation_;
  index_.clear();
  order_.clear();
}

QImage TCoverCache::GetOrMake(int Key, const std::function<QImage(int Key)>& Make) {
  QImage cover = Get(Key);
  if (!cover.isNull() || !Make) return cover;
  cover = Make(Key);
  Put(Key, cover);
  return cover;
}

void TCoverCache::SetCapacity(std::size_t Capacity) {
  capacity_ = Capacity;
  Trim();
}

std::vector<int> TCoverCache::KeysByRecentUse() const {
  std::vector<int> keys;
  keys.reserve(order_.size());
  for (const auto& entry : order_) keys.push_back(entry.first);
  return keys;
}

void TCoverCache::Trim() {
  while (order_.size() > capacity_) {
    // The map entry is erased first, because its key is read from the node that pop_back removes.
    index_.erase(order_.back().first);
    order_.pop_back();
  }
}

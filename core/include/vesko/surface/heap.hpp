#pragma once
// Binary min-heap. Its order among equal keys decides ties in every
// least-cost search, so push and pop follow one fixed scheme.
#include <cstddef>
#include <utility>
#include <vector>

namespace vesko::surface {

template <typename Key, typename Item>
class MinHeap {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  void push(Key key, Item item) {
    std::size_t p = entries_.size();
    entries_.push_back({key, item});
    while (p > 0) {
      std::size_t parent = (p - 1) / 2;
      if (!(entries_[parent].key > key)) break;
      entries_[p] = entries_[parent];
      p = parent;
    }
    entries_[p] = {key, item};
  }

  // Removes and returns the pair with the smallest key.
  std::pair<Key, Item> pop() {
    std::pair<Key, Item> top{entries_[0].key, entries_[0].item};
    const Entry moved = entries_.back();
    entries_.pop_back();
    std::size_t n = entries_.size();
    if (n == 0) return top;
    std::size_t p = 0;
    for (;;) {
      std::size_t c = 2 * p + 1;
      if (c >= n) break;
      if (c + 1 < n && entries_[c + 1].key < entries_[c].key) ++c;
      if (entries_[c].key >= moved.key) break;
      entries_[p] = entries_[c];
      p = c;
    }
    entries_[p] = moved;
    return top;
  }

 private:
  // Keys and items side by side: one cache line per level of a sift.
  struct Entry {
    Key key;
    Item item;
  };
  std::vector<Entry> entries_;
};

}  // namespace vesko::surface

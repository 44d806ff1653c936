#pragma once
// Binary min-heap in two parallel arrays. Its order among equal keys decides
// ties in every least-cost search, so push and pop follow one fixed scheme.
#include <cstddef>
#include <vector>

namespace vesko::surface {

template <typename Key, typename Item>
class MinHeap {
 public:
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  void clear() {
    keys_.clear();
    items_.clear();
  }

  void push(Key key, Item item) {
    std::size_t p = keys_.size();
    keys_.push_back(key);
    items_.push_back(item);
    while (p > 0) {
      std::size_t parent = (p - 1) / 2;
      if (!(keys_[parent] > key)) break;
      keys_[p] = keys_[parent];
      items_[p] = items_[parent];
      p = parent;
    }
    keys_[p] = key;
    items_[p] = item;
  }

  // Removes and returns the pair with the smallest key.
  std::pair<Key, Item> pop() {
    std::pair<Key, Item> top{keys_[0], items_[0]};
    Key key = keys_.back();
    Item item = items_.back();
    keys_.pop_back();
    items_.pop_back();
    std::size_t n = keys_.size();
    if (n == 0) return top;
    std::size_t p = 0;
    for (;;) {
      std::size_t c = 2 * p + 1;
      if (c >= n) break;
      if (c + 1 < n && keys_[c + 1] < keys_[c]) ++c;
      if (keys_[c] >= key) break;
      keys_[p] = keys_[c];
      items_[p] = items_[c];
      p = c;
    }
    keys_[p] = key;
    items_[p] = item;
    return top;
  }

 private:
  std::vector<Key> keys_;
  std::vector<Item> items_;
};

}  // namespace vesko::surface

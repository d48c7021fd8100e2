#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unique ids one after another in one buffer, in the order added: no heap string per id, so a
// mailbox of 100,000 ids of 16 bytes costs 2 MB here where a string and a set's node each cost
// 11. The ids' bytes together stay under 4 GiB (the listing's and the record's limits are far
// below).
class IdList {
 public:
  void Reserve(size_t ids, size_t bytes) {
    ends_.reserve(ids);
    bytes_.reserve(bytes);
  }
  void Add(std::string_view id) {
    bytes_.append(id);
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t k) const {
    const size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(begin, ends_[k] - begin);
  }
  // Gives back what the buffers hold beyond the ids, once all are added.
  void Shrink_To_Fit() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;  // where each id ends in bytes_
};

// The ids of an IdList, each once, in byte order, found by binary search: four bytes an id
// beside the list's own.
class IdSet {
 public:
  IdSet() = default;
  explicit IdSet(IdList ids);

  bool Contains(std::string_view id) const;
  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // The k-th id in byte order.
  std::string_view operator[](size_t k) const { return ids_[order_[k]]; }

 private:
  IdList ids_;
  std::vector<uint32_t> order_;  // indexes into ids_, sorted by their ids, one per distinct id
};

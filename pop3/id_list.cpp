#include "pop3/id_list.h"

#include <algorithm>
#include <numeric>

IdSet::IdSet(IdList ids) : ids_(std::move(ids)) {
  ids_.Shrink_To_Fit();
  order_.resize(ids_.size());
  std::iota(order_.begin(), order_.end(), uint32_t{0});
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return ids_[a] < ids_[b]; });
  order_.erase(std::unique(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return ids_[a] == ids_[b]; }),
               order_.end());
  order_.shrink_to_fit();
}

bool IdSet::Contains(std::string_view id) const {
  const auto found = std::lower_bound(order_.begin(), order_.end(), id,
                                      [this](uint32_t k, std::string_view wanted) { return ids_[k] < wanted; });
  return found != order_.end() && ids_[*found] == id;
}

#pragma once
#include <set>
#include <string>

#include "pop3/id_list.h"

// The record's ids written as a std::set in tests, and an IdSet read back as one.
inline IdSet Id_Set(const std::set<std::string>& ids) {
  IdList list;
  for (const std::string& id : ids) list.Add(id);
  return IdSet(std::move(list));
}

inline std::set<std::string> As_Set(const IdSet& ids) {
  std::set<std::string> set;
  for (size_t k = 0; k < ids.size(); ++k) set.emplace(ids[k]);
  return set;
}

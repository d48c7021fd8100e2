#include "pop3/new_mail.h"

#include <algorithm>
#include <numeric>

NewMail Select_New_Mail(const UniqueIds& unique_ids, const IdSet& delivered, size_t at_most) {
  // The listing's lines by number, and in the listing's order within a number: four bytes a line.
  std::vector<uint32_t> lines(unique_ids.size());
  std::iota(lines.begin(), lines.end(), uint32_t{0});
  std::sort(lines.begin(), lines.end(), [&unique_ids](uint32_t a, uint32_t b) {
    return unique_ids.numbers[a] != unique_ids.numbers[b] ? unique_ids.numbers[a] < unique_ids.numbers[b] : a < b;
  });
  NewMail chosen;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint32_t k = lines[i];
    if (unique_ids.ids[k].size() > Unique_Id_Limit) ++chosen.overlong_ids;
    // A number listed twice is one message, retrieved once: its first id is the one that counts.
    if (i > 0 && unique_ids.numbers[lines[i - 1]] == unique_ids.numbers[k]) continue;
    if (delivered.Contains(unique_ids.ids[k])) continue;
    ++chosen.undelivered;
    if (chosen.numbers.size() == at_most) continue;
    chosen.numbers.push_back(unique_ids.numbers[k]);
    chosen.ids.emplace_back(unique_ids.ids[k]);
  }
  return chosen;
}

IdSet Record_After_Delivery(const IdSet& before, const UniqueIds& unique_ids,
                            const std::vector<std::string>& just_delivered) {
  IdList record;
  for (size_t k = 0; k < unique_ids.size(); ++k)
    if (before.Contains(unique_ids.ids[k])) record.Add(unique_ids.ids[k]);
  for (const std::string& id : just_delivered) record.Add(id);
  return IdSet(std::move(record));
}

#include "pop3/new_mail.h"

#include <algorithm>

NewMail Select_New_Mail(const std::vector<ListingLine>& unique_ids, const std::set<std::string>& delivered,
                        size_t at_most) {
  std::vector<const ListingLine*> undelivered;
  size_t overlong = 0;
  std::set<int> listed;
  for (const ListingLine& line : unique_ids) {
    if (line.word.size() > Unique_Id_Limit) ++overlong;
    // A number listed twice is one message, retrieved once: its first id is the one that counts.
    if (listed.insert(line.number).second && !delivered.contains(line.word)) undelivered.push_back(&line);
  }
  std::sort(undelivered.begin(), undelivered.end(),
            [](const ListingLine* a, const ListingLine* b) { return a->number < b->number; });
  NewMail chosen;
  chosen.undelivered = undelivered.size();
  chosen.overlong_ids = overlong;
  for (const ListingLine* line : undelivered) {
    if (chosen.numbers.size() == at_most) break;
    chosen.numbers.push_back(line->number);
    chosen.ids.push_back(line->word);
  }
  return chosen;
}

std::set<std::string> Record_After_Delivery(const std::set<std::string>& before,
                                            const std::vector<ListingLine>& unique_ids,
                                            const std::vector<std::string>& just_delivered) {
  std::set<std::string> record(just_delivered.begin(), just_delivered.end());
  for (const ListingLine& line : unique_ids)
    if (before.contains(line.word)) record.insert(line.word);
  return record;
}

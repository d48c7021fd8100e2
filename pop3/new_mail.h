#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "pop3/scan_listing.h"

// The messages a run retrieves when only mail not delivered before is wanted.
struct NewMail {
  std::vector<int> numbers;      // message numbers, oldest first
  std::vector<std::string> ids;  // their unique ids, in the same order
  size_t undelivered = 0;        // all undelivered messages on the server, these included
  bool More_Waiting() const { return undelivered > numbers.size(); }
};

// From the server's UIDL listing, the oldest `at_most` messages whose id is not in `delivered`.
NewMail Select_New_Mail(const std::vector<ListingLine>& unique_ids, const std::set<std::string>& delivered,
                        size_t at_most);

// The record once `just_delivered` have been delivered: those, and the ids delivered earlier
// that the server still holds; ids of messages gone from the server are dropped.
std::set<std::string> Record_After_Delivery(const std::set<std::string>& before,
                                            const std::vector<ListingLine>& unique_ids,
                                            const std::vector<std::string>& just_delivered);

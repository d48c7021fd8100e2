#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "pop3/id_list.h"
#include "pop3/scan_listing.h"

// The longest unique id RFC 1939 allows; a server sending longer ones is still served.
inline constexpr size_t Unique_Id_Limit = 70;

// The messages a run retrieves when only mail not delivered before is wanted.
struct NewMail {
  std::vector<int> numbers;      // message numbers, oldest first
  std::vector<std::string> ids;  // their unique ids, in the same order
  size_t undelivered = 0;        // all undelivered messages on the server, these included
  size_t overlong_ids = 0;       // ids longer than Unique_Id_Limit in the listing, used all the same
  bool More_Waiting() const { return undelivered > numbers.size(); }
};

// From the server's UIDL listing, the oldest `at_most` messages whose id is not in `delivered`,
// each once: a number listed twice keeps its first id.
NewMail Select_New_Mail(const UniqueIds& unique_ids, const IdSet& delivered, size_t at_most);

// The record once `just_delivered` have been delivered: those, and the ids delivered earlier
// that the server still holds; ids of messages gone from the server are dropped.
IdSet Record_After_Delivery(const IdSet& before, const UniqueIds& unique_ids,
                            const std::vector<std::string>& just_delivered);

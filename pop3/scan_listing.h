#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/id_list.h"

// One line of a LIST or UIDL listing: "number word", the word a size or a unique id.
struct ListingLine {
  int number;
  std::string word;
};

// The lines of a complete positive multi-line LIST or UIDL reply, in the server's order. A line
// whose number is not a whole number from 1 to 2^31 - 1 or that has no word is passed over: the
// store's cap of Mail_Limit messages does not cut the listing.
std::vector<ListingLine> Scan_Listing(std::string_view reply);

// A UIDL listing as the session keeps it, in the server's order: line k names message
// numbers[k] by ids[k]. No string per line: a listing of 100,000 ids costs 2.4 MB.
struct UniqueIds {
  std::vector<int> numbers;
  IdList ids;
  size_t size() const { return numbers.size(); }
};

// The lines of a complete positive UIDL reply, as Scan_Listing reads them.
UniqueIds Scan_Unique_Ids(std::string_view reply);

// The same lines, handed to `take` one by one and not kept: a listing can be long.
void For_Each_Listing_Line(std::string_view reply, const std::function<void(int, std::string_view)>& take);

// What Listed_Sizes gives a message that no listing line names.
inline constexpr uint64_t Size_Not_Listed = UINT64_MAX;

// The sizes in octets that a complete LIST reply announces for messages 1 to `total`: entry
// k - 1 for message k. A message named by no listing line whose word is a whole number gets
// Size_Not_Listed; a number named twice keeps its first size.
std::vector<uint64_t> Listed_Sizes(std::string_view reply, int total);

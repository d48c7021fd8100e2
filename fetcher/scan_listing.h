#pragma once
#include <string>
#include <string_view>
#include <vector>

// One line of a LIST or UIDL listing: "number word", the word a size or a unique id.
struct ListingLine {
  int number;
  std::string word;
};

// The lines of a complete positive multi-line LIST or UIDL reply, in the server's order. A line
// whose number is not a whole number from 1 to 32767 or that has no word is passed over.
std::vector<ListingLine> Scan_Listing(std::string_view reply);

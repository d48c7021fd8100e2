#include "pop3/scan_listing.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

// RFC 1939 bounds no message number; the store's own cap is applied where it stores, so a
// mailbox beyond it still has its whole listing (new mail at number 40000 is found).
constexpr int Highest_Number = INT_MAX;

}  // namespace

void For_Each_Listing_Line(std::string_view reply, const std::function<void(int, std::string_view)>& take) {
  if (!reply.starts_with("+")) return;
  size_t at = reply.find("\r\n");
  while (at != std::string_view::npos) {
    at += 2;
    const size_t end = reply.find("\r\n", at);
    if (end == std::string_view::npos) break;
    const std::string_view line = reply.substr(at, end - at);
    at = end;
    if (line == ".") break;
    int number = 0;
    const auto [after_number, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (error != std::errc() || number < 1 || number > Highest_Number) continue;
    std::string_view rest = line.substr(static_cast<size_t>(after_number - line.data()));
    if (!rest.starts_with(' ')) continue;
    const size_t word_start = rest.find_first_not_of(' ');
    if (word_start == std::string_view::npos) continue;
    const std::string_view word = rest.substr(word_start, rest.find(' ', word_start) - word_start);
    take(number, word);
  }
}

std::vector<ListingLine> Scan_Listing(std::string_view reply) {
  std::vector<ListingLine> lines;
  For_Each_Listing_Line(reply, [&lines](int number, std::string_view word) {
    lines.push_back({number, std::string(word)});
  });
  return lines;
}

UniqueIds Scan_Unique_Ids(std::string_view reply) {
  // Sized once from the reply: it holds more lines and bytes than the listing keeps.
  const auto lines = static_cast<size_t>(std::count(reply.begin(), reply.end(), '\n'));
  UniqueIds listing;
  listing.numbers.reserve(lines);
  listing.ids.Reserve(lines, reply.size());
  For_Each_Listing_Line(reply, [&listing](int number, std::string_view id) {
    listing.numbers.push_back(number);
    listing.ids.Add(id);
  });
  listing.numbers.shrink_to_fit();
  listing.ids.Shrink_To_Fit();
  return listing;
}

std::vector<uint64_t> Listed_Sizes(std::string_view reply, int total) {
  std::vector<uint64_t> sizes(total > 0 ? static_cast<size_t>(total) : 0, Size_Not_Listed);
  For_Each_Listing_Line(reply, [&sizes](int number, std::string_view word) {
    const auto k = static_cast<size_t>(number);
    uint64_t size = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), size);
    if (k <= sizes.size() && sizes[k - 1] == Size_Not_Listed && error == std::errc() &&
        end == word.data() + word.size())
      sizes[k - 1] = size;
  });
  return sizes;
}

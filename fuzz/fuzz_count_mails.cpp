// Count_Mails on arbitrary bytes as a LIST reply, checked against a plain count of its rule;
// Listed_Sizes on the same bytes, each size it gives found as its own listing line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "pop3/mailbox.h"
#include "pop3/scan_listing.h"

namespace {

constexpr int16_t Earlier_Total = 3;
const std::string Earlier_From = "From: an earlier session";

// The line breaks beginning at positions 1 to L - 7, one character at a time.
size_t Plain_Count(const std::string& reply) {
  size_t breaks = 0;
  for (size_t i = 0; i + 8 <= reply.size(); ++i) {
    if (reply[i] == '\r' && reply[i + 1] == '\n') {
      ++breaks;
      ++i;
    }
  }
  return breaks;
}

// The digits at text[at...] as a number, one character at a time; false when there are none or
// they overflow 64 bits. `at` moves past them.
bool Plain_Number(const std::string& text, size_t& at, uint64_t& value) {
  const size_t begin = at;
  value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<uint64_t>(text[at] - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return at > begin;
}

// Whether a line after the first reads "k size", alone or followed by a blank.
bool Has_Listing_Line(const std::string& reply, size_t k, uint64_t size) {
  for (size_t line = reply.find("\r\n"); line != std::string::npos; line = reply.find("\r\n", line + 2)) {
    const size_t end = reply.find("\r\n", line + 2);
    if (end == std::string::npos) return false;
    const std::string text = reply.substr(line + 2, end - line - 2);
    size_t at = 0;
    uint64_t number = 0, listed = 0;
    if (!Plain_Number(text, at, number) || number != k || at == text.size() || text[at] != ' ') continue;
    while (at < text.size() && text[at] == ' ') ++at;
    if (Plain_Number(text, at, listed) && listed == size && (at == text.size() || text[at] == ' ')) return true;
  }
  return false;
}

bool Arrays_Sized(const MailStore& store, int entries) {
  return store.mail_from.Entries() == entries && store.mail_to.Entries() == entries &&
         store.mail_subject.Entries() == entries && store.mail_body.Entries() == entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);

  // What an earlier session left, so that "changes nothing" can be seen.
  MailStore store;
  store.mail_total = Earlier_Total;
  for (MailArray* array : {&store.mail_from, &store.mail_to, &store.mail_subject, &store.mail_body})
    array->Resize(Earlier_Total);
  store.mail_from(2) = Earlier_From;

  const int total = 1 + static_cast<int>(size % 64);
  const std::vector<uint64_t> sizes = Listed_Sizes(reply, total);
  FUZZ_REQUIRE(sizes.size() == static_cast<size_t>(total), "one size for each message");
  for (size_t k = 1; k <= sizes.size(); ++k)
    if (sizes[k - 1] != Size_Not_Listed)
      FUZZ_REQUIRE(Has_Listing_Line(reply, k, sizes[k - 1]), "a listed size stands on a listing line of its message");

  const int16_t result = Count_Mails(reply, store);
  FUZZ_REQUIRE(result == 0 || result == 1, "the result is 0 or 1");
  FUZZ_REQUIRE(store.mail_total >= 0, "mail_total is within 0 to 32767");

  if (!Ends_With(reply, "\r\n.\r\n")) {
    FUZZ_REQUIRE(result == 1, "a reply without the closing line counts nothing");
    FUZZ_REQUIRE(store.mail_total == Earlier_Total, "a reply without the closing line keeps mail_total");
    FUZZ_REQUIRE(Arrays_Sized(store, Earlier_Total) && store.mail_from(2) == Earlier_From,
                 "a reply without the closing line keeps the arrays");
    return 0;
  }

  const size_t breaks = Plain_Count(reply);
  const size_t expected = breaks < static_cast<size_t>(Mail_Limit) ? breaks : static_cast<size_t>(Mail_Limit);
  FUZZ_REQUIRE(static_cast<size_t>(store.mail_total) == expected, "mail_total is the count of the line breaks");
  FUZZ_REQUIRE((result == 0) == (store.mail_total > 0), "the result is 0 exactly when a message was counted");
  if (result == 0) {
    FUZZ_REQUIRE(Arrays_Sized(store, store.mail_total), "the arrays get mail_total entries");
    FUZZ_REQUIRE(store.mail_from(2).empty() && store.mail_from(1).empty(), "the new entries are empty");
  } else {
    FUZZ_REQUIRE(Arrays_Sized(store, Earlier_Total) && store.mail_from(2) == Earlier_From,
                 "an empty listing keeps the arrays");
  }
  return 0;
}

// Count_Mails on arbitrary bytes as a LIST reply, checked against a plain count of its rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "mailbox.h"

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

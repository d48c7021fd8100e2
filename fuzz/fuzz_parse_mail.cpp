// Parse_Mail on arbitrary bytes as a RETR reply. The first byte picks the message number, the
// rest is the reply. What is stored must be lines of the reply, and must be what a plain,
// character-by-character reading of the splitting rule stores.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pop3/mailbox.h"

namespace {

constexpr int Entries = 4;
const std::string Crlf = "\r\n";
const std::string Dot_Line = "\r\n.\r\n";

std::string Earlier(const char* what, int k) {
  return std::string(what) + " left by an earlier session " + std::to_string(k);
}

bool Begins_With_Name(const std::string& line, const char* upper_name) {
  const std::string name(upper_name);
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  return true;
}

struct Split {
  std::optional<std::string> from, to, subject;
  std::string body;
  int16_t result = 1;
};

// The rule read literally: positions up to L - 4, the end marker first, then a line break,
// else the character joins the current line.
Split Plain_Split(const std::string& reply) {
  Split split;
  std::string line;
  bool header = true;
  for (size_t p = 0; p + 5 <= reply.size();) {
    const bool end = reply.compare(p, 5, Dot_Line) == 0;
    if (end || (reply[p] == '\r' && reply[p + 1] == '\n')) {
      if (line.empty() && header) header = false;
      if (header && Begins_With_Name(line, "FROM:")) split.from = line;
      if (header && Begins_With_Name(line, "TO:")) split.to = line;
      if (header && Begins_With_Name(line, "SUBJECT:")) split.subject = line;
      if (!header) split.body += line + Crlf;
      line.clear();
      if (end) {
        split.result = 0;
        break;
      }
      p += 2;
      continue;
    }
    line += reply[p];
    ++p;
  }
  return split;
}

// A whole line of the reply: it begins the reply or follows a CR LF, and a CR LF follows it.
bool Is_Line_Of(const std::string& line, const std::string& reply) {
  if (line.find(Crlf) != std::string::npos) return false;
  for (size_t at = reply.find(line); at != std::string::npos; at = reply.find(line, at + 1)) {
    const bool starts = at == 0 || (at >= 2 && reply.compare(at - 2, 2, Crlf) == 0);
    const bool ends = reply.compare(at + line.size(), 2, Crlf) == 0;
    if (starts && ends) return true;
  }
  return false;
}

void Check_Header(const MailArray& array, int index, const std::optional<std::string>& expected, const char* name,
                  const char* what, const std::string& reply) {
  const std::string& stored = array(index);
  if (!expected) {
    FUZZ_REQUIRE(stored == Earlier(what, index), "a header line that is missing leaves its entry as it was");
    return;
  }
  if (stored != *expected)
    std::fprintf(stderr, "stored \"%s\"\nexpected \"%s\"\n", Shown(stored).c_str(), Shown(*expected).c_str());
  FUZZ_REQUIRE(stored == *expected, "the last header line of its kind is stored as received");
  FUZZ_REQUIRE(Begins_With_Name(stored, name), "a stored header line begins with its name");
  FUZZ_REQUIRE(Is_Line_Of(stored, reply), "a stored header line is a line of the reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // 0 and Entries + 1 lie outside the store.
  const int index = data[0] % (Entries + 2);
  const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);

  MailStore store;
  store.mail_total = Entries;
  for (MailArray* array : {&store.mail_from, &store.mail_to, &store.mail_subject, &store.mail_body})
    array->Resize(Entries);
  for (int k = 1; k <= Entries; ++k) {
    store.mail_from(k) = Earlier("from", k);
    store.mail_to(k) = Earlier("to", k);
    store.mail_subject(k) = Earlier("subject", k);
    store.mail_body(k) = Earlier("body", k);
  }

  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the reply as it was before the call.
  const std::string kept_reply = reply;
  const int16_t result = Parse_Mail(reply, index, store);
  FUZZ_REQUIRE(reply == kept_reply, "the reply is not changed");

  for (int k = 1; k <= Entries; ++k) {
    if (k == index) continue;
    FUZZ_REQUIRE(store.mail_from(k) == Earlier("from", k) && store.mail_to(k) == Earlier("to", k) &&
                     store.mail_subject(k) == Earlier("subject", k) && store.mail_body(k) == Earlier("body", k),
                 "the other messages' entries stay as they were");
  }
  FUZZ_REQUIRE(store.mail_total == Entries && store.mail_body.Entries() == Entries, "the store keeps its size");
  if (index < 1 || index > Entries) {
    FUZZ_REQUIRE(result == 1, "a number outside the store is refused");
    return 0;
  }

  const size_t end_marker = reply.find(Dot_Line);
  FUZZ_REQUIRE((result == 0) == (end_marker != std::string::npos),
               "the result is 0 exactly when the end marker is met");

  // Everything stored lies before the end marker (its first CR LF ends the last line).
  const std::string scanned = end_marker == std::string::npos ? reply : reply.substr(0, end_marker + 2);
  const std::string& body = store.mail_body(index);
  FUZZ_REQUIRE(body.size() <= reply.size(), "the body is no longer than the reply");
  if (!body.empty()) {
    FUZZ_REQUIRE(body.compare(0, 2, Crlf) == 0 && Ends_With(body, Crlf), "a body begins and ends with CR LF");
    FUZZ_REQUIRE(scanned.find(body) != std::string::npos, "the body is the reply's text from the empty line on");
  }

  const Split expected = Plain_Split(reply);
  FUZZ_REQUIRE(result == expected.result, "the result follows the rule");
  if (body != expected.body)
    std::fprintf(stderr, "stored body \"%s\"\nexpected \"%s\"\n", Shown(body).c_str(), Shown(expected.body).c_str());
  FUZZ_REQUIRE(body == expected.body, "the body follows the rule");
  Check_Header(store.mail_from, index, expected.from, "FROM:", "from", scanned);
  Check_Header(store.mail_to, index, expected.to, "TO:", "to", scanned);
  Check_Header(store.mail_subject, index, expected.subject, "SUBJECT:", "subject", scanned);
  return 0;
}

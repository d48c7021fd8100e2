#include "pop3/mailbox.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view Dot_Line = "\r\n.\r\n";

// Where a header line lies in the reply: only the last of a kind is copied, once the scan ends.
struct Span {
  size_t begin = 0, length = 0;
};

// The header names match whatever their letter case; the stored line keeps its own.
bool Begins_With_Name(std::string_view line, std::string_view upper_name) {
  if (line.size() < upper_name.size()) return false;
  for (size_t i = 0; i < upper_name.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_name[i]) return false;
  }
  return true;
}

// A CR LF pair beginning in [from, end), or end. A CR LF cannot overlap another, so every pair
// found this way is a line break of the scan.
size_t Find_Line_Break(const char* text, size_t from, size_t end) {
  while (from < end) {
    const void* cr = std::memchr(text + from, '\r', end - from);
    if (cr == nullptr) return end;
    const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - text);
    if (text[at + 1] == '\n') return at;
    from = at + 1;
  }
  return end;
}

// Counts the CR LF pairs beginning at text[0] to text[positions - 1]. Listing lines are too
// short for memchr; fixed blocks without branches let the compiler vectorise even at -O2. A
// block's byte-wide sum cannot overflow: two pairs never begin side by side, so at most half of
// its positions begin one.
size_t Count_Line_Breaks(const unsigned char* text, size_t positions) {
  constexpr size_t Block = 256;
  size_t count = 0, i = 0;
  for (; i + Block <= positions; i += Block) {
    const unsigned char* block = text + i;
    unsigned char in_block = 0;
    for (size_t k = 0; k < Block; ++k) in_block += (block[k] == '\r') & (block[k + 1] == '\n');
    count += in_block;
  }
  for (; i < positions; ++i) count += (text[i] == '\r') & (text[i + 1] == '\n');
  return count;
}

}  // namespace

int16_t Count_Mails(const std::string& reply, MailStore& store) {
  const size_t length = reply.size();
  if (length < Dot_Line.size() || std::string_view(reply).substr(length - Dot_Line.size()) != Dot_Line) return 1;

  // Breaks beginning at positions 1 to L - 7: all but the two of the closing line.
  const size_t positions = length >= 8 ? length - 7 : 0;
  const size_t breaks = Count_Line_Breaks(reinterpret_cast<const unsigned char*>(reply.data()), positions);
  store.mail_total = static_cast<int16_t>(breaks < static_cast<size_t>(Mail_Limit) ? breaks : Mail_Limit);
  if (store.mail_total == 0) return 1;
  Size_Store(store, store.mail_total);
  return 0;
}

void Size_Store(MailStore& store, int16_t messages) {
  store.mail_total = messages;
  store.mail_from.Resize(messages);
  store.mail_to.Resize(messages);
  store.mail_subject.Resize(messages);
  store.mail_body.Resize(messages);
  store.mail_header.Resize(store.keep_headers ? messages : 0);
}

int16_t Parse_Mail(const std::string& reply, int index, MailStore& store) {
  if (index < 1 || index > store.mail_body.Entries() || index > store.mail_from.Entries() ||
      index > store.mail_to.Entries() || index > store.mail_subject.Entries())
    return 1;

  const char* text = reply.data();
  const size_t length = reply.size();
  // A line break is seen only where its CR stands at position L - 4 or before.
  const size_t scan_end = length >= Dot_Line.size() ? length - (Dot_Line.size() - 1) : 0;

  int16_t result = 1;
  bool header = true;
  std::optional<Span> from, to, subject;
  // The body is one stretch of the reply: from the empty line that ends the header through the
  // CR LF of the last line break handled. The header runs from the line after the status line
  // to the body, or to the last line break handled when no empty line came.
  size_t body_begin = 0, body_end = 0;
  size_t header_begin = 0, header_end = 0;

  size_t line = 0;
  for (;;) {
    const size_t line_break = Find_Line_Break(text, line, scan_end);
    if (line_break == scan_end) break;  // the incomplete last line is dropped

    if (header) {
      const std::string_view current(text + line, line_break - line);
      if (line == 0) header_begin = line_break + 2;
      if (current.empty()) {
        header = false;
        body_begin = line;
      } else if (Begins_With_Name(current, "FROM:")) {
        from = Span{line, current.size()};
      } else if (Begins_With_Name(current, "TO:")) {
        to = Span{line, current.size()};
      } else if (Begins_With_Name(current, "SUBJECT:")) {
        subject = Span{line, current.size()};
      }
    }
    if (!header) body_end = line_break + 2;
    else header_end = line_break + 2;

    if (std::string_view(text + line_break, Dot_Line.size()) == Dot_Line) {
      result = 0;
      break;
    }
    line = line_break + 2;
  }

  // Built afresh rather than assigned, so that an entry never keeps an earlier, larger buffer.
  store.mail_body(index) = std::string(text + body_begin, body_end - body_begin);
  if (from) store.mail_from(index) = std::string(text + from->begin, from->length);
  if (to) store.mail_to(index) = std::string(text + to->begin, to->length);
  if (subject) store.mail_subject(index) = std::string(text + subject->begin, subject->length);
  if (store.keep_headers && index <= store.mail_header.Entries())
    store.mail_header(index) =
        std::string(text + header_begin, header_end > header_begin ? header_end - header_begin : 0);
  return result;
}

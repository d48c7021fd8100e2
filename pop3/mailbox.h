#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pop3/shared_text.h"

// An array of texts indexed from 1, as the POP3 message numbers are: mail_from(k). Its entries
// are made when first written, so sizing it for 32767 messages costs no more than the LIST
// reply that asks for it. An entry shares its bytes with the fields that show it and the log.
class MailArray {
 public:
  SharedText& operator()(int k) {
    const auto needed = static_cast<size_t>(k);
    if (needed > items_.size()) items_.resize(needed);
    return items_[needed - 1];
  }
  const SharedText& operator()(int k) const {
    static const SharedText empty;
    const auto needed = static_cast<size_t>(k);
    return k >= 1 && needed <= items_.size() ? items_[needed - 1] : empty;
  }
  int Entries() const { return entries_; }
  // Drops every entry and gives the array `entries` empty ones.
  void Resize(int entries) {
    items_.clear();
    items_.shrink_to_fit();
    entries_ = entries;
  }

 private:
  std::vector<SharedText> items_;  // entries 1 to items_.size(); the rest are empty
  int entries_ = 0;
};

// The messages the last POP3 session retrieved, each split into its From, To and Subject
// header lines (as received, without the line break) and its body (beginning with the empty
// line that ends the header, every line followed by CR LF).
struct MailStore {
  int16_t mail_total = 0;
  MailArray mail_from, mail_to, mail_subject, mail_body;
  // Only with keep_headers: each message's whole header as received, every line with its
  // CR LF, for the readable message files; otherwise the listing empties it.
  bool keep_headers = false;
  MailArray mail_header;
};

// Most messages the store holds: the message numbers are signed 16-bit.
inline constexpr int Mail_Limit = 32767;

// Sizes the store from a complete LIST reply (ending with CR LF "." CR LF). Counts the line
// breaks at positions 1 to L - 7, which for a well-formed reply is the number of listing lines
// (at most Mail_Limit; the rest stay on the server). Returns 0 when it counted a message (the
// arrays then have mail_total empty entries) and 1 otherwise; a reply without the closing line
// changes nothing, an empty listing sets mail_total to 0 and leaves the arrays.
int16_t Count_Mails(const std::string& reply, MailStore& store);

// Gives the store `messages` empty entries, as Count_Mails does for the messages it counted.
void Size_Store(MailStore& store, int16_t messages);

// Splits a RETR reply (status line included) into entry `index` of the store, and with
// keep_headers keeps the lines between the status line and the body. Nothing is
// unfolded, decoded or unstuffed. Returns 0 when it met the end marker, 1 when the text ran
// out first (the incomplete last line is dropped). An index outside the store's entries
// changes nothing and returns 1.
int16_t Parse_Mail(const std::string& reply, int index, MailStore& store);

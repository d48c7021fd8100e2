#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An array of texts indexed from 1, as the POP3 message numbers are: mail_from(k).
class MailArray {
 public:
  std::string& operator()(int k) { return items_[static_cast<size_t>(k) - 1]; }
  const std::string& operator()(int k) const { return items_[static_cast<size_t>(k) - 1]; }
  int Entries() const { return static_cast<int>(items_.size()); }
  // Drops every entry and gives the array `entries` empty ones.
  void Resize(int entries) {
    items_.clear();
    items_.shrink_to_fit();
    items_.resize(static_cast<size_t>(entries));
  }

 private:
  std::vector<std::string> items_;
};

// The messages the last POP3 session retrieved, each split into its From, To and Subject
// header lines (as received, without the line break) and its body (beginning with the empty
// line that ends the header, every line followed by CR LF).
struct MailStore {
  int16_t mail_total = 0;
  MailArray mail_from, mail_to, mail_subject, mail_body;
};

// Most messages the store holds: the message numbers are signed 16-bit.
inline constexpr int Mail_Limit = 32767;

// Sizes the store from a complete LIST reply (ending with CR LF "." CR LF). Counts the line
// breaks at positions 1 to L - 7, which for a well-formed reply is the number of listing lines
// (at most Mail_Limit; the rest stay on the server). Returns 0 when it counted a message (the
// arrays then have mail_total empty entries) and 1 otherwise; a reply without the closing line
// changes nothing, an empty listing sets mail_total to 0 and leaves the arrays.
int16_t Count_Mails(const std::string& reply, MailStore& store);

// Splits a RETR reply (status line included) into entry `index` of the store. Nothing is
// unfolded, decoded or unstuffed. Returns 0 when it met the end marker, 1 when the text ran
// out first (the incomplete last line is dropped). An index outside the store's entries
// changes nothing and returns 1.
int16_t Parse_Mail(const std::string& reply, int index, MailStore& store);

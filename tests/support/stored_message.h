#pragma once
#include <string>

#include "pop3/mailbox.h"

// A message (its lines ending in LF or CR LF) as the mailbox stores it, its header kept: sent
// as the one message of a RETR reply, each line ending in CR LF and dot-stuffed, and split by
// Parse_Mail into entry 1.
inline MailStore Stored_Message(const std::string& message) {
  std::string reply = "+OK message follows\r\n";
  for (size_t at = 0; at < message.size();) {
    size_t end = message.find('\n', at);
    end = end == std::string::npos ? message.size() : end + 1;
    std::string line = message.substr(at, end - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty() && line.front() == '.') reply += '.';
    reply += line + "\r\n";
    at = end;
  }
  reply += ".\r\n";
  MailStore store;
  store.keep_headers = true;
  Count_Mails("+OK\r\n1 1\r\n.\r\n", store);
  Parse_Mail(reply, 1, store);
  return store;
}

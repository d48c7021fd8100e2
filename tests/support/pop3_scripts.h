#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scripted_socket.h"

// Scripts of a POP3 server, composed from plain pieces: Login() + List(mails) + Retrieve(mails)
// + Quit(). A mail is its text as the server sends it, each line ending in CR LF.

inline const std::string Greeting = "+OK Dovecot (Debian) ready.\r\n";

inline std::string Status_Reply(size_t count) { return "+OK " + std::to_string(count) + " 1234\r\n"; }

// Up to the command after STAT: LIST, or UIDL for a session that asks for new mail only.
inline Script Login(const std::string& user, const std::string& pass, size_t count,
                    const std::string& after_stat = "LIST") {
  return {S(Greeting),
          C("USER " + user + "\r\n"),
          S("+OK\r\n"),
          C("PASS " + pass + "\r\n"),
          S("+OK Logged in.\r\n"),
          C("STAT\r\n"),
          S(Status_Reply(count)),
          C(after_stat + "\r\n")};
}

// The session with CAPA asked after the greeting, answered by `capa_reply`.
inline Script With_Capabilities(Script session, const std::string& capa_reply) {
  session.insert(session.begin() + 1, {C("CAPA\r\n"), S(capa_reply)});
  return session;
}

inline const std::string Capa_Pipelining = "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\nUSER\r\n.\r\n";

// The UIDL reply listing `ids` as messages 1, 2, ...
inline std::string Uidl_Reply(const std::vector<std::string>& ids) {
  std::string reply = "+OK\r\n";
  for (size_t k = 0; k < ids.size(); ++k) reply += std::to_string(k + 1) + " " + ids[k] + "\r\n";
  return reply + ".\r\n";
}

inline std::string List_Reply(const std::vector<std::string>& mails) {
  std::string reply = "+OK " + std::to_string(mails.size()) + " messages:\r\n";
  for (size_t k = 0; k < mails.size(); ++k)
    reply += std::to_string(k + 1) + " " + std::to_string(mails[k].size()) + "\r\n";
  return reply + ".\r\n";
}

inline std::string Retr_Reply(const std::string& mail) {
  return "+OK " + std::to_string(mail.size()) + " octets\r\n" + mail + ".\r\n";
}

inline Script List(const std::vector<std::string>& mails) { return {S(List_Reply(mails))}; }

// One RETR at a time, of messages `first`, `first` + 1, ...
inline Script Retrieve(const std::vector<std::string>& mails, size_t first = 1) {
  Script script;
  for (size_t k = 0; k < mails.size(); ++k) {
    script.push_back(C("RETR " + std::to_string(first + k) + "\r\n"));
    script.push_back(S(Retr_Reply(mails[k])));
  }
  return script;
}

// Every RETR in one write, the replies in one stream cut at `cuts`.
inline Script Retrieve_Pipelined(const std::vector<std::string>& mails, std::vector<size_t> cuts = {}) {
  std::string commands, replies;
  for (size_t k = 0; k < mails.size(); ++k) {
    commands += "RETR " + std::to_string(k + 1) + "\r\n";
    replies += Retr_Reply(mails[k]);
  }
  return {C(commands), S(replies, std::move(cuts))};
}

inline Script Quit() { return {C("QUIT\r\n"), S("+OK Logging out.\r\n")}; }

// A session asking for new mail only on a server holding messages 1, 2, ... with `ids`, that
// retrieves the {number, mail} pairs `retrieved` one at a time.
inline Script New_Mail_Session(const std::vector<std::string>& ids,
                               const std::vector<std::pair<size_t, std::string>>& retrieved) {
  Script script = Login("bob", "s3cret", ids.size(), "UIDL") + Script{S(Uidl_Reply(ids))};
  for (const auto& [number, mail] : retrieved) script = script + Retrieve({mail}, number);
  return script + Quit();
}

inline Script Whole_Session(const std::vector<std::string>& mails, const std::string& user = "bob",
                            const std::string& pass = "s3cret") {
  return Login(user, pass, mails.size()) + List(mails) + Retrieve(mails) + Quit();
}

// A small mail with the three header lines the store keeps.
inline std::string Mail(const std::string& from, const std::string& subject, const std::string& body) {
  return "Return-Path: <x@example.org>\r\nFrom: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
         "\r\n\r\n" + body;
}

#pragma once
#include <string>
#include <vector>

#include "scripted_socket.h"

// Scripts of a POP3 server, composed from plain pieces: Login() + List(mails) + Retrieve(mails)
// + Quit(). A mail is its text as the server sends it, each line ending in CR LF.

inline const std::string Greeting = "+OK Dovecot (Debian) ready.\r\n";

inline std::string Status_Reply(size_t count) { return "+OK " + std::to_string(count) + " 1234\r\n"; }

inline Script Login(const std::string& user, const std::string& pass, size_t count) {
  return {S(Greeting),       C("USER " + user + "\r\n"), S("+OK\r\n"), C("PASS " + pass + "\r\n"),
          S("+OK Logged in.\r\n"), C("STAT\r\n"), S(Status_Reply(count)), C("LIST\r\n")};
}

inline std::string List_Reply(const std::vector<std::string>& mails) {
  std::string reply = "+OK " + std::to_string(mails.size()) + " messages:\r\n";
  for (size_t k = 0; k < mails.size(); ++k) reply += std::to_string(k + 1) + " " + std::to_string(mails[k].size()) + "\r\n";
  return reply + ".\r\n";
}

inline std::string Retr_Reply(const std::string& mail) {
  return "+OK " + std::to_string(mail.size()) + " octets\r\n" + mail + ".\r\n";
}

inline Script List(const std::vector<std::string>& mails) { return {S(List_Reply(mails))}; }

inline Script Retrieve(const std::vector<std::string>& mails) {
  Script script;
  for (size_t k = 0; k < mails.size(); ++k) {
    script.push_back(C("RETR " + std::to_string(k + 1) + "\r\n"));
    script.push_back(S(Retr_Reply(mails[k])));
  }
  return script;
}

inline Script Quit() { return {C("QUIT\r\n"), S("+OK Logging out.\r\n")}; }

inline Script Whole_Session(const std::vector<std::string>& mails, const std::string& user = "bob",
                            const std::string& pass = "s3cret") {
  return Login(user, pass, mails.size()) + List(mails) + Retrieve(mails) + Quit();
}

// A small mail with the three header lines the store keeps.
inline std::string Mail(const std::string& from, const std::string& subject, const std::string& body) {
  return "Return-Path: <x@example.org>\r\nFrom: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
         "\r\n\r\n" + body;
}

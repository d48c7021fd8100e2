#pragma once
#include <string>
#include <vector>

#include "pop3/session.h"
#include "tests/support/scripted_socket.h"
#include "tests/support/virtual_clock.h"

// A POP3 session on its own, on virtual time and a scripted socket, with an owner that records
// what the session tells it.
struct SessionFixture : Pop3SessionOwner {
  Pop3Account account{"pop.example.org", "110", "bob", "s3cret"};

  VirtualClock clock{TimeOfDay{7, 5, 0}};
  ScriptedSocket socket{clock};
  LogBox log;
  MailStore mailbox;
  Pop3Session session{{socket, clock, log, mailbox, *this}};

  std::vector<SessionOutcome> outcomes;
  int connected = 0, retrievals_started = 0, closed = 0;

  void Session_Connected() override { ++connected; }
  void Retrieval_Started() override { ++retrievals_started; }
  void Session_Ended(const SessionOutcome& outcome) override { outcomes.push_back(outcome); }
  void Session_Closed() override { ++closed; }

  // Starts a session on `script` and lets it run for `seconds`.
  void Run(const Script& script, double seconds = 1) {
    socket.Add_Session(script);
    session.Start(account);
    clock.Advance(seconds);
  }
};

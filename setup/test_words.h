#pragma once
#include <string>

#include "pop3/session_outcome.h"
#include "setup/security_choice.h"

// The account a Test signed in to, as typed.
struct TestedAccount {
  std::string server;
  std::string port;
  Security security;
};

// What the Test's one box says: what it found, or what went wrong and what to change.
struct TestReport {
  std::string text;
  bool signed_in = false;  // the box is a notice, not a refusal
};

// The report of a Test's session that came to `outcome`.
TestReport Test_Report(const SessionOutcome& outcome, const TestedAccount& account);

// The report of a Test stopped after `seconds` without an outcome: by what it was waiting for.
TestReport Overdue_Test_Report(const TestedAccount& account, bool connected, bool greeted, int seconds);

// The report of a Test stopped after `seconds` while the access token was being refreshed.
TestReport Overdue_Sign_In_Report(int seconds);

// The socket refused the security before connecting (`problem` says why: a CA file unread).
TestReport Unusable_Security_Report(const std::string& problem);

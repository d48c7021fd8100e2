#pragma once
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "login/login_secret.h"
#include "platform/clock.h"
#include "platform/tcp_client.h"
#include "pop3/mailbox.h"
#include "pop3/session.h"
#include "pop3/session_log.h"
#include "setup/test_words.h"

// The setup's Test: one POP3 session that signs in with the account as typed, in the chosen
// security with the certificate checked, asks CAPA (where offered) and STAT, and logs out,
// retrieving and deleting nothing. It runs on the event loop, so the dialog stays responsive,
// and reports once, at most `limit_seconds` after its start (the refresh of an access token
// included), unless it is cancelled.
class AccountProbe : private Pop3SessionOwner {
 public:
  using Done = std::function<void(const TestReport&)>;
  AccountProbe(Done done, int limit_seconds);
  ~AccountProbe() override;
  AccountProbe(const AccountProbe&) = delete;
  AccountProbe& operator=(const AccountProbe&) = delete;

  // Starts a Test of `account` (its probe and pipelining set here), trusting `ca_file` besides
  // the system's authorities when it is not empty. It signs in with `secret`'s method and
  // secret, as the daily session would; without one, with the account's own password and
  // method. A Test under way is cancelled first.
  void Start(Pop3Account account, Security security, const std::string& ca_file,
             std::unique_ptr<LoginSecret> secret = nullptr);
  // Ends the Test under way without a report.
  void Cancel();
  bool Running() const { return running_; }

 private:
  void Session_Connected() override;
  void Retrieval_Started() override {}
  void Session_Ended(const SessionOutcome& outcome) override;
  void Session_Closed() override;

  void Overdue();
  // Reports once, after the event that brought the end has been handled; closes the connection.
  void Report(const TestReport& report);

  Done done_;
  const int limit_seconds_;
  SystemClock clock_;
  LogBox log_;
  MailStore mailbox_;
  // Made afresh for each Test, never inside one of their own events.
  std::unique_ptr<TcpClient> socket_;
  std::unique_ptr<Pop3Session> session_;
  std::unique_ptr<LoginSecret> secret_;  // kept past a Cancel: its callbacks may be on their way
  QTimer limit_;
  TestedAccount account_{};
  bool running_ = false;
  bool connected_ = false;
  std::optional<SessionOutcome> signed_in_;  // reported once the logout is answered
};

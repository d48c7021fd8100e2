#include "setup/account_probe.h"

#include <utility>

AccountProbe::AccountProbe(Done done, int limit_seconds) : done_(std::move(done)), limit_seconds_(limit_seconds) {
  limit_.setSingleShot(true);
  QObject::connect(&limit_, &QTimer::timeout, [this] { Overdue(); });
}

AccountProbe::~AccountProbe() { Cancel(); }

void AccountProbe::Start(Pop3Account account, Security security, const std::string& ca_file,
                         std::unique_ptr<LoginSecret> secret) {
  Cancel();
  session_.reset();
  secret_ = std::move(secret);  // an earlier Test's refresh, still under way, goes with its secret
  socket_ = Make_Qt_Tcp_Client(limit_seconds_ * 1000);
  session_ = std::make_unique<Pop3Session>(Pop3Session::Services{*socket_, clock_, log_, mailbox_, *this});
  account_ = {account.server, account.port, security};
  running_ = true;
  connected_ = false;
  signed_in_.reset();
  if (const std::string problem = socket_->Set_Security(account.tls, ca_file); !problem.empty())
    return Report(Unusable_Security_Report(problem));
  account.probe = true;
  account.pipelining = true;  // CAPA after the greeting, as a new user's daily session asks it
  account.new_only = false;
  limit_.start(limit_seconds_ * 1000);
  if (!secret_) return session_->Start(account);
  account.auth = secret_->Method();
  secret_->Get(
      [this, account](const LoginSecret::Secret& got) mutable {
        if (!running_) return;
        account.pass = got.text;
        account.signed_in = got.signed_in;
        session_->Start(account);
      },
      [this](const LoginSecret::Failure& failure) {
        Report(Test_Report({failure.kind, "", "", failure.why}, account_));
      });
}

void AccountProbe::Cancel() {
  limit_.stop();
  running_ = false;
  if (session_) session_->Close_Unless_Closed();
}

void AccountProbe::Session_Connected() { connected_ = true; }

void AccountProbe::Session_Ended(const SessionOutcome& outcome) {
  if (outcome.kind == SessionOutcome::Kind::Signed_In) {
    signed_in_ = outcome;  // QUIT goes out now; its reply ends the session
    return;
  }
  Report(Test_Report(outcome, account_));
}

void AccountProbe::Session_Closed() {
  if (signed_in_) Report(Test_Report(*signed_in_, account_));
}

void AccountProbe::Overdue() {
  if (signed_in_) return Report(Test_Report(*signed_in_, account_));  // the logout went unanswered
  if (secret_ && secret_->Busy()) return Report(Overdue_Sign_In_Report(limit_seconds_));
  const bool greeted = session_ && session_->cid != Pop3State::Awaiting_Greeting;
  Report(Overdue_Test_Report(account_, connected_, greeted, limit_seconds_));
}

void AccountProbe::Report(const TestReport& report) {
  if (!running_) return;
  Cancel();
  // The box waits for the user: not inside the socket's event that ended the session.
  QTimer::singleShot(0, &limit_, [this, report] { done_(report); });
}

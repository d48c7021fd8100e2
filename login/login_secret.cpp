#include "login/login_secret.h"

#include <chrono>
#include <utility>

#include "platform/password_command.h"

void LoginSecret::Set(const std::string& pass, const std::string& pass_command, const OAuthSettings& oauth,
                      const std::string& settings_file) {
  pass_ = pass;
  pass_command_ = pass_command;
  if (oauth.refresh != oauth_.refresh) access_.reset();
  oauth_ = oauth;
  settings_file_ = settings_file;
}

bool LoginSecret::Signed_In() const {
  return !oauth_.refresh.empty() && (method_ == AuthMethod::Auto || Uses_Access_Token(method_));
}

void LoginSecret::Get(std::function<void(const Secret&)> take, std::function<void(const Failure&)> fail) {
  if (Signed_In()) return Get_Access_Token(std::move(take), std::move(fail));
  if (pass_command_.empty()) return take({pass_, false, ""});
  // Run afresh for each session: what it prints may be a token that expires.
  const PasswordCommandResult result = Run_Password_Command(pass_command_);
  if (!result.password) return fail({SessionOutcome::Kind::Password_Command_Failed, result.failure});
  take({*result.password, false, ""});
}

void LoginSecret::Get_Access_Token(std::function<void(const Secret&)> take, std::function<void(const Failure&)> fail) {
  // A token about to expire would expire during the session.
  constexpr auto Margin = std::chrono::minutes(2);
  if (access_ && access_->expires > std::chrono::system_clock::now() + Margin) {
    token_fresh_ = false;
    return take({access_->access, true, ""});
  }
  refresh_ = std::make_unique<OAuthClient>(oauth_);
  refresh_->Refresh([this, take = std::move(take), fail = std::move(fail)](const OAuthOutcome& outcome) {
    const std::unique_ptr<OAuthClient> done = std::move(refresh_);  // gone once this returns
    if (!outcome.tokens) {
      access_.reset();
      return fail({outcome.refused ? SessionOutcome::Kind::Sign_In_Refused : SessionOutcome::Kind::Sign_In_Failed,
                   outcome.failure});
    }
    access_ = outcome.tokens;
    token_fresh_ = true;
    // A provider that hands out a new refresh token with each access token spends the old one.
    std::string note;
    if (access_->refresh != oauth_.refresh) {
      oauth_.refresh = access_->refresh;
      if (!Write_Sign_In(oauth_, oauth_.refresh, settings_file_))
        note = "The new refresh token could not be stored in " + settings_file_;
    }
    take({access_->access, true, note});
  });
}

bool LoginSecret::Drop_Kept_Token() {
  if (!access_ || token_fresh_) return false;
  access_.reset();
  return true;
}

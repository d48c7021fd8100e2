#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "oauth/oauth_client.h"
#include "oauth/oauth_settings.h"
#include "pop3/sasl.h"
#include "pop3/session_outcome.h"

// Where a session's secret comes from: the password of tolvik.ini, the password command, run
// afresh for each session, or a stored OAuth 2.0 sign-in, whose access token is kept in memory
// only and refreshed when it runs out or the server refuses it.
class LoginSecret {
 public:
  struct Secret {
    std::string text;
    bool signed_in = false;  // the access token of the stored sign-in
    std::string note;        // for the session's log: what went wrong on the way, needing no box
  };
  // What stands in the way of a secret: the outcome the session that could not start has.
  struct Failure {
    SessionOutcome::Kind kind;
    std::string why;
  };

  // The settings as tolvik.ini holds them: `pass` unprotected, `oauth` with REFRESH unprotected.
  // A new sign-in (Settings...) makes the token in memory another account's.
  void Set(const std::string& pass, const std::string& pass_command, const OAuthSettings& oauth,
           const std::string& settings_file);
  void Set_Method(AuthMethod method) { method_ = method; }
  AuthMethod Method() const { return method_; }

  // A refresh under way, whose session follows it.
  bool Busy() const { return refresh_ != nullptr; }
  // Hands the next session's secret to `take`, at once or once the access token is refreshed;
  // or to `fail` what stands in the way.
  void Get(std::function<void(const Secret&)> take, std::function<void(const Failure&)> fail);
  // The server refused the session's access token. True when it was one kept from an earlier
  // session, which may have been revoked since: it is dropped, and the next session refreshes it.
  bool Drop_Kept_Token();

 private:
  // A stored OAuth 2.0 sign-in is what the sessions log in with ([oauth] REFRESH, and AUTH
  // xoauth2, oauthbearer or auto).
  bool Signed_In() const;
  void Get_Access_Token(std::function<void(const Secret&)> take, std::function<void(const Failure&)> fail);

  std::string pass_;
  std::string pass_command_;
  OAuthSettings oauth_;
  std::string settings_file_;
  AuthMethod method_ = AuthMethod::User;
  std::optional<OAuthTokens> access_;     // the sign-in's access token
  bool token_fresh_ = false;              // access_ was refreshed for the session under way
  std::unique_ptr<OAuthClient> refresh_;  // a refresh under way
};

#pragma once
#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "oauth/oauth_settings.h"
#include "oauth/sign_in_text.h"

class QNetworkReply;
class QOAuth2AuthorizationCodeFlow;
class QOAuthOobReplyHandler;
class QTimer;

struct OAuthTokens {
  std::string access;
  std::string refresh;  // the server's new refresh token, else the one it was given
  std::chrono::system_clock::time_point expires;
  std::string account;  // who signed in, when the provider says (an id token); else ""
};

struct OAuthOutcome {
  std::optional<OAuthTokens> tokens;
  std::string failure;   // otherwise why not, in words for a box and the history
  bool refused = false;  // the server refused the sign-in itself (a revoked or expired refresh token)
};

// The longest a sign-in in the browser may take, and the token server's answer to a refresh.
inline constexpr std::chrono::minutes Sign_In_Limit{5};
inline constexpr std::chrono::seconds Refresh_Limit{30};

// OAuth 2.0 with one provider, through Qt Network Authorization: the authorization code grant
// with PKCE (S256) in the desktop's browser, the redirect coming back to 127.0.0.1 at a port
// free at the time, and the refresh of an access token. One request at a time; `done` is
// called once for each, on the event loop, never from inside the call that started it, and
// never once the client is gone: deleting it cancels its request.
class OAuthClient {
 public:
  using Browser = std::function<void(const QUrl&)>;
  using Done = std::function<void(const OAuthOutcome&)>;

  explicit OAuthClient(OAuthSettings settings, std::chrono::milliseconds refresh_limit = Refresh_Limit);
  ~OAuthClient();
  OAuthClient(const OAuthClient&) = delete;
  OAuthClient& operator=(const OAuthClient&) = delete;

  // Hands `browser` the provider's sign-in page; once the user has agreed there, the browser
  // goes to our redirect and the code is exchanged for tokens.
  void Sign_In(const Browser& browser, Done done);

  // A new access token for the settings' refresh token.
  void Refresh(Done done);

 private:
  void start(Done done);
  void start_limit(std::chrono::milliseconds limit, std::string failure);
  void finish(OAuthOutcome outcome);
  // Runs `step` on the event loop, unless this client is gone by then.
  void later(std::function<void()> step) const;
  void token_reply_finished(QNetworkReply* reply);

  OAuthSettings settings_;
  const std::chrono::milliseconds refresh_limit_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  QNetworkAccessManager network_;
  std::unique_ptr<QOAuth2AuthorizationCodeFlow> flow_;
  std::unique_ptr<QOAuthOobReplyHandler> redirect_;  // the redirect's listener in a sign-in
  std::unique_ptr<QTimer> limit_;
  Done done_;  // empty while no request is under way
};

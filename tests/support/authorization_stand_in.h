#pragma once
#include <QUrl>
#include <QUrlQuery>

#include <set>
#include <string>
#include <vector>

#include "oauth/oauth_settings.h"
#include "oauth/pkce.h"
#include "tests/support/http_stand_in.h"

// A stand-in OAuth 2.0 authorization server on 127.0.0.1. /authorize answers as a provider's
// page does once the user has agreed: a redirect to the redirect_uri with a code and the state
// (or with error=access_denied when the user refuses). /token exchanges that code, once, for
// tokens when the client id, the redirect_uri and the PKCE verifier match the authorization
// request, and a refresh token it issued and did not revoke for a new access token; anything
// else is answered 400 {"error": "invalid_grant"}, as providers do.
class AuthorizationStandIn {
 public:
  static constexpr const char* Client_Id = "tolvik-test-client";

  AuthorizationStandIn() : http_([this](const HttpStandIn::Request& request) { return Answer(request); }) {}

  bool Listening() const { return http_.Listening(); }

  // The [oauth] settings that reach it.
  OAuthSettings Settings(const std::string& refresh = "") const {
    return {http_.Url("/authorize"), http_.Url("/token"), Client_Id, "", "mail offline", refresh, ""};
  }

  // What the user does on the sign-in page.
  bool user_refuses = false;
  // What the token endpoint answers besides: an HTTP status other than 200 makes it fail so.
  int failing_status = 0;
  // The account the sign-in's id token names; "" for no id token.
  std::string account;
  // Refreshes hand out a new refresh token each time, the old one revoked, as Microsoft's do.
  bool rotates_refresh_tokens = false;

  // A refresh token as an earlier sign-in left it, without the browser's part.
  std::string Issue_Refresh_Token() {
    std::string refresh = "refresh-" + std::to_string(issued_refresh_.size() + 1);
    issued_refresh_.insert(refresh);
    return refresh;
  }

  // Revokes every refresh token issued so far, as a user who withdraws the app's access.
  void Revoke_All() { revoked_.insert(issued_refresh_.begin(), issued_refresh_.end()); }

  // What it saw.
  std::vector<HttpStandIn::Request> requests;
  std::string redirect_uri;  // of the last authorization request
  int codes_exchanged = 0;
  int refreshes = 0;
  std::vector<std::string> access_tokens;  // every one issued, in order

 private:
  using Answer_t = HttpStandIn::Answer;

  static Answer_t Refusal(const std::string& code) {
    return {400, R"({"error": ")" + code + R"(", "error_description": "stand-in refuses"})", "application/json", ""};
  }

  Answer_t Answer(const HttpStandIn::Request& request) {
    requests.push_back(request);
    const QUrl target(QString::fromStdString(request.target));
    if (target.path() == "/authorize") return Authorize(QUrlQuery(target));
    if (target.path() == "/token" && request.method == "POST")
      return Token(QUrlQuery(QString::fromStdString(request.body)));
    return {404, "{}", "application/json", ""};
  }

  Answer_t Authorize(const QUrlQuery& query) {
    redirect_uri = query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString();
    QUrl back(QString::fromStdString(redirect_uri));
    QUrlQuery answer;
    if (user_refuses || query.queryItemValue("client_id") != Client_Id ||
        query.queryItemValue("response_type") != "code" || query.queryItemValue("code_challenge_method") != "S256") {
      answer.addQueryItem("error", "access_denied");
    } else {
      code_ = "code-" + std::to_string(++codes_issued_);
      challenge_ = query.queryItemValue("code_challenge").toStdString();
      answer.addQueryItem("code", QString::fromStdString(code_));
    }
    answer.addQueryItem("state", query.queryItemValue("state", QUrl::FullyDecoded));
    back.setQuery(answer);
    return {302, "", "text/html", back.toString(QUrl::FullyEncoded).toStdString()};
  }

  Answer_t Token(const QUrlQuery& form) {
    if (failing_status != 0) return {failing_status, "{}", "application/json", ""};
    if (form.queryItemValue("client_id") != Client_Id) return Refusal("invalid_client");
    const std::string grant = form.queryItemValue("grant_type").toStdString();
    if (grant == "authorization_code") {
      const std::string verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded).toStdString();
      const std::string code = form.queryItemValue("code", QUrl::FullyDecoded).toStdString();
      const bool matches = !code_.empty() && code == code_ && Pkce_Challenge(verifier) == challenge_ &&
                           form.queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString() == redirect_uri;
      code_.clear();  // a code is good once
      if (!matches) return Refusal("invalid_grant");
      ++codes_exchanged;
      return Tokens(true);
    }
    if (grant == "refresh_token") {
      const std::string refresh = form.queryItemValue("refresh_token", QUrl::FullyDecoded).toStdString();
      if (!issued_refresh_.contains(refresh) || revoked_.contains(refresh)) return Refusal("invalid_grant");
      ++refreshes;
      if (rotates_refresh_tokens) revoked_.insert(refresh);
      return Tokens(rotates_refresh_tokens);
    }
    return Refusal("unsupported_grant_type");
  }

  Answer_t Tokens(bool with_refresh_token) {
    const std::string access = "access-" + std::to_string(access_tokens.size() + 1);
    access_tokens.push_back(access);
    std::string body = R"({"access_token": ")" + access + R"(", "token_type": "Bearer", "expires_in": 3600)";
    if (!account.empty()) {
      const std::string claims = QByteArray(R"({"email": ")")
                                     .append(account.c_str())
                                     .append("\"}")
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                     .toStdString();
      body += R"(, "id_token": "eyJhbGciOiJub25lIn0.)" + claims + ".\"";
    }
    if (with_refresh_token) {
      const std::string refresh = "refresh-" + std::to_string(issued_refresh_.size() + 1);
      issued_refresh_.insert(refresh);
      body += R"(, "refresh_token": ")" + refresh + "\"";
    }
    return {200, body + "}", "application/json", ""};
  }

  HttpStandIn http_;
  std::string code_, challenge_;
  int codes_issued_ = 0;
  std::set<std::string> issued_refresh_, revoked_;
};

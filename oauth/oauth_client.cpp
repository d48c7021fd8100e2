#include "oauth/oauth_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QTimer>

#include "oauth/id_token.h"
#include "oauth/pkce.h"

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The OAuth error code of a token endpoint's answer ({"error": "invalid_grant", ...}), or "".
std::string error_code(const QByteArray& body) {
  return QJsonDocument::fromJson(body).object().value("error").toString().toStdString();
}

}  // namespace

OAuthClient::OAuthClient(OAuthSettings settings, std::chrono::milliseconds refresh_limit)
    : settings_(std::move(settings)), refresh_limit_(refresh_limit) {
  // Token endpoints answer a refusal with HTTP 400 and a JSON body, which Qt's flow only warns
  // about: every answer is looked at here as well.
  QObject::connect(&network_, &QNetworkAccessManager::finished,
                   [this](QNetworkReply* reply) { token_reply_finished(reply); });
}

OAuthClient::~OAuthClient() = default;

void OAuthClient::start(Done done) {
  done_ = std::move(done);
  flow_ = std::make_unique<QOAuth2AuthorizationCodeFlow>(&network_);
  flow_->setAuthorizationUrl(QUrl(q(settings_.auth_url)));
  flow_->setAccessTokenUrl(QUrl(q(settings_.token_url)));
  flow_->setClientIdentifier(q(settings_.client_id));
  if (!settings_.client_secret.empty()) flow_->setClientIdentifierSharedKey(q(settings_.client_secret));
  flow_->setScope(q(settings_.scope));
  QObject::connect(flow_.get(), &QAbstractOAuth::granted, [this] {
    const QDateTime expiry = flow_->expirationAt();
    OAuthTokens tokens{flow_->token().toStdString(), flow_->refreshToken().toStdString(), {}, {}};
    if (tokens.refresh.empty()) tokens.refresh = settings_.refresh;
    tokens.account = Account_Of_Id_Token(flow_->extraTokens().value("id_token").toString().toStdString());
    tokens.expires = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(expiry.isValid() ? expiry.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch()));
    finish({std::move(tokens), "", false});
  });
  QObject::connect(flow_.get(), &QAbstractOAuth2::error, [this](const QString& error, const QString& description) {
    finish({std::nullopt, "The sign-in was refused: " + (description.isEmpty() ? error : description).toStdString(),
            false});
  });
}

void OAuthClient::Sign_In(const Browser& browser, Done done) {
  if (const auto missing = Missing_For_Sign_In(settings_)) {
    later([done, why = *missing] { done({std::nullopt, why, false}); });
    return;
  }
  start(std::move(done));
  auto redirect = std::make_unique<QOAuthHttpServerReplyHandler>(QHostAddress(QHostAddress::LocalHost), 0);
  const bool listening = redirect->isListening();
  redirect->setCallbackText("Tolvik is signed in. You may close this page.");
  redirect_ = std::move(redirect);
  if (!listening) {
    later([this] { finish({std::nullopt, "The sign-in could not listen on 127.0.0.1.", false}); });
    return;
  }
  flow_->setReplyHandler(redirect_.get());
  const Pkce pkce = Make_Pkce();
  flow_->setModifyParametersFunction([pkce](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
    if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
      parameters->insert("code_challenge", q(pkce.challenge));
      parameters->insert("code_challenge_method", "S256");
    } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
      parameters->insert("code_verifier", q(pkce.verifier));
    }
  });
  QObject::connect(flow_.get(), &QAbstractOAuth::authorizeWithBrowser, browser);
  start_limit(Sign_In_Limit, "The sign-in was not completed in the browser within " +
                                 std::to_string(Sign_In_Limit.count()) + " minutes.");
  flow_->grant();
}

void OAuthClient::Refresh(Done done) {
  if (settings_.refresh.empty() || settings_.token_url.empty() || settings_.client_id.empty()) {
    later([done] { done({std::nullopt, "Nobody has signed in: sign in in Settings.", true}); });
    return;
  }
  start(std::move(done));
  // A refresh needs no redirect: a handler that listens nowhere.
  redirect_ = std::make_unique<QOAuthOobReplyHandler>();
  flow_->setReplyHandler(redirect_.get());
  flow_->setRefreshToken(q(settings_.refresh));
  // A token server that takes the request and never answers would hold every later session.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(refresh_limit_).count();
  start_limit(refresh_limit_, "The sign-in server did not answer within " + std::to_string(seconds) +
                                  (seconds == 1 ? " second." : " seconds."));
  flow_->refreshAccessToken();
}

void OAuthClient::start_limit(std::chrono::milliseconds limit, std::string failure) {
  limit_ = std::make_unique<QTimer>();
  limit_->setSingleShot(true);
  QObject::connect(limit_.get(), &QTimer::timeout, [this, failure = std::move(failure)] {
    finish({std::nullopt, failure, false});
  });
  limit_->start(limit);
}

void OAuthClient::token_reply_finished(QNetworkReply* reply) {
  if (!done_ || reply->url() != flow_->accessTokenUrl()) return;
  if (reply->error() == QNetworkReply::NoError) {
    // Qt's flow reads the answer after this; one it cannot use grants nothing.
    later([this] { finish({std::nullopt, "The sign-in server's answer held no access token.", false}); });
    return;
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const std::string code = error_code(reply->readAll());
  // invalid_grant: the code or the refresh token is expired, revoked or not this client's.
  if (code == "invalid_grant") {
    finish({std::nullopt, Sign_In_Refused_Text, true});
  } else if (status == 0) {
    finish({std::nullopt, "The sign-in server could not be reached: " + reply->errorString().toStdString(), false});
  } else {
    finish({std::nullopt,
            "The sign-in server answered HTTP " + std::to_string(status) + (code.empty() ? "." : " (" + code + ")."),
            false});
  }
}

// Called once per request: what comes after the first outcome (the time limit, or the check
// after an answer that granted) finds nothing under way.
void OAuthClient::finish(OAuthOutcome outcome) {
  if (!done_) return;
  const Done done = std::move(done_);
  done_ = nullptr;
  if (limit_) limit_->stop();
  if (auto* listening = dynamic_cast<QOAuthHttpServerReplyHandler*>(redirect_.get())) listening->close();
  // Not from inside Qt's flow, which `done` may delete along with this client.
  later([done, outcome = std::move(outcome)] { done(outcome); });
}

void OAuthClient::later(std::function<void()> step) const {
  QTimer::singleShot(0, [alive = std::weak_ptr<const bool>(alive_), step = std::move(step)] {
    if (!alive.expired()) step();
  });
}

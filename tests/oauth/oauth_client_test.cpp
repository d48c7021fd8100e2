/*
 * Takes OAuthClient through browser sign-ins and token refreshes against servers run by the tests,
 * and checks the tokens or the failure that results. Requests finish through a callback, so
 * Sign_In and Refresh hand theirs to Wait_For, which keeps the event loop running until the
 * outcome is there. AuthorizationStandIn is steered by its flags and records what it was asked,
 * while Browser plays the user's side. A failed outcome has no tokens; its `refused` flag sets a
 * refresh token that is missing or no longer accepted apart from failures that say nothing about
 * the token.
 */
#include "oauth/oauth_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "oauth/id_token.h"
#include "oauth/pkce.h"
#include "tests/support/authorization_stand_in.h"
#include "tests/support/browser.h"
#include "tests/support/silent_server.h"

namespace {

// Runs a request to its outcome.
OAuthOutcome Wait_For(const std::function<void(OAuthClient::Done)>& start) {
  // Empty until the callback has run, which is how the wait tells an outcome from none.
  std::optional<OAuthOutcome> outcome;
  start([&outcome](const OAuthOutcome& o) { outcome = o; });
  // Waiting has to process events, because the network replies are delivered through this thread's
  // event loop. The 20,000 ms just bound a hang.
  EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
  // After a timeout the caller gets an ordinary failed outcome, so its own checks report the
  // failure, where value() would throw.
  return outcome.value_or(OAuthOutcome{std::nullopt, "no outcome", false});
}

OAuthOutcome Sign_In(OAuthClient& client, Browser& browser) {
  return Wait_For([&](OAuthClient::Done done) { client.Sign_In(browser.Face(), std::move(done)); });
}

OAuthOutcome Refresh(OAuthClient& client) {
  return Wait_For([&](OAuthClient::Done done) { client.Refresh(std::move(done)); });
}

// The refresh token of a sign-in at `server`, "" when it failed.
std::string Signed_In_Refresh_Token(AuthorizationStandIn& server) {
  // Browser and client end with this function and just the token is handed on, so the callers
  // refresh with a new client, as after a restart.
  Browser browser;
  OAuthClient client(server.Settings());
  const OAuthOutcome signed_in = Sign_In(client, browser);
  EXPECT_TRUE(signed_in.tokens) << signed_in.failure;
  return signed_in.tokens ? signed_in.tokens->refresh : "";
}

TEST(Pkce, TheChallengeIsTheVerifiersSha256InBase64url) {
  // The example of RFC 7636's appendix B.
  EXPECT_EQ(Pkce_Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Two are made to show that verifiers are not fixed. 43 characters is the shortest length PKCE
  // allows, and the alphabet checked below is that of base64url, without '=' padding.
  const Pkce one = Make_Pkce(), two = Make_Pkce();
  EXPECT_EQ(one.verifier.size(), 43u);
  EXPECT_EQ(one.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(one.challenge, Pkce_Challenge(one.verifier));
  EXPECT_NE(one.verifier, two.verifier);
}

TEST(OAuthClient, SignsInThroughTheBrowserAndRefreshesLater) {
  AuthorizationStandIn server;
  ASSERT_TRUE(server.Listening());
  Browser browser;
  OAuthClient client(server.Settings());
  const OAuthOutcome signed_in = Sign_In(client, browser);
  // Fatal, since the lines below read through `tokens`, which is empty after a failure.
  ASSERT_TRUE(signed_in.tokens) << signed_in.failure;
  EXPECT_EQ(signed_in.tokens->access, "access-1");
  EXPECT_EQ(signed_in.tokens->refresh, "refresh-1");
  // A lower bound, as the exact expiry depends on when the answer came in.
  EXPECT_GT(signed_in.tokens->expires, std::chrono::system_clock::now() + std::chrono::minutes(50));
  EXPECT_EQ(server.codes_exchanged, 1);
  EXPECT_EQ(signed_in.tokens->account, "") << "no id token";

  // The browser was sent to the sign-in page with the challenge, never the verifier, and came
  // back to a redirect on 127.0.0.1 at a port of its own.
  const QUrlQuery asked(browser.opened);
  EXPECT_EQ(asked.queryItemValue("code_challenge_method"), "S256");
  // The verifier must stay out of the browser's address: it proves to the token endpoint that the
  // code is redeemed by the client that asked for it.
  EXPECT_FALSE(asked.hasQueryItem("code_verifier"));
  const QUrl redirect(QString::fromStdString(server.redirect_uri));
  EXPECT_EQ(redirect.scheme(), "http");
  EXPECT_EQ(redirect.host(), "127.0.0.1");
  // QUrl::port gives -1 for an address that names no port, so this asks for an explicit one.
  EXPECT_GT(redirect.port(), 0);
  // The client can have its tokens before the browser has finished loading the last page, so the
  // page is waited for separately.
  ASSERT_TRUE(browser.Wait_For_The_Page());
  EXPECT_EQ(browser.final_url.host(), "127.0.0.1");
  EXPECT_EQ(browser.final_url.port(), redirect.port());
  EXPECT_NE(browser.page.find("Tolvik is signed in."), std::string::npos) << browser.page;

  // A later day: a client made from the stored refresh token alone.
  OAuthClient later(server.Settings(signed_in.tokens->refresh));
  const OAuthOutcome refreshed = Refresh(later);
  ASSERT_TRUE(refreshed.tokens) << refreshed.failure;
  EXPECT_EQ(refreshed.tokens->access, "access-2");
  // This server does not rotate refresh tokens, and the outcome still carries the one in use, so a
  // caller can store what it gets in either case.
  EXPECT_EQ(refreshed.tokens->refresh, "refresh-1");
  EXPECT_EQ(server.refreshes, 1);
}

TEST(OAuthClient, TheIdTokenNamesTheAccountSignedIn) {
  AuthorizationStandIn server;
  // With an account set the server sends an id token; in the test before, without one, the account
  // stayed empty.
  server.account = "joe@example.org";
  Browser browser;
  OAuthClient client(server.Settings());
  const OAuthOutcome signed_in = Sign_In(client, browser);
  ASSERT_TRUE(signed_in.tokens) << signed_in.failure;
  EXPECT_EQ(signed_in.tokens->account, "joe@example.org");

  struct Case {
    std::string token;
    std::string account;
  };
  // Encodes the middle one of the three dot-separated parts, in base64url without padding, where
  // the account is read from.
  const auto part = [](const char* json) {
    return QByteArray(json).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
  };
  // `email` wins over `preferred_username`. A token with neither, with a middle part that is not
  // JSON or without dots gives "", not an error.
  const Case cases[] = {
      {"h." + part(R"({"preferred_username": "ann@contoso.com", "name": "Ann"})") + ".s", "ann@contoso.com"},
      {"h." + part(R"({"email": "e@x.org", "preferred_username": "p@x.org"})") + ".s", "e@x.org"},
      {"h." + part(R"({"sub": "123"})") + ".s", ""},
      {"h." + part("not json") + ".s", ""},
      {"no dots at all", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Account_Of_Id_Token(c.token), c.account) << c.token;
}

TEST(OAuthClient, ARotatedRefreshTokenComesBackToBeStored) {
  AuthorizationStandIn server;
  server.rotates_refresh_tokens = true;
  // Order matters from here on: the refresh by `later` is what spends this token, so `stale` has
  // to come after it.
  const std::string first = Signed_In_Refresh_Token(server);
  OAuthClient later(server.Settings(first));
  const OAuthOutcome refreshed = Refresh(later);
  ASSERT_TRUE(refreshed.tokens) << refreshed.failure;
  // The caller must store this new token, as the one it started with no longer works.
  EXPECT_EQ(refreshed.tokens->refresh, "refresh-2");
  // The old one is spent.
  OAuthClient stale(server.Settings(first));
  const OAuthOutcome again = Refresh(stale);
  EXPECT_FALSE(again.tokens);
  EXPECT_TRUE(again.refused);
}

TEST(OAuthClient, AFailedSignInIsToldInWords) {
  struct Case {
    const char* name;
    bool user_refuses;
    // 0 leaves the server answering normally.
    int failing_status;
    bool wrong_client;
    std::string failure;
  };
  const Case cases[] = {
      {"the user refuses in the browser", true, 0, false, "The sign-in was refused: access_denied"},
      {"the token endpoint fails", false, 500, false, "The sign-in server answered HTTP 500."},
      {"the client is not the server's", false, 0, true, "The sign-in was refused: access_denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so a flag set for one does not reach the next.
    AuthorizationStandIn server;
    server.user_refuses = c.user_refuses;
    server.failing_status = c.failing_status;
    OAuthSettings settings = server.Settings();
    // Changes just the client's copy of the settings; the server still expects its own id.
    if (c.wrong_client) settings.client_id = "someone-else";
    Browser browser;
    OAuthClient client(settings);
    const OAuthOutcome outcome = Sign_In(client, browser);
    EXPECT_FALSE(outcome.tokens);
    EXPECT_EQ(outcome.failure, c.failure);
    // Nothing was refreshed here, so even a user's refusal does not set the flag.
    EXPECT_FALSE(outcome.refused);
  }
}

TEST(OAuthClient, ARevokedRefreshTokenIsARefusedSignIn) {
  AuthorizationStandIn server;
  const std::string refresh_token = Signed_In_Refresh_Token(server);
  // Revoked after the sign-in has succeeded, so the token was good once and it is the refresh that
  // fails.
  server.Revoke_All();
  OAuthClient later(server.Settings(refresh_token));
  const OAuthOutcome outcome = Refresh(later);
  EXPECT_FALSE(outcome.tokens);
  EXPECT_TRUE(outcome.refused);
  EXPECT_EQ(outcome.failure, "The server refused the sign-in: sign in again in Settings.");
}

TEST(OAuthClient, WhatIsMissingIsToldBeforeAnythingIsAsked) {
  AuthorizationStandIn server;
  OAuthSettings no_client = server.Settings();
  // An empty client id is noticed by the client itself, which the empty request list below
  // confirms.
  no_client.client_id.clear();
  Browser browser;
  OAuthClient client(no_client);
  const OAuthOutcome outcome = Sign_In(client, browser);
  EXPECT_FALSE(outcome.tokens);
  EXPECT_NE(outcome.failure.find("no CLIENT_ID"), std::string::npos) << outcome.failure;
  EXPECT_TRUE(server.requests.empty());

  // No refresh token counts as refused, because the user has to sign in either way. The request
  // list is checked again to show that this was also settled without the server.
  OAuthClient nobody(server.Settings(""));
  const OAuthOutcome refresh = Refresh(nobody);
  EXPECT_FALSE(refresh.tokens);
  EXPECT_TRUE(refresh.refused);
  EXPECT_TRUE(server.requests.empty());
}

TEST(OAuthClient, AnUnreachableServerIsNoRefusal) {
  OAuthSettings settings;
  {
    // The server ends with this block while its settings live on, so they name an address where
    // nothing listens any more.
    AuthorizationStandIn gone;
    settings = gone.Settings("refresh-1");
  }
  OAuthClient client(settings);
  const OAuthOutcome outcome = Refresh(client);
  EXPECT_FALSE(outcome.tokens);
  // The stored token may still be good, so an outage must not look like a reason to sign in again.
  EXPECT_FALSE(outcome.refused);
  // rfind from position 0 is a test for the beginning; the rest is the network error's own
  // wording, which varies.
  EXPECT_EQ(outcome.failure.rfind("The sign-in server could not be reached: ", 0), 0u) << outcome.failure;
}

// A token server that takes the refresh and never answers would hold every later session.
TEST(OAuthClient, ATokenServerThatNeverAnswersIsGivenUpOnAndADeletedClientCallsNothing) {
  SilentServer silent;
  // Filled by position, so the values must keep the order of the fields in OAuthSettings.
  const OAuthSettings settings{"", "http://127.0.0.1:" + silent.Port() + "/token", "client", "", "mail", "refresh-1",
                               ""};
  // One second keeps the test short and well inside the 20 seconds of Wait_For, so the client's
  // own limit is the one that ends the wait.
  OAuthClient client(settings, std::chrono::seconds(1));
  const OAuthOutcome outcome = Refresh(client);
  EXPECT_FALSE(outcome.tokens);
  EXPECT_FALSE(outcome.refused);
  EXPECT_EQ(outcome.failure, "The sign-in server did not answer within 1 second.");
  // The server did take the one connection, so the failure was silence and not an unreachable
  // address, and there was no second try.
  EXPECT_EQ(silent.taken.size(), 1u);

  // Its answer is on its way to the event loop when the owner, a cancelled Test, deletes it.
  int calls = 0;
  {
    // Lives just for this block, while `calls` outlives it, so a late callback would still have a
    // counter to raise.
    OAuthClient gone(OAuthSettings{});
    gone.Refresh([&calls](const OAuthOutcome&) { ++calls; });
  }
  // Gives the event loop time to deliver a call that survived its client; without it the count
  // would be 0 in either case.
  QTest::qWait(100);
  EXPECT_EQ(calls, 0);
}

}  // namespace

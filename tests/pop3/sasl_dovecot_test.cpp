// The SASL messages against Dovecot with its passwd-file account and an oauth2 passdb whose
// introspection stand-in knows the tokens the test writes into the fixture's tokens file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tcp_client.h"
#include "pop3/base64.h"
#include "pop3/capabilities.h"
#include "pop3/sasl.h"
#include "tests/support/tcp_events_recorder.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path Dir = TOLVIK_DOVECOT_DIR;
constexpr const char* User = TOLVIK_DOVECOT_USER;
constexpr const char* Known_Token = "ya29.known-token-of-the-test";

// A failed login is answered after Dovecot's failure delay, up to 10 s and more.
constexpr int Refusal_Wait_Ms = 30000;

// One session with the server for the life of the object. Commands go strictly one at a time: each
// call waits for its reply before it returns, so nothing is pipelined.
class Connection {
 public:
  Connection() : client_(Make_Qt_Tcp_Client()), events_(*client_) {
    client_->Connect("127.0.0.1", std::stoi(Read_File((Dir / "port").string())));
    // An empty line sends nothing, so this only waits for the greeting. It must be taken before
    // the first command, or it would pass for that command's reply.
    greeting = Reply_To("");
  }
  ~Connection() { client_->Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `line` (CR LF included, or nothing) and returns the reply, which ends with `end`.
  std::string Reply_To(const std::string& line, const std::string& end = "\r\n", int wait_ms = 10000) {
    // Emptied before sending, since the end of the previous reply would otherwise satisfy the wait
    // at once.
    events_.received.clear();
    if (!line.empty()) client_->SendData(line);
    // A timeout marks the test as failed but does not stop it; the caller then gets whatever has
    // arrived.
    EXPECT_TRUE(Run_Until([&] { return events_.Received_Ends_With(end); }, wait_ms)) << line;
    return events_.received;
  }

  // AUTH with the response on the line or after "+ ", as Auth_Command says.
  std::string Authenticate(AuthMethod method, const std::string& response, int wait_ms = 10000) {
    const AuthCommand command = Auth_Command(method, response);
    // No continuation means the whole response is already on the command line, and the next reply
    // is the server's verdict.
    if (command.continuation.empty()) return Reply_To(command.line, "\r\n", wait_ms);
    // The prompt is awaited for the default time; wait_ms applies only to the reply to the
    // response itself.
    EXPECT_EQ(Reply_To(command.line), "+ \r\n");
    return Reply_To(command.continuation, "\r\n", wait_ms);
  }

  std::string greeting;

 private:
  // Must stay declared before events_, which is constructed from *client_ and destroyed before it.
  std::unique_ptr<TcpClient> client_;
  TcpEventsRecorder events_;
};

// Replaces the whole file, so only the latest token is known. The stream is a temporary, closed at
// the end of the statement, so the line is on disk before the caller connects.
void Know_Token(const std::string& token) { std::ofstream(Dir / "tokens") << token << " " << User << "\n"; }

TEST(SaslOnDovecot, CapaListsTheMechanismsAndAutoChoosesByThem) {
  Connection server;
  const std::string capa = server.Reply_To("CAPA\r\n", "\r\n.\r\n");
  // The line breaks on both sides make this match a whole line, with the names in this order and
  // no others.
  EXPECT_NE(capa.find("\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\n"), std::string::npos) << capa;
  // The same reply gives a different method depending on the last argument: a token mechanism for
  // a signed-in user, PLAIN for one with a password.
  EXPECT_EQ(Choose_Auth_Method(AuthMethod::Auto, capa, true), AuthMethod::Oauthbearer);
  EXPECT_EQ(Choose_Auth_Method(AuthMethod::Auto, capa, false), AuthMethod::Plain);
}

TEST(SaslOnDovecot, EachMechanismLogsIn) {
  // A token as long as a provider's: the response then goes after "+ ".
  const std::string long_token = std::string(Known_Token) + std::string(1800, 'x');
  struct Case {
    const char* name;
    AuthMethod method;
    std::string known_token;
    std::string response;
  };
  const Case cases[] = {
      {"PLAIN", AuthMethod::Plain, Known_Token, Plain_Response(User, TOLVIK_DOVECOT_PASSWORD)},
      {"XOAUTH2", AuthMethod::Xoauth2, Known_Token, Xoauth2_Response(User, Known_Token)},
      {"OAUTHBEARER", AuthMethod::Oauthbearer, Known_Token, Oauthbearer_Response(User, Known_Token, "127.0.0.1", 110)},
      {"XOAUTH2, a long token", AuthMethod::Xoauth2, long_token, Xoauth2_Response(User, long_token)},
      {"OAUTHBEARER, a long token", AuthMethod::Oauthbearer, long_token,
       Oauthbearer_Response(User, long_token, "127.0.0.1", 110)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the login, as each case may need another token than the one before.
    Know_Token(c.known_token);
    Connection server;
    EXPECT_EQ(server.Authenticate(c.method, c.response), "+OK Logged in.\r\n");
    // STAT is valid only after login, so this shows that the session is really open and in step.
    EXPECT_EQ(server.Reply_To("STAT\r\n").substr(0, 4), "+OK ");
  }
}

TEST(SaslOnDovecot, ARefusedTokenIsChallengedAndThenRefused) {
  // The file then holds Known_Token alone, which makes "revoked-token" unknown to the server.
  Know_Token(Known_Token);
  struct Case {
    AuthMethod method;
    std::string response;
    std::string challenge;
  };
  const Case cases[] = {
      {AuthMethod::Xoauth2, Xoauth2_Response(User, "revoked-token"),
       R"({"status":"401","schemes":"bearer","scope":"mail"})"},
      {AuthMethod::Oauthbearer, Oauthbearer_Response(User, "revoked-token", "127.0.0.1", 110),
       R"({"status":"invalid_token"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    Connection server;
    // The first answer to a bad token is a "+ " line with the reason in Base64, not yet -ERR.
    const std::string challenge = server.Authenticate(c.method, c.response, Refusal_Wait_Ms);
    EXPECT_EQ(Sasl_Challenge_Text(challenge), c.challenge) << challenge;
    // The exchange stays open until the client answers the challenge; only then does the refusal
    // come.
    EXPECT_EQ(server.Reply_To(Sasl_Error_Answer(c.method), "\r\n", Refusal_Wait_Ms),
              "-ERR [AUTH] Authentication failed.\r\n");
  }
}

}  // namespace

/*
 * Checks the login messages without a server, from the setting to the server's last challenge.
 * Auth_Setting turns the user's word into a method, Choose_Auth_Method settles Auto by the CAPA
 * reply, the response functions encode name and secret, and Auth_Command lays the result out as
 * one line or two. Sasl_Challenge_Text and Sasl_Error_Answer cover the refusal of a token. Base64
 * is tested last, though the tests before it already lean on it to look inside the messages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pop3/base64.h"
#include "pop3/sasl.h"

namespace {

TEST(Sasl, TheSettingNamesOneWayToLogIn) {
  struct Case {
    const char* value;
    std::optional<AuthMethod> method;
  };
  // Case is ignored, but otherwise the whole word must match: "plain " with its blank and the
  // shortened "oauth" are unknown and give no method, rather than falling back to a default.
  const Case cases[] = {
      {"", AuthMethod::User},
      {"user", AuthMethod::User},
      {"PLAIN", AuthMethod::Plain},
      {"XOauth2", AuthMethod::Xoauth2},
      {"oauthbearer", AuthMethod::Oauthbearer},
      {"Auto", AuthMethod::Auto},
      {"login", std::nullopt},
      {"cram-md5", std::nullopt},
      {"plain ", std::nullopt},
      {"oauth", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Auth_Setting(c.value), c.method) << c.value;
  EXPECT_EQ(Unknown_Auth_Setting_Text("login"),
            "Unknown value \"login\" of AUTH in the [mail] section of tolvik.ini: AUTH takes user, plain, xoauth2, "
            "oauthbearer or auto.");
}

TEST(Sasl, AutoChoosesByTheSaslLineOfCapaAndWhatTheUserHas) {
  const std::string all = "+OK\r\nTOP\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\nUIDL\r\n.\r\n";
  const std::string xoauth2_only = "+OK\r\nSASL PLAIN XOAUTH2\r\n.\r\n";
  const std::string lower_case = "+OK\r\nsasl oauthbearer plain\r\n.\r\n";
  const std::string none = "+OK\r\nTOP\r\nUIDL\r\n.\r\n";
  const std::string empty_line = "+OK\r\nSASL\r\n.\r\n";
  // Both names have a known one as their beginning, so a search for a substring would wrongly find
  // them.
  const std::string similar = "+OK\r\nSASL PLAINX OAUTHBEARER2\r\n.\r\n";
  // Here the known names stand on a line that is not SASL's and on one after the closing dot;
  // neither may count.
  const std::string outside = "+OK\r\nX-SASL PLAIN OAUTHBEARER\r\n.\r\nSASL PLAIN OAUTHBEARER\r\n";
  const std::string refused = "-ERR unknown command\r\n";
  struct Case {
    const char* name;
    AuthMethod setting;
    const std::string& capa;
    // True for a user with a sign-in, who needs a token mechanism; false for one with a password.
    bool signed_in;
    AuthMethod chosen;
  };
  // Under Auto a sign-in takes OAUTHBEARER if it is listed and XOAUTH2 in every other case, even
  // when CAPA was refused. A password takes PLAIN if it is listed and otherwise USER. Any other
  // setting is returned as it is, whatever CAPA and signed_in say.
  const Case cases[] = {
      {"sign-in, all offered", AuthMethod::Auto, all, true, AuthMethod::Oauthbearer},
      {"sign-in, no OAUTHBEARER", AuthMethod::Auto, xoauth2_only, true, AuthMethod::Xoauth2},
      {"sign-in, names in lower case", AuthMethod::Auto, lower_case, true, AuthMethod::Oauthbearer},
      {"sign-in, no SASL line", AuthMethod::Auto, none, true, AuthMethod::Xoauth2},
      {"sign-in, CAPA refused", AuthMethod::Auto, refused, true, AuthMethod::Xoauth2},
      {"password, all offered", AuthMethod::Auto, all, false, AuthMethod::Plain},
      {"password, names in lower case", AuthMethod::Auto, lower_case, false, AuthMethod::Plain},
      {"password, no SASL line", AuthMethod::Auto, none, false, AuthMethod::User},
      {"password, a SASL line without names", AuthMethod::Auto, empty_line, false, AuthMethod::User},
      {"password, names that only begin alike", AuthMethod::Auto, similar, false, AuthMethod::User},
      {"sign-in, names that only begin alike", AuthMethod::Auto, similar, true, AuthMethod::Xoauth2},
      {"password, a line of another name, one after the end", AuthMethod::Auto, outside, false, AuthMethod::User},
      {"password, CAPA refused", AuthMethod::Auto, refused, false, AuthMethod::User},
      {"the user's choice stands", AuthMethod::Plain, none, true, AuthMethod::Plain},
      {"the user's choice stands, oauth", AuthMethod::Xoauth2, all, false, AuthMethod::Xoauth2},
      {"the user's choice stands, user", AuthMethod::User, all, true, AuthMethod::User},
  };
  for (const Case& c : cases) EXPECT_EQ(Choose_Auth_Method(c.setting, c.capa, c.signed_in), c.chosen) << c.name;
}

// The examples of the mechanisms' own documents.
TEST(Sasl, TheFirstMessagesAreThoseOfTheStandards) {
  EXPECT_EQ(Plain_Response("tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
  EXPECT_EQ(Xoauth2_Response("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
            "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZ"
            "Mjl0Q2cBAQ==");
  EXPECT_EQ(
      Oauthbearer_Response("user@example.com", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==", "server.example.com", 143),
      "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1dGg9QmVhcmVyIHZGOWRmdDRxbVRj"
      "Mk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB");
}

TEST(Sasl, NamesAndSecretsGoIntoTheMessagesAsTheyAre) {
  // The length is given because the text begins with a NUL, where a plain literal would end. The
  // 14 bytes are NUL, six of name, NUL and six of password; \xf6 stays a single byte, so no
  // conversion to UTF-8 takes place.
  EXPECT_EQ(Base64_Decode(Plain_Response("j\xf6rg@x", "p w:\"\\")), std::string("\0j\xf6rg@x\0p w:\"\\", 14));
  // The literal is split after \x01 because "a" is a hex digit: written together, \x01a would be
  // read as one byte. Here "," and "=" in the name stay as they are.
  EXPECT_EQ(Base64_Decode(Xoauth2_Response("a,b=c", "tok")),
            "user=a,b=c\x01"
            "auth=Bearer tok\x01\x01");
  // OAUTHBEARER's header ends the name at ",", so "," and "=" are escaped there.
  EXPECT_EQ(Base64_Decode(Oauthbearer_Response("a,b=c", "tok", "127.0.0.1", 995)),
            "n,a=a=2Cb=3Dc,\x01host=127.0.0.1\x01port=995\x01"
            "auth=Bearer tok\x01\x01");
}

TEST(Sasl, TheResponseGoesOnTheCommandLineOnlyWithin255Octets) {
  struct Case {
    AuthMethod method;
    const char* command;  // the AUTH command without its response
    // The limit counts the whole line: 242 + 13 and 236 + 19 are both 255 and still fit, while one
    // octet more moves the response to a line of its own.
    size_t response_size;
    bool on_the_line;
  };
  // "AUTH PLAIN " and CR LF are 13 octets, "AUTH OAUTHBEARER " and CR LF 19.
  const Case cases[] = {
      {AuthMethod::Plain, "AUTH PLAIN", 8, true},
      {AuthMethod::Plain, "AUTH PLAIN", 242, true},
      {AuthMethod::Plain, "AUTH PLAIN", 243, false},
      {AuthMethod::Oauthbearer, "AUTH OAUTHBEARER", 236, true},
      {AuthMethod::Oauthbearer, "AUTH OAUTHBEARER", 237, false},
      {AuthMethod::Xoauth2, "AUTH XOAUTH2", 2400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response_size);
    // Only the length matters, so the filler need not be a real response.
    const std::string response(c.response_size, 'Q');
    const AuthCommand command = Auth_Command(c.method, response);
    const std::string bare = std::string(c.command) + "\r\n";
    if (c.on_the_line) {
      EXPECT_EQ(command.line, std::string(c.command).append(" ").append(response).append("\r\n"));
      EXPECT_LE(command.line.size(), 255u);
      EXPECT_EQ(command.continuation, "");
    } else {
      EXPECT_EQ(command.line, bare);
      EXPECT_EQ(command.continuation, response + "\r\n");
    }
    // The text for the log is the bare command in both layouts, so it does not carry the response,
    // which holds the password or token.
    EXPECT_EQ(Auth_Command_For_Log(c.method), bare);
  }
}

TEST(Sasl, ARefusedTokenIsAnsweredAsEachMechanismAsks) {
  EXPECT_EQ(Sasl_Error_Answer(AuthMethod::Xoauth2), "\r\n");
  // "AQ==" is the single byte \x01 in Base64.
  EXPECT_EQ(Sasl_Error_Answer(AuthMethod::Oauthbearer), "AQ==\r\n");
  // "*" is how a client cancels an AUTH exchange in POP3.
  EXPECT_EQ(Sasl_Error_Answer(AuthMethod::Plain), "*\r\n");
  EXPECT_TRUE(Uses_Access_Token(AuthMethod::Xoauth2));
  EXPECT_TRUE(Uses_Access_Token(AuthMethod::Oauthbearer));
  EXPECT_FALSE(Uses_Access_Token(AuthMethod::Plain));
  EXPECT_FALSE(Uses_Access_Token(AuthMethod::User));

  struct Case {
    const char* reply;
    // No value means the reply is not a readable challenge; an empty text means a challenge that
    // says nothing, as "+ " alone does.
    std::optional<std::string> text;
  };
  // The text is decoded but not parsed as JSON: twelve characters of Base64 give the nine bytes
  // {"status" and are accepted. The same without CR LF is refused as an unfinished line, and "+OK"
  // is no challenge because no blank follows the plus.
  const Case cases[] = {
      {"+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0=\r\n",
       R"({"status":"401","schemes":"bearer","scope":"mail"})"},
      {"+ eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=\r\n", R"({"status":"invalid_token"})"},
      {"+ \r\n", ""},
      {"+ not base64!\r\n", std::nullopt},
      {"+ eyJzdGF0dXMi\r\n", R"({"status")"},
      {"+ eyJzdGF0dXMi", std::nullopt},
      {"+OK Logged in.\r\n", std::nullopt},
      {"-ERR [AUTH] Authentication failed.\r\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Sasl_Challenge_Text(c.reply), c.text) << c.reply;
}

TEST(Base64, RoundTripsEveryLengthAndRefusesBrokenText) {
  std::string bytes;
  // Lengths 0 to 39 go through each remainder by three, and so through no, one and two padding
  // signs. The check comes before the byte is added, which puts the empty text first.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(Base64_Decode(Base64_Encode(bytes)), bytes) << i;
    // The cast wraps the value to one byte, so the bytes spread over both halves of the range:
    // 200, 237, 18 and so on.
    bytes += static_cast<char>(i * 37 + 200);
  }
  EXPECT_EQ(Base64_Encode("a"), "YQ==");
  EXPECT_EQ(Base64_Encode("ab"), "YWI=");
  EXPECT_EQ(Base64_Encode("abc"), "YWJj");
  // Refused are a wrong length, missing or excess padding, padding before the end, more text after
  // padding, and characters outside the alphabet, blanks included. Nothing is skipped or repaired.
  for (const char* broken : {"Zg=", "Z===", "Zm9", "Zm9v!A==", "=Zm9", "Zm=v", "Zg==Zg==", "Zm 9v"})
    EXPECT_EQ(Base64_Decode(broken), std::nullopt) << broken;
}

}  // namespace

/*
 * Feeds literal server replies to two readers that keep no state between calls here.
 * Classify_Login_Refusal turns the reply to a refused login into one of three kinds, and
 * Announced_Login_Delay takes a number of seconds from a CAPA reply, or nullopt where none is
 * announced.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pop3/login_refusal.h"

namespace {

TEST(LoginRefusal, TheResponseCodeSaysWhetherATryLaterCanSucceed) {
  struct Case {
    const char* reply;
    LoginRefusal kind;
  };
  // The code is matched whatever its case, and a slash may add detail: [SYS/TEMP/DISK] counts as
  // [SYS/TEMP], but [SYS/TEMPORARY] does not. Refused is the fallback, for unknown codes as for an
  // empty reply.
  const Case cases[] = {
      {"-ERR\r\n", LoginRefusal::Refused},
      {"-ERR invalid password\r\n", LoginRefusal::Refused},
      {"-ERR [AUTH] Authentication failed.\r\n", LoginRefusal::Refused},
      {"-ERR [SYS/PERM] account disabled\r\n", LoginRefusal::Refused},
      {"-ERR [UNKNOWN-CODE] x\r\n", LoginRefusal::Refused},
      {"-ERR [LOGIN-DELAY] minimum time between mail checks violation\r\n", LoginRefusal::Too_Soon},
      {"-ERR [login-delay] too soon\r\n", LoginRefusal::Too_Soon},
      {"-ERR [LOGIN-DELAY/USER] too soon\r\n", LoginRefusal::Too_Soon},
      {"-ERR [IN-USE] Mailbox is locked by another POP3 session\r\n", LoginRefusal::Transient},
      {"-ERR [SYS/TEMP] try again later\r\n", LoginRefusal::Transient},
      {"-ERR [SYS/TEMP/DISK] try again later\r\n", LoginRefusal::Transient},
      // Only a whole code in its place counts.
      {"-ERR [SYS] x\r\n", LoginRefusal::Refused},
      {"-ERR [SYS/TEMPORARY] x\r\n", LoginRefusal::Refused},
      {"-ERR [IN-USEX] x\r\n", LoginRefusal::Refused},
      {"-ERR [IN-USE x\r\n", LoginRefusal::Refused},
      {"-ERR locked [IN-USE]\r\n", LoginRefusal::Refused},
      {"-ERR[IN-USE]\r\n", LoginRefusal::Refused},
      {"", LoginRefusal::Refused},
  };
  for (const Case& c : cases) EXPECT_EQ(Classify_Login_Refusal(c.reply), c.kind) << c.reply;
}

TEST(LoginRefusal, TheDelayIsReadFromTheCapaReply) {
  struct Case {
    const char* reply;
    std::optional<int> seconds;
  };
  // The keyword must begin a line after the status line, and its number must end at a blank or the
  // line end: "60 USER" gives 60, "5x" nothing. An announced 0 is a value, distinct from nullopt.
  // The twenty-digit number is too large for an int and is held to one day, 86400.
  const Case cases[] = {
      {"+OK Capability list follows\r\nTOP\r\nLOGIN-DELAY 900\r\nUIDL\r\n.\r\n", 900},
      {"+OK\r\nLOGIN-DELAY 60 USER\r\n.\r\n", 60},
      {"+OK\r\nlogin-delay 30\r\n.\r\n", 30},
      {"+OK\r\nLOGIN-DELAY 0\r\n.\r\n", 0},
      {"+OK\r\nLOGIN-DELAY 99999999999999999999\r\n.\r\n", 24 * 3600},
      {"+OK\r\nTOP\r\nUIDL\r\n.\r\n", std::nullopt},
      {"+OK\r\nLOGIN-DELAY\r\n.\r\n", std::nullopt},
      {"+OK\r\nLOGIN-DELAY soon\r\n.\r\n", std::nullopt},
      {"+OK\r\nLOGIN-DELAY 5x\r\n.\r\n", std::nullopt},
      {"+OK\r\nLOGIN-DELAYS 5\r\n.\r\n", std::nullopt},
      {"+OK LOGIN-DELAY 5\r\n.\r\n", std::nullopt},
      {"-ERR unknown command\r\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Announced_Login_Delay(c.reply), c.seconds) << c.reply;
}

}  // namespace

#pragma once
#include <cstddef>
#include <string>

// What a POP3 session came to, handed to its owner once, as soon as it is known: a retrieved
// mailbox before its QUIT is answered, a refusal before the connection is closed.
struct SessionOutcome {
  enum class Kind {
    Retrieved,                // the messages are in the store
    Signed_In,                // a probe: signed in, the mail counted (STAT), nothing retrieved
    No_Mail,                  // the listing named none
    No_New_Mail,              // new mail only: every message was delivered before
    Invalid_Port,             // the port is not a whole number from 1 to 65535; nothing was started
    Login_Refused,            // USER, PASS or AUTH refused outright: every retry today would be too
    Sign_In_Refused,          // the access token refused (or the refresh token): the user signs in again
    Password_Command_Failed,  // [mail] PASSCMD gave no password (detail: why); no session was started
    Sign_In_Failed,           // no access token: the sign-in server not reached or failing (detail: why)
    Login_Busy,               // refused with [IN-USE] or [SYS/TEMP]: a later try may pass
    Login_Too_Soon,           // refused with [LOGIN-DELAY]: the next login waits
    Count_Refused,            // STAT refused
    No_Secure_Connection,     // STLS not offered, or refused
    Certificate_Refused,      // the secure connection failed its check
    Timed_Out,                // a reply overdue
    Reply_Too_Long,           // a reply over its bound
    Connection_Failed,        // the socket's error: the server not reached, or the connection broken
    Closed_By_Server,         // the server closed the connection before the session was over
  };

  Kind kind;
  std::string command;      // the command refused: "USER", "PASS", "AUTH", "STAT", "CAPA" or "STLS"
  std::string server_line;  // the first line of the reply that decided it
  std::string detail;       // the socket's words ("Connection refused", "the certificate has expired")
  bool connected = false;   // the connection had been made
  size_t count = 0;         // Retrieved: the messages, with new mail only those waiting beyond today's too;
                            // Signed_In: the messages STAT counted
  // The first line of the server's first reply; empty when none came. A POP3 server's begins
  // with "+" or "-": anything else is another protocol, or TLS spoken to a plain session.
  std::string greeting{};
};

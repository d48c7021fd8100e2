#pragma once
#include <optional>
#include <string_view>

// What a negative reply to USER or PASS says about trying again, by the response code the
// server may put in brackets right after "-ERR ".
enum class LoginRefusal {
  Refused,    // the name or password is wrong ([AUTH], any other code, or none): every retry fails too
  Too_Soon,   // [LOGIN-DELAY]: the last login was too recent
  Transient,  // [IN-USE] or [SYS/TEMP]: the mailbox or the server is busy for now
};

// A code matches case-blind, and so do its own sub-codes ("[SYS/TEMP/DISK]" is [SYS/TEMP]).
LoginRefusal Classify_Login_Refusal(std::string_view reply);

// The seconds between logins that a complete CAPA reply announces on its LOGIN-DELAY line,
// at most a day; nullopt when the reply is negative or announces none.
std::optional<int> Announced_Login_Delay(std::string_view capa_reply);

#pragma once
#include <optional>
#include <string>

// What the user typed into the setup dialog, as 8-bit text.
struct Entries {
  std::string server;            // Text1
  std::string port;              // Text2
  std::string user;              // Text3
  std::string pass;              // Text4
  std::string hour;              // Text5
  std::string minute;            // Text6
  std::string path;              // Text7, the CyberLoad folder
  bool password_stored = false;  // tolvik.ini holds one, which an empty pass keeps
  // The account signs in without a password of the dialog's: with OAuth 2.0, or with the password
  // that [mail] PASSCMD prints.
  bool password_elsewhere = false;
};

// A refused entry: what the critical box says, and its title.
struct Refusal {
  std::string message;
  std::string title;
};

// The first of the checks that refuses the entries, in their fixed order: server empty; port
// empty, or not a whole number from 1 to 65535 (tolvik could open no session with it); user
// empty; password empty with none stored (and none needed: see password_elsewhere); CyberLoad
// folder empty; hour outside 1 to 12; minute
// outside 0 to 59. Only the empty text counts as empty (blanks pass). The hour and minute must be
// whole numbers (blanks around them allowed): anything else, a fraction included, is refused by
// its own range check, since the daily trigger could never match it.
std::optional<Refusal> Check_Entries(const Entries& entries);

// The first four of those checks, the account's: what the Test needs before it signs in.
std::optional<Refusal> Check_Account(const Entries& entries);

// The first entry, in the order they are written, that holds a CR or LF (pasted text). Such a
// value would put a second line into tolvik.ini, which the writer refuses, so the dialog must
// refuse it first.
std::optional<Refusal> Check_Single_Lines(const Entries& entries);

// Refuses a protected password longer than tolvik reads back of a value.
std::optional<Refusal> Check_Protected_Length(const std::string& protected_pass);

// The password key may not be used (`why` says so); nothing is then written.
Refusal Unusable_Key_Refusal(const std::string& why);

// Shown when the password cannot be brought into its protected form; nothing is then written.
Refusal Unprotected_Password_Refusal();

// Shown when tolvik.ini at `path` could not be written.
Refusal Unsaved_Settings_Refusal(const std::string& path);

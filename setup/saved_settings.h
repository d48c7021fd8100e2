#pragma once
#include <optional>
#include <string>
#include <vector>

#include "settings/ini.h"
#include "settings/scheduled_time.h"
#include "setup/entry_checks.h"
#include "setup/security_choice.h"

// What the dialog opens with: the settings tolvik.ini holds, each missing one at its default.
struct ShownSettings {
  std::string server;
  std::string port;  // without one, the usual port of `security`
  std::string user;
  std::string hour = "7";
  std::string minute = "00";
  bool pm = false;
  std::string path = "c:\\Program Files\\Cybiko\\CyberLoad\\";
  Security security = Security::Tls;  // without TLS and PORT keys; else as tolvik reads them
  bool password_stored = false;       // the password itself is never shown
  bool pass_command = false;          // [mail] PASSCMD gives the password
};

// The settings in `file`; the defaults alone when there is none.
ShownSettings Read_ShownSettings(const std::string& file);

// The keys a new tolvik.ini starts with, so that a new user gets each day's new mail, decoded:
// [mail] NEWONLY=1 and PIPELINING=1, [cl] READABLE=1. A file that exists keeps its own.
std::vector<IniEntry> New_File_Entries();

// What a save writes, in this order: the CyberLoad folder, the time, server, port, user, the
// password (`protected_pass`; nothing when the stored one is kept), TLS; then for a new file
// New_File_Entries.
std::vector<IniEntry> Entries_To_Save(const Entries& typed, const ScheduledTime& time, Security security,
                                      const std::optional<std::string>& protected_pass, bool new_file);

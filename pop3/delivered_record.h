#pragma once
#include <set>
#include <string>

// The unique ids of the messages delivered to the handheld, one small file per account in
// ${XDG_STATE_HOME:-~/.local/state}/tolvik/, one id per line.

// The record's path for the account `user` at `server`:`port`.
std::string Delivered_Record_Path(const std::string& server, const std::string& port, const std::string& user);

// The ids in the record; none when it does not exist or cannot be read.
std::set<std::string> Read_Delivered_Record(const std::string& path);

// Replaces the record atomically, readable by this user only; false when it was not written.
[[nodiscard]] bool Write_Delivered_Record(const std::string& path, const std::set<std::string>& ids);

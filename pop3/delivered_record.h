#pragma once
#include <string>

#include "pop3/id_list.h"

// The unique ids of the messages delivered to the handheld, one small file per account in
// ${XDG_STATE_HOME:-~/.local/state}/tolvik/: a heading line, then one id per line with every byte
// outside 0x21 to 0x7E, and '%', as %XX, so that any id a server sends comes back exactly (a
// record without the heading, as older versions wrote it, holds the ids as they are).

// The record's path for the account `user` at `server`:`port`.
std::string Delivered_Record_Path(const std::string& server, const std::string& port, const std::string& user);

// The largest record read: far beyond any mailbox's ids, and a bound on the memory it takes.
inline constexpr long long Delivered_Record_Limit = 64LL << 20;

// What Read_Delivered_Record found. `unusable` says why, when there is a record that is not
// used (the run then goes on as without one); empty when there is none or it was read.
struct DeliveredRecord {
  IdSet ids;
  std::string unusable;
};

// The ids in the record. Only a regular file of at most Delivered_Record_Limit bytes, not
// through a link, in a folder of this user's (Unfit_Private_Folder) is read; a FIFO in its
// place is not waited on.
DeliveredRecord Read_Delivered_Record(const std::string& path);

// Replaces the record atomically, readable by this user only; false when it was not written,
// also when its folder is not fit.
[[nodiscard]] bool Write_Delivered_Record(const std::string& path, const IdSet& ids);

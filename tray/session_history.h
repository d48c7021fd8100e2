#pragma once
// The session history: after every run, its session log goes to a file of the day under
// sessions/, and one line to history.log beside it. Only the user can read them (files 0600,
// folders 0700); the session log never holds the password.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fetcher/run_report.h"

struct LocalDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  bool operator==(const LocalDate&) const = default;
};
LocalDate Today();

// "2026-12-22 7:06:31 AM | pop.example.org | 3 messages | 3 files written | handed to CyberLoad",
// or the failure in the user's words in place of the count and what followed.
std::string History_Line(const LocalDate& date, const RunReport& report);

// True when `next` only repeats what `previous` came to, as the no-mail repeat does every
// 15 seconds: it is not recorded or announced again.
bool Repeats(const RunReport& previous, const RunReport& next);

class SessionHistory {
 public:
  static constexpr int Days_Kept = 14;  // today and the 13 days before it

  explicit SessionHistory(std::string folder) : folder_(std::move(folder)) {}

  // Records the run; day logs older than Days_Kept are removed. False when a file could not be
  // written (the history is then incomplete, and the run goes on regardless). Nothing is written
  // into a folder that is not a real folder of the user's (Unfit_Private_Folder).
  bool Record(const LocalDate& date, const RunReport& report);

  // Why the last Record wrote nothing, the first time that folder was found unfit; else empty,
  // so that it is told once.
  std::string Unfit_Folder_Once();

  // True when the run only repeats the last one asked about, the same day; either way it is the
  // last one from now on.
  bool Repeats_Last(const LocalDate& date, const RunReport& report);

  const std::string& Folder() const { return folder_; }
  std::string History_File() const { return folder_ + "/history.log"; }
  std::string Sessions_Folder() const { return folder_ + "/sessions"; }
  // The days with a session log ("2026-12-22"), newest first.
  std::vector<std::string> Days() const;
  std::string Day_File(const std::string& day) const { return Sessions_Folder() + "/" + day + ".log"; }

 private:
  void remove_old_days(const LocalDate& today) const;

  std::string folder_;
  std::string unfit_, told_;
  std::optional<std::pair<LocalDate, RunReport>> last_;
};

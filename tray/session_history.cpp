/*
 * Keeps the runs on disk: Record checks both folders, appends the run to its day's log and one
 * line to the common list, then prunes old day logs. Repeats_Last is a separate question that
 * compares with the last run held in memory, so the caller decides by it whether to call Record at
 * all. A folder fault found by Record stays in the object until Unfit_Folder_Once hands it out.
 */
#include "tray/session_history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/private_folder.h"
#include "fetcher/time_text.h"

namespace {

namespace fs = std::filesystem;

constexpr mode_t Private_File = 0600;

std::string date_text(const LocalDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::chrono::sys_days days_of(const LocalDate& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year},
                                     std::chrono::month{static_cast<unsigned>(date.month)},
                                     std::chrono::day{static_cast<unsigned>(date.day)}};
}

// The date of a day log's name ("2026-12-22.log"); false for any other file.
bool day_of_name(const std::string& name, LocalDate& date) {
  int end = 0;
  // sscanf does not count %n, so a full match returns 3. For "2026-12-22.txt" it returns 3 as
  // well, but stops before %n, and end stays 0, which the length test below turns away.
  if (std::sscanf(name.c_str(), "%4d-%2d-%2d.log%n", &date.year, &date.month, &date.day, &end) != 3) return false;
  // sscanf also takes "2026-1-2.log", 12 characters long; the fixed 14 turns it away, so that Days
  // can cut the date off as the first 10.
  return static_cast<size_t>(end) == name.size() && name.size() == 14;
}

// Appends to `path` what `write` writes to it, creating it for the user alone; an existing file
// is made so too.
bool append_private(const std::string& path, const std::function<bool(int)>& write) {
  // Not through a link, and never waiting on a FIFO put in the file's place.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, Private_File);
  if (fd < 0) return false;
  // The mode given to open counts only for a file it creates, so an existing one needs fchmod,
  // before anything is written to it.
  bool written = fchmod(fd, Private_File) == 0 && write(fd);
  if (close(fd) != 0) written = false;
  return written;
}

bool append_private(const std::string& path, const std::string& text) {
  return append_private(path, [&](int fd) { return Write_All(fd, text); });
}

// The session log in the file's own line ends, ending with one. Written in blocks, so that a log
// that holds a large message is never copied whole.
bool write_with_line_feeds(int fd, const SessionLog& log) {
  constexpr size_t Block = 1 << 20;
  std::string block;
  // A carriage return is held back until the next character is known, even across pieces: "a\r\nb"
  // becomes "a\nb", while "a\rb" keeps its own.
  bool written = true, carriage_return = false;
  char last = '\n';
  const auto put = [&](char c) {
    block += c;
    last = c;
    if (block.size() < Block) return;
    // After a failed write the later ones are skipped, but the block is still emptied, so it does
    // not grow with the rest of the log.
    written = written && Write_All(fd, block);
    block.clear();
  };
  for (const std::string_view piece : log.Pieces()) {
    for (const char c : piece) {
      if (carriage_return && c != '\n') put('\r');
      carriage_return = c == '\r';
      if (!carriage_return) put(c);
    }
  }
  if (carriage_return) put('\r');
  if (!log.empty() && last != '\n') put('\n');
  return written && Write_All(fd, block);
}

}  // namespace

LocalDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string History_Line(const LocalDate& date, const RunReport& report) {
  std::string line = date_text(date) + " " + Time_Text(report.ended) + " | " + report.server + " | ";
  if (report.login_refused || !report.error.empty()) return line + report.error + "\n";
  if (!report.handed_off) return line + "no new mail\n";
  line += report.count + (report.count == "1" ? " message | " : " messages | ");
  line += std::to_string(report.files_written) + (report.files_written == 1 ? " file" : " files") + " written | ";
  return line + (report.hand_off_error.empty() ? "handed to CyberLoad" : report.hand_off_error) + "\n";
}

bool Repeats(const RunReport& previous, const RunReport& next) {
  // Runs that handed mail off do not count as repeats, even when they are alike in everything
  // else.
  return !next.handed_off && !previous.handed_off && previous.error == next.error && previous.server == next.server;
}

bool SessionHistory::Repeats_Last(const LocalDate& date, const RunReport& report) {
  // The date is compared too, so the first run after midnight is no repeat and the new day gets
  // its own entry.
  const bool repeat = last_ && last_->first == date && Repeats(last_->second, report);
  last_.emplace(date, report);
  return repeat;
}

bool SessionHistory::Record(const LocalDate& date, const RunReport& report) {
  unfit_ = Unfit_Private_Folder(folder_);
  // Set anew at each Record, so recording resumes once the folders are fit.
  if (unfit_.empty()) unfit_ = Unfit_Private_Folder(Sessions_Folder());
  if (!unfit_.empty()) return false;
  const std::string heading = "=== " + History_Line(date, report);
  const bool logged = append_private(Day_File(date_text(date)), [&](int fd) {
    return Write_All(fd, heading) && write_with_line_feeds(fd, report.session_log) && Write_All(fd, "\n");
  });
  // Tried even when the day log failed, so one bad file does not cost the other its entry.
  const bool listed = append_private(History_File(), History_Line(date, report));
  remove_old_days(date);
  return logged && listed;
}

std::vector<std::string> SessionHistory::Days() const {
  std::vector<std::string> days;
  std::error_code error;
  // The error_code overloads do not throw: a missing folder gives an empty list.
  for (auto it = fs::directory_iterator(Sessions_Folder(), error); !error && it != fs::end(it); it.increment(error)) {
    LocalDate date;
    const std::string name = it->path().filename().string();
    if (day_of_name(name, date)) days.push_back(name.substr(0, 10));
  }
  // Sorting through reverse iterators puts the greatest first, and year-month-day text sorts as
  // its dates do.
  std::sort(days.rbegin(), days.rend());
  return days;
}

void SessionHistory::remove_old_days(const LocalDate& today) const {
  // With 14 days kept and today 2026-12-22 this is 2026-12-09, so the log of 2026-12-08 is the
  // newest to go.
  const auto oldest_kept = days_of(today) - std::chrono::days{Days_Kept - 1};
  for (const std::string& day : Days()) {
    LocalDate date;
    if (day_of_name(day + ".log", date) && days_of(date) < oldest_kept) std::remove(Day_File(day).c_str());
  }
}

std::string SessionHistory::Unfit_Folder_Once() {
  // A reason other than the one last told is told again.
  if (unfit_.empty() || unfit_ == told_) return {};
  told_ = unfit_;
  return unfit_;
}

#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/shared_text.h"

// The session's log: lines appended as the session goes, and the entries of the replies. It
// reads as one text; a message body is held as a piece of its own, shared with the store that
// holds the same bytes, so neither the log nor its copies (the run's report, the history's and
// the tray's last run) copy a large message again.
class SessionLog {
 public:
  static constexpr size_t npos = std::string::npos;
  // Shared texts of this size or more are held as pieces; smaller ones are copied in.
  static constexpr size_t Shared_From = size_t{64} * 1024;

  SessionLog() = default;
  SessionLog(std::string text) : tail_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  SessionLog(const char* text) : tail_(text) {}             // NOLINT(google-explicit-constructor)

  SessionLog& append(std::string_view text);
  SessionLog& append_shared(const SharedText& text);
  // Empties the log and gives its memory back.
  void clear();

  size_t size() const;
  bool empty() const { return size() == 0; }
  // As std::string's, over the whole text.
  size_t find(std::string_view text, size_t from = 0) const;
  std::string substr(size_t from, size_t length = npos) const;
  bool starts_with(std::string_view text) const { return substr(0, text.size()) == text; }
  bool ends_with(std::string_view text) const;
  // The whole text, copied.
  std::string str() const;
  // The text as consecutive pieces, in order.
  std::vector<std::string_view> Pieces() const;
  // True when the log holds `text`'s very buffer as one of its pieces.
  bool Shares_Bytes_With(const SharedText& text) const;
  // The bytes the log keeps, shared ones included, for the benchmarks.
  size_t capacity() const;

  friend bool operator==(const SessionLog& a, std::string_view b);
  friend bool operator==(const SessionLog& a, const SessionLog& b) { return a == std::string_view(b.str()); }
  friend bool operator==(const SessionLog& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const SessionLog& a, const char* b) { return a == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, const SessionLog& log);

 private:
  std::vector<SharedText> pieces_;  // before tail_
  std::string tail_;                // the text appended since the last shared piece
};

// The session log's box: the log, and where its end is shown.
struct LogBox {
  SessionLog Text;
  size_t SelStart = 0;

  // `line` and CR LF.
  void Add_Line(std::string_view line) { Text.append(line).append("\r\n"); }
  void Show_End() { SelStart = Text.empty() ? 0 : Text.size() - 1; }
};

/*
 * Keeps a long text as a row of immutable shared pieces followed by a growing tail, so that large
 * bodies are held without a copy. Small text goes to the tail; a large shared one first turns the
 * tail into a piece, which keeps the reading order. Searching, comparing and printing walk the
 * views from Pieces(), which hold only until the log is next changed.
 */
#include "pop3/session_log.h"

#include <algorithm>

SessionLog& SessionLog::append(std::string_view text) {
  tail_.append(text);
  return *this;
}

SessionLog& SessionLog::append_shared(const SharedText& text) {
  if (text.size() < Shared_From) return append(std::string_view(text.str()));
  // What the tail holds came before `text`, so it becomes a piece first; otherwise the body would
  // read ahead of it.
  if (!tail_.empty()) {
    tail_.shrink_to_fit();
    pieces_.emplace_back(std::move(tail_));
    tail_ = std::string();
  }
  pieces_.push_back(text);
  return *this;
}

void SessionLog::clear() {
  // Swapping with a temporary frees the buffers, where clear() could keep their capacity.
  std::vector<SharedText>().swap(pieces_);
  std::string().swap(tail_);
}

std::vector<std::string_view> SessionLog::Pieces() const {
  std::vector<std::string_view> pieces;
  pieces.reserve(pieces_.size() + 1);
  for (const SharedText& piece : pieces_) pieces.emplace_back(piece.str());
  pieces.emplace_back(tail_);
  return pieces;
}

size_t SessionLog::size() const {
  size_t total = tail_.size();
  for (const SharedText& piece : pieces_) total += piece.size();
  return total;
}

size_t SessionLog::capacity() const {
  size_t total = tail_.capacity();
  for (const SharedText& piece : pieces_) total += piece.capacity();
  return total;
}

bool SessionLog::Shares_Bytes_With(const SharedText& text) const {
  return std::any_of(pieces_.begin(), pieces_.end(),
                     [&](const SharedText& piece) { return piece.Shares_Bytes_With(text); });
}

std::string SessionLog::substr(size_t from, size_t length) const {
  std::string text;
  size_t start = 0;
  for (const std::string_view piece : Pieces()) {
    const size_t end = start + piece.size();
    // A `from` past the end gives "", where std::string would throw. From "abc" and "def",
    // substr(2, 2) takes "c", then "d".
    if (end > from && text.size() < length) {
      const size_t begin = from > start ? from - start : 0;
      text.append(piece.substr(begin, length - text.size()));
    }
    start = end;
  }
  return text;
}

size_t SessionLog::find(std::string_view text, size_t from) const {
  if (text.empty()) return from <= size() ? from : npos;
  const std::vector<std::string_view> pieces = Pieces();
  size_t found = npos, start = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const size_t end = start + pieces[i].size();
    if (end > from) {
      const size_t at = pieces[i].find(text, from > start ? from - start : 0);
      if (at != npos) found = start + at;
      // A match that begins in this piece and runs on into the next ones.
      if (i + 1 < pieces.size() && text.size() > 1) {
        // The window opens at most text.size() - 1 bytes before the piece's end. For "def" in
        // "abcd" and "efg" it starts at 2, reads "cdef" and finds the match at 3.
        const size_t window = std::max({from, start, end >= text.size() - 1 ? end - (text.size() - 1) : 0});
        const size_t across = substr(window, end - window + text.size() - 1).find(text);
        if (across != npos && window + across < end) found = std::min(found, window + across);
      }
      if (found != npos) return found;
    }
    start = end;
  }
  return npos;
}

bool SessionLog::ends_with(std::string_view text) const {
  const size_t total = size();
  // The size is checked first, as the subtraction would wrap for a longer `text`.
  return total >= text.size() && substr(total - text.size()) == text;
}

std::string SessionLog::str() const {
  std::string text;
  text.reserve(size());
  for (const std::string_view piece : Pieces()) text.append(piece);
  return text;
}

bool operator==(const SessionLog& a, std::string_view b) {
  // With equal sizes, remove_prefix below never takes more than `b` has left.
  if (a.size() != b.size()) return false;
  for (const std::string_view piece : a.Pieces()) {
    if (b.substr(0, piece.size()) != piece) return false;
    b.remove_prefix(piece.size());
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const SessionLog& log) {
  for (const std::string_view piece : log.Pieces()) out << piece;
  return out;
}

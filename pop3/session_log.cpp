#include "pop3/session_log.h"

#include <algorithm>

Session_Log& Session_Log::append(std::string_view text) {
  tail_.append(text);
  return *this;
}

Session_Log& Session_Log::append_shared(const Shared_Text& text) {
  if (text.size() < Shared_From) return append(std::string_view(text.str()));
  if (!tail_.empty()) {
    tail_.shrink_to_fit();
    pieces_.emplace_back(std::move(tail_));
    tail_ = std::string();
  }
  pieces_.push_back(text);
  return *this;
}

void Session_Log::clear() {
  std::vector<Shared_Text>().swap(pieces_);
  std::string().swap(tail_);
}

std::vector<std::string_view> Session_Log::Pieces() const {
  std::vector<std::string_view> pieces;
  pieces.reserve(pieces_.size() + 1);
  for (const Shared_Text& piece : pieces_) pieces.emplace_back(piece.str());
  pieces.emplace_back(tail_);
  return pieces;
}

size_t Session_Log::size() const {
  size_t total = tail_.size();
  for (const Shared_Text& piece : pieces_) total += piece.size();
  return total;
}

size_t Session_Log::capacity() const {
  size_t total = tail_.capacity();
  for (const Shared_Text& piece : pieces_) total += piece.capacity();
  return total;
}

bool Session_Log::Shares_Bytes_With(const Shared_Text& text) const {
  return std::any_of(pieces_.begin(), pieces_.end(),
                     [&](const Shared_Text& piece) { return piece.Shares_Bytes_With(text); });
}

std::string Session_Log::substr(size_t from, size_t length) const {
  std::string text;
  size_t start = 0;
  for (const std::string_view piece : Pieces()) {
    const size_t end = start + piece.size();
    if (end > from && text.size() < length) {
      const size_t begin = from > start ? from - start : 0;
      text.append(piece.substr(begin, length - text.size()));
    }
    start = end;
  }
  return text;
}

size_t Session_Log::find(std::string_view text, size_t from) const {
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

bool Session_Log::ends_with(std::string_view text) const {
  const size_t total = size();
  return total >= text.size() && substr(total - text.size()) == text;
}

std::string Session_Log::str() const {
  std::string text;
  text.reserve(size());
  for (const std::string_view piece : Pieces()) text.append(piece);
  return text;
}

bool operator==(const Session_Log& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (const std::string_view piece : a.Pieces()) {
    if (b.substr(0, piece.size()) != piece) return false;
    b.remove_prefix(piece.size());
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const Session_Log& log) {
  for (const std::string_view piece : log.Pieces()) out << piece;
  return out;
}

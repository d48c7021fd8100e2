#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

// Cuts the server's byte stream into whole replies, in the order of the commands sent, however
// the bytes are split into arrivals. A one-line reply ends at its first CR LF. A multi-line
// reply ends at the line that holds a single "." (CR LF "." CR LF), so dot-stuffed lines
// ("..") inside it do not end it; one that begins with "-" is a refusal and ends at its first
// CR LF, as a refusal has no lines after its status.
class ReplyFramer {
 public:
  enum class Kind { One_Line, Multi_Line };

  // A command whose reply is of `kind` has been sent.
  void Expect(Kind kind) { expected_.push_back(kind); }
  void Add(std::string_view bytes) { buffer_.append(bytes); }
  // Moves the next whole reply, if it has arrived, into `reply`.
  bool Next(std::string& reply);
  // Replies expected and not yet taken out.
  size_t Awaited() const { return expected_.size(); }
  // Bytes received and not yet part of a reply taken out: the start of the next reply.
  size_t Pending() const { return buffer_.size() - start_; }
  // Forgets everything: a new connection.
  void Clear();

 private:
  std::deque<Kind> expected_;
  std::string buffer_;  // bytes from `start_` on are not yet part of a reply taken out
  size_t start_ = 0;
  size_t scanned_ = 0;  // the next reply's end lies not before this point of buffer_
};

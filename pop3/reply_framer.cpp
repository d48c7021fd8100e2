#include "pop3/reply_framer.h"

namespace {

constexpr std::string_view Line_End = "\r\n";
constexpr std::string_view Dot_Line = "\r\n.\r\n";
constexpr size_t Room_Kept = 1 << 20;

}  // namespace

bool ReplyFramer::Next(std::string& reply) {
  if (expected_.empty() || start_ >= buffer_.size()) return false;
  const bool one_line = expected_.front() == Kind::One_Line || buffer_[start_] == '-';
  const std::string_view end_mark = one_line ? Line_End : Dot_Line;
  // The end of a multi-line reply begins with the CR LF of its status line at the earliest;
  // bytes already searched are not searched again, but for a mark cut at the arrival's end.
  const size_t keep_back = end_mark.size() - 1;
  const size_t from = scanned_ > start_ + keep_back ? scanned_ - keep_back : start_;
  const size_t found = buffer_.find(end_mark, from);
  if (found == std::string::npos) {
    scanned_ = buffer_.size();
    return false;
  }
  const size_t end = found + end_mark.size();
  expected_.pop_front();
  if (start_ == 0 && end == buffer_.size()) {
    // The reply is all there is: handed over rather than copied, as it may be a large message.
    reply = std::move(buffer_);
    buffer_ = std::string();
    start_ = scanned_ = 0;
    return true;
  }
  reply.assign(buffer_, start_, end - start_);
  start_ = scanned_ = end;
  // The taken bytes are dropped once they are the larger part, so copying stays linear; the room
  // of a large reply is not kept for the smaller ones after it.
  if (start_ == buffer_.size() || start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    if (buffer_.capacity() > Room_Kept && buffer_.capacity() > 2 * buffer_.size()) buffer_.shrink_to_fit();
  }
  return true;
}

void ReplyFramer::Clear() {
  expected_.clear();
  std::string().swap(buffer_);
  start_ = scanned_ = 0;
}

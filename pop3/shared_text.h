#pragma once
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

// A text that never changes once made, whose copies share its bytes rather than copying them:
// a stored message, the message fields that show it and the log entry of its reply hold one
// buffer between them. Assigning a new text replaces it; the old bytes go with their last holder.
class SharedText {
 public:
  SharedText() = default;
  // Takes the text over, without copying a moved one. Implicit, so that a text box or a store
  // entry is assigned a std::string as it always was.
  SharedText(std::string text)  // NOLINT(google-explicit-constructor)
      : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}  // NOLINT(google-explicit-constructor)

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  // The bytes the buffer keeps, for the benchmarks.
  size_t capacity() const { return str().capacity(); }
  // True when both hold the very same buffer.
  bool Shares_Bytes_With(const SharedText& other) const { return text_ && text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

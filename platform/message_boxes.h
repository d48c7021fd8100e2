#pragma once
#include <string>

enum class BoxIcon { None, Information, Critical };

// Modal message boxes with an OK button only. Show returns when the user has pressed OK. The
// text is shown as it is, never read as rich text.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void Show(const std::string& text, const std::string& title, BoxIcon icon) = 0;
};

class QtMessageBoxes : public MessageBoxes {
 public:
  void Show(const std::string& text, const std::string& title, BoxIcon icon) override;
};

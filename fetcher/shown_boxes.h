#pragma once
#include <string>
#include <vector>

#include "platform/message_boxes.h"

// Message boxes passed on to the real ones, each kept until Clear: what a delivery run showed
// the user, for its report.
class ShownBoxes : public MessageBoxes {
 public:
  struct Box {
    std::string text;
    std::string title;
  };

  explicit ShownBoxes(MessageBoxes& shown_by) : shown_by_(shown_by) {}
  void Show(const std::string& text, const std::string& title, BoxIcon icon) override {
    boxes_.push_back({text, title});
    shown_by_.Show(text, title, icon);
  }
  const std::vector<Box>& Boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  MessageBoxes& shown_by_;
  std::vector<Box> boxes_;
};

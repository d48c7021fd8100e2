#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/message_boxes.h"

// Message boxes that are recorded instead of shown; OK is pressed at once.
class RecordingBoxes : public MessageBoxes {
 public:
  struct Box {
    std::string text;
    std::string title;
    BoxIcon icon;
    bool operator==(const Box&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Box& box) {
      return out << "{\"" << box.text << "\", \"" << box.title << "\", icon " << static_cast<int>(box.icon) << "}";
    }
  };

  void Show(const std::string& text, const std::string& title, BoxIcon icon) override {
    shown.push_back({text, title, icon});
    if (while_open) while_open();
  }

  std::vector<Box> shown;
  std::function<void()> while_open;  // runs while the box is "open", as a modal loop would
};

#pragma once
#include <QTimer>
#include <functional>
#include <string>

#include "pop3/session_log.h"
#include "pop3/shared_text.h"

// The window's hidden controls are plain fields: Qt's text widgets rewrite CR LF, and these
// carry message bodies byte for byte.

struct TextBox {
  std::string Text;
  bool Enabled = true;
  size_t SelStart = 0;
};

// A text box that holds message text: it shares what it holds with the store and the other such
// boxes rather than copying it, as a message may be hundreds of megabytes.
struct MessageTextBox {
  SharedText Text;
};

struct Label {
  std::string Caption;
};

struct CommandButton {
  std::string Caption;
  bool Enabled = true;
};

// A timer control: ticks every `interval_ms` while enabled. Its own tick is never delivered
// while its handler is still running (even inside a nested event loop), which the delivery
// run relies on.
class Timer {
 public:
  Timer(int interval_ms, bool enabled, std::function<void()> on_tick) : on_tick_(std::move(on_tick)) {
    timer_.setInterval(interval_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] { on_tick_(); });
    Set_Enabled(enabled);
  }
  bool Enabled() const { return timer_.isActive(); }
  void Set_Enabled(bool enabled) { enabled ? timer_.start() : timer_.stop(); }
  int Interval() const { return timer_.interval(); }

 private:
  QTimer timer_;
  std::function<void()> on_tick_;
};

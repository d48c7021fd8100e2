#pragma once
// Synthetic keys and clicks through XTest (libxdo), to whichever window has the focus or lies
// under the pointer, and the setup dialog filled with them. Include it last: Xlib's macros
// (None, Status, ...) must not meet other headers.
#include <cstdio>
#include <initializer_list>
#include <string>

extern "C" {
#include <xdo.h>
}

class XdoInput {
 public:
  // A server that goes away (a compositor that crashed) ends the input, not the test process,
  // which then still reports what it saw. Xlib's own handler would exit.
  explicit XdoInput(const std::string& display) : xdo_(xdo_new(display.c_str())) {
    if (!xdo_) return;
    XSetIOErrorHandler([](Display*) { return 0; });
    XSetIOErrorExitHandler(
        xdo_->xdpy, [](Display*, void*) { std::fputs("The X server of the synthetic input went away\n", stderr); },
        nullptr);
  }
  ~XdoInput() {
    if (xdo_) xdo_free(xdo_);
  }
  XdoInput(const XdoInput&) = delete;
  XdoInput& operator=(const XdoInput&) = delete;
  bool Ready() const { return xdo_ != nullptr; }
  void Type(const std::string& text) { xdo_enter_text_window(xdo_, CURRENTWINDOW, text.c_str(), Key_Delay); }
  void Press(std::initializer_list<const char*> chords) {
    for (const char* chord : chords) xdo_send_keysequence_window(xdo_, CURRENTWINDOW, chord, Key_Delay);
  }
  // Moves the pointer to (x, y) of the screen.
  void Point_At(int x, int y) { xdo_move_mouse(xdo_, x, y, 0); }
  // Clicks `button` (1 left, 3 right) at (x, y).
  void Click(int x, int y, int button) {
    Point_At(x, y);
    xdo_click_window(xdo_, CURRENTWINDOW, button);
  }

 private:
  static constexpr useconds_t Key_Delay = 12000;
  xdo_t* xdo_;
};

// What the setup dialog is filled with: an empty entry leaves its box as it is (as the dialog
// opened it from tolvik.ini), and so does an empty security; the half of the day stays as it is.
struct SetupEntries {
  std::string server, port, user, password, hour, minute, folder;
  std::string security;  // "TLS", "STARTTLS" or "None", typed into the list
};

// Fills the focused setup dialog, replacing what each entry held, and saves with Enter. Its tab
// order: Text1 server (focused at start), Text2 port, Command1, Text3 user, Text4 password, Text5
// hour, Text6 minute, the am/pm pair (one stop), Command2 "Save and Finish", Text7 folder, Combo1
// security, Command3 "Test", Combo2 sign-in (Text8 client id and Command4 "Sign in with browser…"
// only for an OAuth 2.0 sign-in). The security is chosen first: it sets the port unless one is
// typed.
inline void Fill_Setup(XdoInput& keys, const SetupEntries& entries) {
  const auto replace = [&keys](const std::string& text) {
    if (text.empty()) return;
    keys.Press({"ctrl+a"});
    keys.Type(text);
  };
  // Back from Text1 over the sign-in list and the Test button to the security list, and on to
  // Text1 again (the client id and the sign-in button are disabled with the password).
  keys.Press({"shift+Tab", "shift+Tab", "shift+Tab"});
  if (!entries.security.empty()) keys.Type(entries.security);
  keys.Press({"Tab", "Tab", "Tab"});
  for (const std::string* entry : {&entries.server, &entries.port}) {
    replace(*entry);
    keys.Press({"Tab"});
  }
  keys.Press({"Tab"});
  for (const std::string* entry : {&entries.user, &entries.password, &entries.hour, &entries.minute}) {
    replace(*entry);
    keys.Press({"Tab"});
  }
  keys.Press({"Tab", "Tab"});
  replace(entries.folder);
  keys.Press({"Return"});
}

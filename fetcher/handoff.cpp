// The hand-off to CyberLoad: start it, drive it with a fixed keystroke script, delete the
// message files, close it, and arm the next day.
#include "fetcher/frm_pop3_conn.h"
#include "message/message_file.h"
#include "platform/native_path.h"

namespace {

constexpr const char* CyberLoad_Title = " CyberLoad";  // with its leading space
constexpr const char* CyberLoad_Program = "CyberLoad.exe";
constexpr double Before_Closing = 5;
constexpr double Before_Alt_F4 = 0.4;
// How long CyberLoad has to close on Alt+F4 before it is asked through its window, and how
// often the run looks whether it has.
constexpr double Before_Asking_To_Close = 2;
constexpr double Closing_Poll = 0.1;

struct Step {
  enum Kind { Status, Keys, Activate } kind;
  const char* text;
  double pause_after;
};

// From the moment CyberLoad has been started until the transfer is done. CyberLoad's window is
// activated once, before the tabs; each key string is typed only while it holds the focus.
constexpr Step Transfer_Script[] = {
    {Step::Status, "Waiting for CyberLoad to Finish it's Crud...", 20},
    {Step::Keys, "{enter}", 10},
    {Step::Status, "Downloading Email...", 10},
    {Step::Activate, CyberLoad_Title, 0.2},
    {Step::Keys, "{tab}", 0.2},
    {Step::Keys, "{tab}", 0.2},
    {Step::Keys, "{tab}", 0.2},
    {Step::Keys, "{left}", 0.5},
    {Step::Keys, "{down}", 0.5},
    {Step::Keys, "{right}", 0.5},
    {Step::Keys, "{down}", 0.5},
    {Step::Keys, " ", 0.5},
    {Step::Status, "Almost done..", 0},
    {Step::Keys, "{tab}", 0.1},
    {Step::Keys, "{tab}", 0.1},
    {Step::Keys, "{enter}", 10},
    {Step::Status, "Done.", 10},
};

}  // namespace

std::string Frm_POP3_Conn::Cyberload_Folder() const { return Anchored_Path(Text4.Text, Program_Folder()); }

void Frm_POP3_Conn::Hand_Off_To_CyberLoad() {
  Set_Status("Opening CyberLoad...");
  Park_Form(*this);
  const std::string folder = Cyberload_Folder();
  const std::string program = In_Folder(folder, CyberLoad_Program);
  // Without a folder there is nothing to start: never a CyberLoad.exe of the current folder.
  const bool started = !folder.empty() && desktop_.Start_Program(program);
  if (started) {
    bool in_front = true;
    for (const Step& step : Transfer_Script) {
      switch (step.kind) {
        // After a failed activation the status line keeps saying so.
        case Step::Status:
          if (in_front) Set_Status(step.text);
          break;
        case Step::Keys: Send_Keys_To_CyberLoad(step.text); break;
        case Step::Activate:
          in_front = Bring_CyberLoad_To_Front();
          if (!in_front) Set_Status("CyberLoad could not be brought to the front.");
          break;
      }
      if (!Pause(step.pause_after)) return Abandon_Run();
    }
    script_keys_in_ = keys_left_out_ == 0;
  } else {
    // No key is typed: without CyberLoad they would go to whatever window has the focus.
    Tmp_log.Add_Line("CyberLoad could not be started: " + program);
    hand_off_error_ = "CyberLoad could not be started: " +
                      (folder.empty() ? "no CyberLoad folder is set. Please run Tolvik Setup." : Native_Path(program));
    Show_Box(hand_off_error_);
    if (unloaded_) return Abandon_Run();
  }
  Center_Form(*this);

  // Every message file is deleted, whichever of them this run wrote; one that is missing or
  // cannot be deleted is passed over. CyberLoad is closed after every run that started it, not
  // only after one of five messages, so no day leaves another copy of it running.
  Set_Status("Deleting Mail Files...");
  Delete_Message_Files();
  if (started) {
    if (!Pause(Before_Closing)) return;
    if (Bring_CyberLoad_To_Front()) {
      if (!Pause(Before_Alt_F4)) return;
      Send_Keys_To_CyberLoad("{alt}{f4}");
    }
    // Where Alt+F4 did not reach it (no window manager, a Wayland compositor), CyberLoad's
    // window is asked to close as a window manager would, still within the run, so that the
    // run's report and the history have it.
    for (double waited = 0; waited < Before_Asking_To_Close && desktop_.Has_Program_Window(CyberLoad_Title);
         waited += Closing_Poll)
      if (!Pause(Closing_Poll)) return;
    if (desktop_.Close_Program_Window(CyberLoad_Title)) Tmp_log.Add_Line("CyberLoad asked to close its window");
  }

  // Only a run that got this far with CyberLoad started, every file written and every key string
  // of the script typed into CyberLoad has delivered: any other is delivered again next time.
  if (started && run_complete_ && script_keys_in_) session.Record_Delivered();
  End_Day();
}

void Frm_POP3_Conn::End_Day() {
  Timer1.Set_Enabled(true);
  hide();
  Timer2.Set_Enabled(false);
}

bool Frm_POP3_Conn::Bring_CyberLoad_To_Front() {
  switch (desktop_.Activate_Window(CyberLoad_Title)) {
    case Desktop::Activation::Focused: return true;
    case Desktop::Activation::No_Window:
      Tmp_log.Add_Line(std::string("CyberLoad not in front: no window \"") + CyberLoad_Title + "\"");
      return false;
    case Desktop::Activation::Not_Focused:
      Tmp_log.Add_Line("CyberLoad not in front: the desktop did not give its window the focus");
      return false;
  }
  return false;
}

// The keys never go to another program. With the focus elsewhere (the user clicked into another
// window, the desktop never gave it to CyberLoad), CyberLoad's own window is brought to the
// front once; where it still has not the focus, the key string is left out.
void Frm_POP3_Conn::Send_Keys_To_CyberLoad(const char* key_string) {
  if (desktop_.Program_Has_Focus() ||
      (desktop_.Activate_Program_Window(CyberLoad_Title) == Desktop::Activation::Focused &&
       desktop_.Program_Has_Focus())) {
    desktop_.Send_Keys(key_string);
    return;
  }
  Tmp_log.Add_Line(std::string("keys not sent, the focus is not on CyberLoad: ") + key_string);
  ++keys_left_out_;
}

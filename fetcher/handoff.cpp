// The hand-off to CyberLoad: start it, drive it with a fixed keystroke script, delete the
// message files, close it, and arm the next day.
#include "frm_pop3_conn.h"
#include "message_file.h"
#include "native_path.h"

namespace {

constexpr const char* CyberLoad_Title = " CyberLoad";  // with its leading space
constexpr const char* CyberLoad_Program = "CyberLoad.exe";
constexpr double Before_Closing = 5;
constexpr double Before_Alt_F4 = 0.4;

struct Step {
  enum Kind { Status, Keys, Activate } kind;
  const char* text;
  double pause_after;
};

// From the moment CyberLoad has been started until the transfer is done. The keys go to
// whichever window has the focus; CyberLoad's is activated once, before the tabs.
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

void Frm_POP3_Conn::Hand_Off_To_CyberLoad() {
  Set_Status("Opening CyberLoad...");
  Park_Form(*this);
  const std::string program = In_Folder(Text4.Text, CyberLoad_Program);
  const bool started = desktop_.Start_Program(program);
  if (started) {
    for (const Step& step : Transfer_Script) {
      switch (step.kind) {
        case Step::Status: Set_Status(step.text); break;
        case Step::Keys: desktop_.Send_Keys(step.text); break;
        // The keys that follow go to the focused window whether or not this found CyberLoad's.
        case Step::Activate: (void)desktop_.Activate_Window(step.text); break;
      }
      if (!Pause(step.pause_after)) return Abandon_Run();
    }
  } else {
    // No key is typed: without CyberLoad they would go to whatever window has the focus.
    Add_Log_Line("CyberLoad could not be started: " + program);
    Show_Box("CyberLoad could not be started: " + Native_Path(program));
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
    if (desktop_.Activate_Window(CyberLoad_Title)) {
      if (!Pause(Before_Alt_F4)) return;
      desktop_.Send_Keys("{alt}{f4}");
    }
  }
  End_Day();
}

void Frm_POP3_Conn::End_Day() {
  Timer1.Set_Enabled(true);
  hide();
  Timer2.Set_Enabled(false);
}

#pragma once
#include <memory>
#include <string>

#include "fetcher/frm_pop3_conn.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/recording_desktop.h"
#include "tests/support/scripted_socket.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"

// The fetcher window on virtual time, with a scripted socket, recorded boxes and a recording
// desktop, its settings file in a fresh folder. Load() writes the settings and runs Form_Load.
struct WindowFixture {
  static Settings Default_Settings(const std::string& cyberload_folder) {
    return {{{"cl", "loc"}, cyberload_folder},
            {{"time", "hour"}, "7"},
            {{"time", "min"}, "05"},
            {{"time", "ampm"}, "AM"},
            {{"mail", "server"}, "pop.example.org"},
            {{"mail", "port"}, "110"},
            {{"mail", "user"}, "bob"},
            {{"mail", "pass"}, "s3cret"}};
  }

  explicit WindowFixture(TimeOfDay start = {7, 4, 50}) : clock(start) {}

  Frm_POP3_Conn& Load() { return Load(Default_Settings(Cyberload_Folder())); }

  // The default settings with `extra` added or changed.
  Frm_POP3_Conn& Load_With(const Settings& extra) {
    Settings settings = Default_Settings(Cyberload_Folder());
    for (const auto& [name, value] : extra) settings[name] = value;
    return Load(settings);
  }

  Frm_POP3_Conn& Load(const Settings& settings) {
    Write_Settings(Settings_File(), settings);
    window = std::make_unique<Frm_POP3_Conn>(Frm_POP3_Conn::Services{clock, boxes, socket, desktop, Settings_File()});
    window->Form_Load();
    return *window;
  }

  std::string Settings_File() const { return folder.file("tolvik.ini"); }
  // The CyberLoad folder, ending with a separator, its message folder made.
  std::string Cyberload_Folder() const {
    std::filesystem::create_directories(folder.path() / "cyberload" / "local_files" / "user_files");
    return (folder.path() / "cyberload").string() + "/";
  }
  std::string Message_File(int k) const {
    return Cyberload_Folder() + "local_files/user_files/email" + std::to_string(k) + ".txt";
  }

  TempFolder folder;
  VirtualClock clock;
  RecordingBoxes boxes;
  ScriptedSocket socket{clock};
  RecordingDesktop desktop{clock};
  std::unique_ptr<Frm_POP3_Conn> window;
};

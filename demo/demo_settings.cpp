// Writes the demo's tolvik.ini as tolvik-setup writes a new one, the password in protected form,
// without the dialog: demo_settings FILE SERVER PORT USER PASSWORD FOLDER HOUR MIN AMPM READABLE
// The demo's server speaks plain POP3 on loopback, so its security is None.
#include <cstdio>
#include <string>

#include "settings/ini.h"
#include "settings/protect.h"
#include "settings/scheduled_time.h"
#include "setup/saved_settings.h"

int main(int argc, char* argv[]) {
  if (argc != 11) {
    std::fprintf(stderr, "usage: %s FILE SERVER PORT USER PASSWORD FOLDER HOUR MIN AMPM READABLE\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const auto pass = Protect_Pass(argv[5]);
  if (!pass) {
    std::fprintf(stderr, "demo_settings: the password could not be protected\n");
    return 1;
  }
  const auto time = Read_Scheduled_Time(argv[7], argv[8], argv[9]);
  if (!time) {
    std::fprintf(stderr, "demo_settings: %s:%s %s is no time\n", argv[7], argv[8], argv[9]);
    return 2;
  }
  const Entries typed{argv[2], argv[3], argv[4], argv[5], argv[7], argv[8], argv[6]};
  std::vector<IniEntry> entries = Entries_To_Save(typed, *time, Security::None, pass, true);
  for (auto& entry : entries) {
    if (entry.key == "readable") entry.value = argv[10];  // `make demo READABLE=0` shows the files as received
  }
  if (!Write_Ini_Entries(entries, file)) {
    std::fprintf(stderr, "demo_settings: %s could not be written\n", file.c_str());
    return 1;
  }
  return 0;
}

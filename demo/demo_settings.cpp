// Writes the demo's tolvik.ini as tolvik-setup would, the password in protected form, without
// the dialog: demo_settings FILE SERVER PORT USER PASSWORD FOLDER HOUR MIN AMPM READABLE
#include <cstdio>
#include <string>

#include "settings/ini.h"
#include "settings/protect.h"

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
  const bool saved = Write_Ini_Entries({{"cl", "loc", argv[6]},
                                        {"cl", "readable", argv[10]},
                                        {"time", "hour", argv[7]},
                                        {"time", "min", argv[8]},
                                        {"time", "ampm", argv[9]},
                                        {"mail", "server", argv[2]},
                                        {"mail", "port", argv[3]},
                                        {"mail", "user", argv[4]},
                                        {"mail", "pass", *pass}},
                                       file);
  if (!saved) {
    std::fprintf(stderr, "demo_settings: %s could not be written\n", file.c_str());
    return 1;
  }
  return 0;
}
